// The turns of the picture checks: a member's checks run one at a time, the
// process's at most up to the limit, a check beyond waits for a turn given
// back or is told what kept it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <thread>
#include <vector>

#include "site/photo_upload.h"

namespace zurvafun::site {
namespace {

using namespace std::chrono_literals;
using Turn = CheckTurns::Turn;

TEST(CheckTurns, AMemberChecksOnePictureAtATimeAndTheProcessUpToItsLimit) {
  CheckTurns turns(2);
  EXPECT_EQ(turns.take(1, 0s), Turn::Taken);
  EXPECT_EQ(turns.take(1, 0s), Turn::MemberBusy);  // his second upload at once
  EXPECT_EQ(turns.take(2, 0s), Turn::Taken);
  EXPECT_EQ(turns.take(3, 0s), Turn::ServerBusy);  // two checks run
  turns.give(1);
  EXPECT_EQ(turns.take(3, 0s), Turn::Taken);
  EXPECT_EQ(turns.take(1, 0s), Turn::ServerBusy);  // his turn is free, the process's not
  turns.give(2);
  turns.give(3);
  EXPECT_EQ(turns.take(1, 0s), Turn::Taken);
  EXPECT_EQ(turns.take(2, 0s), Turn::Taken);
}

// Many uploads at once, of a few members, each waiting as long as it takes:
// every one gets its turn, never more than the limit run together, and never
// two of one member.
TEST(CheckTurns, WaitingChecksTakeTheTurnsGivenBackWithinTheBounds) {
  constexpr unsigned kLimit = 3;
  constexpr int kMembers = 5, kThreads = 16, kRounds = 200;
  CheckTurns turns(kLimit);
  std::atomic<int> running = 0, mostRunning = 0, taken = 0, twoOfAMember = 0;
  std::atomic<int> ofMember[kMembers] = {};
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int round = 0; round < kRounds; ++round) {
        const int member = (t + round) % kMembers;
        if (turns.take(member, 1h) != Turn::Taken) continue;
        ++taken;
        const int now = ++running;
        for (int most = mostRunning; now > most && !mostRunning.compare_exchange_weak(most, now);) {
        }
        if (++ofMember[member] > 1) ++twoOfAMember;
        std::this_thread::yield();
        --ofMember[member];
        --running;
        turns.give(member);
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(taken, kThreads * kRounds);
  EXPECT_LE(mostRunning, int(kLimit));
  EXPECT_EQ(twoOfAMember, 0);
}

}  // namespace
}  // namespace zurvafun::site
