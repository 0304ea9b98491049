// The worker threads of the HTTP host: a job goes to the worker that went
// idle last, so that a light load keeps to a few workers (and to the memory
// each keeps), and stopping runs every job given before the workers end.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "host/serve/workers.h"

namespace zurvafun::serve {
namespace {

constexpr std::size_t kWorkers = 8;

// Waits until every worker waits for a job.
void untilAllIdle(Workers& workers) {
  while (workers.idleWorkers() < kWorkers)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Runs `job` on `workers` and waits until its worker is idle again.
void runAndWait(Workers& workers, const std::function<void()>& job) {
  std::promise<void> done;
  ASSERT_TRUE(workers.enqueue([&] {
    job();
    done.set_value();
  }));
  done.get_future().wait();
  untilAllIdle(workers);
}

TEST(ServeWorkers, OneJobAtATimeKeepsToTheWorkerLastIdle) {
  Workers workers(kWorkers, [](Workers::Connection) {});
  untilAllIdle(workers);
  std::set<std::thread::id> seen;
  for (int i = 0; i < 40; ++i)
    runAndWait(workers, [&] { seen.insert(std::this_thread::get_id()); });
  EXPECT_EQ(seen.size(), 1u);
  workers.shutdown();
}

// Three jobs at once take three workers; after them, jobs one at a time
// keep to those three.
TEST(ServeWorkers, ABusierMomentAddsOnlyTheWorkersItNeeded) {
  Workers workers(kWorkers, [](Workers::Connection) {});
  untilAllIdle(workers);
  std::mutex mutex;
  std::set<std::thread::id> busy;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> started{0};
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(workers.enqueue([&] {
      {
        std::lock_guard lock(mutex);
        busy.insert(std::this_thread::get_id());
      }
      ++started;
      released.wait();
    }));
  while (started < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  release.set_value();
  untilAllIdle(workers);
  std::set<std::thread::id> later;
  for (int i = 0; i < 30; ++i)
    runAndWait(workers, [&] { later.insert(std::this_thread::get_id()); });
  EXPECT_EQ(busy.size(), 3u);
  for (const std::thread::id& id : later) EXPECT_TRUE(busy.count(id));
  workers.shutdown();
}

// More jobs than workers wait their turn; stopping runs them all.
TEST(ServeWorkers, StoppingRunsEveryJobGiven) {
  std::atomic<int> ran{0};
  {
    Workers workers(2, [](Workers::Connection) {});
    for (int i = 0; i < 50; ++i)
      ASSERT_TRUE(workers.enqueue([&] {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        ++ran;
      }));
    workers.shutdown();
  }
  EXPECT_EQ(ran, 50);
}

bool wakeRaised(const Workers& workers) {
  pollfd p{workers.wakeFd(), POLLIN, 0};
  return ::poll(&p, 1, 0) == 1;
}

// A job beyond the free workers raises the wake that a worker waiting on its
// connection hears; once no job waits, it is down again.
TEST(ServeWorkers, TheWakeIsUpWhileJobsWaitForABusyWorker) {
  Workers workers(2, [](Workers::Connection) {});
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> started{0};
  for (int i = 0; i < 2; ++i)
    ASSERT_TRUE(workers.enqueue([&] {
      ++started;
      released.wait();
    }));
  while (started < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(workers.othersWaiting());
  EXPECT_FALSE(wakeRaised(workers));

  std::atomic<bool> third{false};
  ASSERT_TRUE(workers.enqueue([&] { third = true; }));
  EXPECT_TRUE(workers.othersWaiting());
  EXPECT_TRUE(wakeRaised(workers));

  release.set_value();
  while (!third) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  while (workers.idleWorkers() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(workers.othersWaiting());
  EXPECT_FALSE(wakeRaised(workers));
  workers.shutdown();
}

// Once stopping, a job is refused and not kept (the caller closes the socket
// it was to hand over), and it adds nothing to the jobs waiting.
TEST(ServeWorkers, AJobGivenAfterStoppingIsRefusedAndNotKept) {
  Workers workers(2, [](Workers::Connection) {});
  workers.shutdown();
  auto held = std::make_shared<int>(0);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(workers.enqueue([held] { ++*held; }));
  EXPECT_EQ(held.use_count(), 1);
  EXPECT_EQ(*held, 0);
  EXPECT_FALSE(workers.othersWaiting());
  EXPECT_FALSE(wakeRaised(workers));
}

}  // namespace
}  // namespace zurvafun::serve
