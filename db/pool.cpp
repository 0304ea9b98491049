// The thread that closes the pools' idle connections (see db/pool.h).
#include "db/pool.h"

#include <algorithm>
#include <thread>

namespace zurvafun::db::detail {

namespace {

// Never destroyed: the thread sleeps on it until the process ends.
struct Sweeper {
  std::mutex mutex;
  std::condition_variable added;
  std::vector<std::weak_ptr<Sweepable>> pools;
  bool running = false;

  void run() {
    std::unique_lock lock(mutex);
    for (;;) {
      const PoolClock::time_point now = PoolClock::now();
      PoolClock::time_point next = now + std::chrono::minutes(1);
      std::erase_if(pools, [](const std::weak_ptr<Sweepable>& p) { return p.expired(); });
      std::vector<std::shared_ptr<Sweepable>> alive;
      for (const std::weak_ptr<Sweepable>& p : pools)
        if (std::shared_ptr<Sweepable> pool = p.lock()) alive.push_back(std::move(pool));
      lock.unlock();
      for (const std::shared_ptr<Sweepable>& pool : alive) next = std::min(next, pool->sweep(now));
      alive.clear();
      lock.lock();
      // At least a second apart: a pool's idle time may be shorter.
      added.wait_until(lock, std::max(next, now + std::chrono::seconds(1)));
    }
  }
};

Sweeper& sweeper() {
  static Sweeper* s = new Sweeper;
  return *s;
}

}  // namespace

void sweepNowAndThen(std::weak_ptr<Sweepable> pool) {
  Sweeper& s = sweeper();
  std::lock_guard lock(s.mutex);
  s.pools.push_back(std::move(pool));
  if (!s.running) {
    s.running = true;
    std::thread([&s] { s.run(); }).detach();
  }
  s.added.notify_all();
}

}  // namespace zurvafun::db::detail
