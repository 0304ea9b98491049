#include "host/serve/workers.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace zurvafun::serve {

namespace {

// The wake-up eventfd (see Workers::wakeFd()).
void raiseWake(int fd) {
  const std::uint64_t one = 1;
  (void)!::write(fd, &one, sizeof one);
}

void lowerWake(int fd) {
  std::uint64_t count;
  (void)!::read(fd, &count, sizeof count);
}

}  // namespace

Workers::Workers(std::size_t threads, std::function<void(Connection)> serve)
    : serve_(std::move(serve)),
      threads_(static_cast<int>(threads)),
      wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      epoll_(::epoll_create1(EPOLL_CLOEXEC)) {
  if (wake_ < 0 || epoll_ < 0) {
    if (wake_ >= 0) ::close(wake_);
    if (epoll_ >= 0) ::close(epoll_);
    throw std::runtime_error("cannot make the waiting room");
  }
  try {
    workers_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
    room_ = std::thread([this] { watch(); });
  } catch (...) {
    stopWorkers();
    ::close(wake_);
    ::close(epoll_);
    throw;
  }
}

Workers::~Workers() {
  if (room_.joinable()) shutdown();
  ::close(epoll_);
  ::close(wake_);
}

bool Workers::enqueue(std::function<void()> job) {
  std::function<void()> counted = [this, job = std::move(job)] {
    busy_.fetch_add(1, std::memory_order_relaxed);
    if (queued_.fetch_sub(1, std::memory_order_relaxed) == 1) {
      lowerWake(wake_);
      // A job given since the count fell to nought may have raised the wake
      // before it was lowered here: raised again, it is heard at once.
      if (othersWaiting()) raiseWake(wake_);
    }
    job();
    busy_.fetch_sub(1, std::memory_order_relaxed);
  };
  std::lock_guard lock(jobsMutex_);
  // Once stopping, no worker would take it: the caller keeps what it was
  // to hand over (a socket to close).
  if (stopping_) return false;
  if (idle_.empty()) {
    jobs_.push_back(std::move(counted));
  } else {
    Idle* worker = idle_.back();
    idle_.pop_back();
    worker->job = std::move(counted);
    worker->wake.notify_one();
  }
  // Counted once given (no worker starts it before the lock is left), so
  // that a job refused or lost to a failed allocation is never counted.
  queued_.fetch_add(1, std::memory_order_relaxed);
  if (othersWaiting()) raiseWake(wake_);
  return true;
}

std::size_t Workers::idleWorkers() {
  std::lock_guard lock(jobsMutex_);
  return idle_.size();
}

void Workers::work() {
  Idle me;
  std::unique_lock lock(jobsMutex_);
  for (;;) {
    std::function<void()> job;
    if (!jobs_.empty()) {
      job = std::move(jobs_.front());
      jobs_.pop_front();
    } else if (stopping_) {
      return;
    } else {
      idle_.push_back(&me);
      // Whoever sets the job or the stop has taken this worker off idle_.
      me.wake.wait(lock, [&] { return me.job || me.stop; });
      if (!me.job) return;
      job = std::move(me.job);
      me.job = nullptr;
    }
    lock.unlock();
    job();
    job = nullptr;  // what the job held goes before the worker waits again
    lock.lock();
  }
}

// The workers run the jobs given so far and end.
void Workers::stopWorkers() {
  {
    std::lock_guard lock(jobsMutex_);
    stopping_ = true;
    for (Idle* worker : idle_) {
      worker->stop = true;
      worker->wake.notify_one();
    }
    idle_.clear();
  }
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
}

void Workers::shutdown(ConnectionStream::Clock::time_point drainEnd) {
  {
    std::lock_guard lock(mutex_);
    draining_ = true;
    drainEnd_ = drainEnd;
  }
  room_.join();
  {
    std::lock_guard lock(mutex_);
    parked_.clear();  // closes them
  }
  stopWorkers();
}

void Workers::park(Connection c) {
  const int fd = c->socket();
  std::lock_guard lock(mutex_);
  if (stopped_ || (draining_ && !c->requestStarted())) return;  // closed
  epoll_event event{};
  event.events = EPOLLIN | EPOLLRDHUP;
  event.data.fd = fd;
  if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) == 0) parked_.emplace(fd, std::move(c));
}

void Workers::close(Connection c) {
  if (!c->shouldLinger()) return;  // closed as it goes
  c->startLinger();
  park(std::move(c));
}

void Workers::leave(const Connection& c) {
  std::lock_guard lock(mutex_);
  const auto it = parked_.find(c->socket());
  if (it == parked_.end() || it->second != c) return;  // gone already (its socket may be another's by now)
  ::epoll_ctl(epoll_, EPOLL_CTL_DEL, c->socket(), nullptr);
  parked_.erase(it);
}

// While stopping: closes the parked connections without a request begun;
// true once none is left, or the drain time is over (the rest close with the
// room). Under mutex_.
bool Workers::endDrain(ConnectionStream::Clock::time_point now) {
  for (auto it = parked_.begin(); it != parked_.end();) {
    if (it->second->requestStarted()) {
      ++it;
      continue;
    }
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, it->first, nullptr);
    it = parked_.erase(it);
  }
  if (!parked_.empty() && now < drainEnd_) return false;
  stopped_ = true;
  return true;
}

void Workers::watch() {
  constexpr int kSlice = 100;  // milliseconds between looks at the wait limits
  epoll_event events[64];
  std::vector<Connection> ready, expired;
  for (;;) {
    const int n = ::epoll_wait(epoll_, events, 64, kSlice);
    ready.clear();
    {
      std::lock_guard lock(mutex_);
      if (stopped_) return;
      for (int i = 0; i < n; ++i)
        if (const auto it = parked_.find(events[i].data.fd); it != parked_.end()) ready.push_back(it->second);
    }
    for (const Connection& c : ready) {
      try {
        if (c->lingering()) {
          if (c->drain()) leave(c);
        } else if (c->receive()) {
          leave(c);
          // (Refused only once stopping: then it closes as `ready` lets it go.)
          if (!c->ended()) (void)enqueue([this, c] { serve_(c); });
        }
      } catch (...) {  // (memory ran out) this connection is given up, the others go on
        leave(c);
      }
    }
    {
      std::lock_guard lock(mutex_);
      const auto now = ConnectionStream::Clock::now();
      if (draining_ && endDrain(now)) return;
      for (auto it = parked_.begin(); it != parked_.end();) {
        if (it->second->waitLimit() > now) {
          ++it;
          continue;
        }
        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, it->first, nullptr);
        expired.push_back(std::move(it->second));
        it = parked_.erase(it);
      }
    }
    expired.clear();  // closes them
  }
}

}  // namespace zurvafun::serve
