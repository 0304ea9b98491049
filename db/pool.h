// A bounded pool of connections to one database, shared by every thread of
// the process (the server backend's, see db/postgres/). A thread takes a
// connection, uses it through the shared_ptr it got (and its copies), and the
// connection comes back when the last copy goes: kept for the next taker when
// it is still fit for use, closed otherwise.
//
// At most `size` connections exist at once, in use or idle. A taker finds an
// idle one (the most recently used first, so that the others age), or makes
// one while there are fewer than `size`, or waits for one to come back until
// its deadline. An idle connection is looked at before it is handed out (a
// connection the server closed meanwhile is dropped and the next one tried),
// and closed once it has been idle for `idle` (by a thread that sweeps every
// pool now and then, so that a quiet process holds no connections).
//
// T needs `bool usable()`: whether the connection can serve the next taker
// (asked when it comes back and before it is handed out again; it may put the
// connection back into a clean state, e.g. end a transaction left open).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace zurvafun::db::detail {

using PoolClock = std::chrono::steady_clock;

// What sweeps the idle connections of every pool.
class Sweepable {
 public:
  virtual ~Sweepable() = default;
  // Closes the connections idle for too long; gives when to look again.
  virtual PoolClock::time_point sweep(PoolClock::time_point now) = 0;
};
// Enters a pool in the sweeper's list (for as long as it lives).
void sweepNowAndThen(std::weak_ptr<Sweepable> pool);

template <class T>
class ConnectionPool {
 public:
  struct Settings {
    std::size_t size = 1;
    PoolClock::duration idle = std::chrono::seconds(60);
  };
  // Makes a new connection, giving up at the deadline; null or an exception
  // when it cannot.
  using Make = std::function<std::unique_ptr<T>(PoolClock::time_point deadline)>;

  ConnectionPool(Settings settings, Make make)
      : state_(std::make_shared<State>(settings, std::move(make))) {
    sweepNowAndThen(state_);
  }

  // A connection for the caller, or null when none came free before
  // `deadline` (every one in use). Raises what making one raised.
  std::shared_ptr<T> take(PoolClock::time_point deadline) { return state_->take(state_, deadline); }

  // Connections that exist, in use or idle; and the idle ones.
  std::size_t openCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->count;
  }
  std::size_t idleCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->idle.size();
  }
  // Closes the idle connections now.
  void drain() { state_->closeIdle(PoolClock::time_point::max()); }
  // Closes those idle for longer than the pool's idle time (the sweeper
  // does it now and then).
  void closeIdle(PoolClock::time_point now) { state_->closeIdle(now); }

 private:
  struct Idle {
    std::unique_ptr<T> connection;
    PoolClock::time_point since;
  };

  struct State final : Sweepable {
    State(Settings s, Make m) : settings(s), make(std::move(m)) {}

    std::shared_ptr<T> take(const std::shared_ptr<State>& self, PoolClock::time_point deadline) {
      std::unique_lock lock(mutex);
      for (;;) {
        while (!idle.empty()) {
          std::unique_ptr<T> c = std::move(idle.back().connection);
          idle.pop_back();
          lock.unlock();
          if (c->usable()) return lease(self, std::move(c));
          c.reset();  // closed outside the lock
          lock.lock();
          --count;
        }
        if (count < settings.size) {
          ++count;
          lock.unlock();
          std::unique_ptr<T> c;
          try {
            c = make(deadline);
          } catch (...) {
            forget();
            throw;
          }
          if (!c) {
            forget();
            return nullptr;
          }
          return lease(self, std::move(c));
        }
        if (freed.wait_until(lock, deadline) == std::cv_status::timeout && idle.empty() &&
            count >= settings.size)
          return nullptr;
      }
    }

    // The connection comes back when the last copy of its shared_ptr goes.
    static std::shared_ptr<T> lease(const std::shared_ptr<State>& self, std::unique_ptr<T> c) {
      return std::shared_ptr<T>(c.release(), [self](T* given) { self->giveBack(given); });
    }

    void giveBack(T* given) noexcept {
      std::unique_ptr<T> c(given);
      const bool keep = c->usable();
      std::unique_lock lock(mutex);
      if (keep) {
        idle.push_back(Idle{std::move(c), PoolClock::now()});
      } else {
        --count;
        lock.unlock();
        c.reset();
        lock.lock();
      }
      freed.notify_one();
    }

    // A connection that could not be made leaves room for another.
    void forget() noexcept {
      std::lock_guard lock(mutex);
      --count;
      freed.notify_one();
    }

    void closeIdle(PoolClock::time_point now) {
      std::vector<std::unique_ptr<T>> closing;
      {
        std::lock_guard lock(mutex);
        // The least recently used lie first.
        auto end = idle.begin();
        while (end != idle.end() &&
               (now == PoolClock::time_point::max() || now - end->since >= settings.idle))
          ++end;
        for (auto it = idle.begin(); it != end; ++it) closing.push_back(std::move(it->connection));
        idle.erase(idle.begin(), end);
        count -= closing.size();
        if (!closing.empty()) freed.notify_all();
      }
      closing.clear();  // closed outside the lock
    }

    PoolClock::time_point sweep(PoolClock::time_point now) override {
      closeIdle(now);
      std::lock_guard lock(mutex);
      return idle.empty() ? now + settings.idle : idle.front().since + settings.idle;
    }

    const Settings settings;
    const Make make;
    mutable std::mutex mutex;
    std::condition_variable freed;
    std::vector<Idle> idle;  // the least recently used first
    std::size_t count = 0;   // connections made and not yet closed
  };

  std::shared_ptr<State> state_;
};

}  // namespace zurvafun::db::detail
