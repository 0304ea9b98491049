// The bounded pool of server connections (db/pool.h), over stand-in
// connections: how many exist, who waits, what comes back, what is closed.
#include "db/pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace zurvafun::db::detail {
namespace {

using namespace std::chrono_literals;

// A stand-in connection: numbered in the order made; `broken` makes it unfit.
struct FakeConnection {
  int number = 0;
  std::atomic<bool> broken{false};
  // Shared with the test: the sweeper thread may close the last idle
  // connections after the test has ended, as it holds the pool while it sweeps.
  std::shared_ptr<std::atomic<int>> closed;
  ~FakeConnection() { ++*closed; }
  bool usable() { return !broken; }
};

class ConnectionPoolTest : public ::testing::Test {
 protected:
  using Pool = ConnectionPool<FakeConnection>;

  // A pool of `size` connections, idle for at most `idle`; `fail` makes the
  // next connection fail to be made (null, or raising).
  Pool pool(std::size_t size, PoolClock::duration idle = 1h) {
    return Pool({size, idle}, [this](PoolClock::time_point) -> std::unique_ptr<FakeConnection> {
      if (failNext == Failure::Null) return failNext = Failure::None, nullptr;
      if (failNext == Failure::Raise) {
        failNext = Failure::None;
        throw std::runtime_error("no server");
      }
      auto c = std::make_unique<FakeConnection>();
      c->number = ++made;
      c->closed = closedCount;
      return c;
    });
  }
  static PoolClock::time_point soon() { return PoolClock::now() + 50ms; }
  static PoolClock::time_point later() { return PoolClock::now() + 60s; }

  enum class Failure { None, Null, Raise };
  Failure failNext = Failure::None;
  int made = 0;
  std::shared_ptr<std::atomic<int>> closedCount = std::make_shared<std::atomic<int>>(0);
  std::atomic<int>& closed = *closedCount;
};

// No more than `size` exist at once: a taker beyond them gets none by its
// deadline; one given back serves the next taker again.
TEST_F(ConnectionPoolTest, NoMoreConnectionsThanItsSizeExist) {
  Pool p = pool(2);
  std::shared_ptr<FakeConnection> a = p.take(soon()), b = p.take(soon());
  ASSERT_TRUE(a && b);
  EXPECT_EQ(p.take(soon()), nullptr);
  EXPECT_EQ(p.openCount(), 2u);
  const int first = a->number;
  a.reset();
  std::shared_ptr<FakeConnection> c = p.take(soon());
  ASSERT_TRUE(c);
  EXPECT_EQ(c->number, first);
  EXPECT_EQ(made, 2);
}

// A taker that finds every connection in use waits for one to come back
// and gets that one; nothing is made beyond the size meanwhile.
TEST_F(ConnectionPoolTest, ATakerWaitsForAConnectionToComeBack) {
  Pool p = pool(1);
  std::shared_ptr<FakeConnection> held = p.take(soon());
  ASSERT_TRUE(held);
  std::promise<void> waiting;
  auto taker = std::async(std::launch::async, [&] {
    waiting.set_value();
    std::shared_ptr<FakeConnection> got = p.take(later());
    return got ? got->number : 0;
  });
  waiting.get_future().wait();
  std::this_thread::sleep_for(20ms);
  held.reset();
  EXPECT_EQ(taker.get(), 1);
  EXPECT_EQ(made, 1);
}

// An idle connection is closed once it has been idle for the pool's idle
// time; the most recently used is handed out first, so that the others age.
TEST_F(ConnectionPoolTest, IdleConnectionsAreClosedAfterTheIdleTime) {
  Pool p = pool(3, 10min);
  std::shared_ptr<FakeConnection> a = p.take(soon()), b = p.take(soon());
  a.reset();
  std::this_thread::sleep_for(5ms);
  b.reset();  // b is the most recently used
  EXPECT_EQ(p.take(soon())->number, 2);
  EXPECT_EQ(p.idleCount(), 2u);

  p.closeIdle(PoolClock::now() + 5min);  // not idle long enough
  EXPECT_EQ(p.idleCount(), 2u);
  p.closeIdle(PoolClock::now() + 11min);
  EXPECT_EQ(p.idleCount(), 0u);
  EXPECT_EQ(p.openCount(), 0u);
  EXPECT_EQ(closed, 2);
  EXPECT_EQ(p.take(soon())->number, 3);  // made afresh
}

// A connection found unfit is closed, whether it comes back so or turns so
// while idle, and a fresh one takes its place.
TEST_F(ConnectionPoolTest, ABrokenConnectionIsClosedAndReplaced) {
  Pool p = pool(1);
  std::shared_ptr<FakeConnection> a = p.take(soon());
  a->broken = true;
  a.reset();
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(p.openCount(), 0u);

  std::shared_ptr<FakeConnection> b = p.take(soon());
  ASSERT_TRUE(b);
  EXPECT_EQ(b->number, 2);
  FakeConnection* idle = b.get();
  b.reset();
  idle->broken = true;  // the server closed it while it was idle
  std::shared_ptr<FakeConnection> c = p.take(soon());
  ASSERT_TRUE(c);
  EXPECT_EQ(c->number, 3);
  EXPECT_EQ(closed, 2);
  EXPECT_EQ(p.openCount(), 1u);
}

// A connection that cannot be made leaves its place for the next taker,
// whether the maker gave none or raised.
TEST_F(ConnectionPoolTest, AFailedConnectionLeavesItsPlace) {
  Pool p = pool(1);
  failNext = Failure::Null;
  EXPECT_EQ(p.take(soon()), nullptr);
  failNext = Failure::Raise;
  EXPECT_THROW(p.take(soon()), std::runtime_error);
  EXPECT_EQ(p.openCount(), 0u);
  EXPECT_TRUE(p.take(soon()));
}

// Many threads sharing a few connections: every one gets a connection in
// turn, and never more exist than the pool's size.
TEST_F(ConnectionPoolTest, ManyThreadsShareFewConnections) {
  Pool p = pool(4);
  std::atomic<int> inUse{0}, most{0}, served{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 32; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        std::shared_ptr<FakeConnection> c = p.take(later());
        if (!c) continue;
        const int now = ++inUse;
        for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
        }
        std::this_thread::yield();
        --inUse;
        ++served;
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(served, 32 * 20);
  EXPECT_LE(most, 4);
  EXPECT_LE(made, 4);
}

}  // namespace
}  // namespace zurvafun::db::detail
