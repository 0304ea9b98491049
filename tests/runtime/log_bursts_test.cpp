#include "runtime/log_bursts.h"

#include <gtest/gtest.h>

#include <string>

namespace zurvafun {
namespace {

using namespace std::chrono_literals;
using Clock = LogBursts::Clock;

// What the log would hold after each line: "text" for a line written,
// "text xN" for a count written.
std::string take(LogBursts& bursts, const std::string& text, Clock::time_point at) {
  const LogBursts::Step step = bursts.take(text, at);
  std::string out;
  for (const LogBursts::Ended& e : step.ended)
    out += e.text + " x" + std::to_string(e.repeats) + "|";
  if (step.write) out += text + "|";
  return out;
}

TEST(LogBurstsTest, ARepeatedLineIsWrittenOnceThenItsCountAfterTheWindow) {
  LogBursts bursts(60s);
  const Clock::time_point t0{};
  std::string log;
  for (int i = 0; i < 1000; ++i) log += take(bursts, "mainseach: 13", t0 + i * 10ms);
  EXPECT_EQ(log, "mainseach: 13|");
  // Another line within the window: written; the first burst still counts.
  log += take(bursts, "other", t0 + 20s);
  log += take(bursts, "mainseach: 13", t0 + 30s);
  EXPECT_EQ(log, "mainseach: 13|other|");
  // After the window, the next line brings the count and starts anew.
  log += take(bursts, "mainseach: 13", t0 + 61s);
  EXPECT_EQ(log, "mainseach: 13|other|mainseach: 13 x1000|mainseach: 13|");
  // A text that did not repeat leaves no count.
  log = take(bursts, "third", t0 + 200s);
  EXPECT_EQ(log, "third|");
}

TEST(LogBurstsTest, InterleavedTextsAreEachCountedAndTheTextsKeptAreBounded) {
  LogBursts bursts(60s, 2);
  const Clock::time_point t0{};
  std::string log;
  for (int i = 0; i < 3; ++i) {
    log += take(bursts, "a", t0 + 1s * i);
    log += take(bursts, "b", t0 + 1s * i + 500ms);
  }
  EXPECT_EQ(log, "a|b|");
  // A third text while two are kept ends the oldest burst with its count.
  EXPECT_EQ(take(bursts, "c", t0 + 5s), "a x2|c|");
  bursts.reset();
  EXPECT_EQ(take(bursts, "b", t0 + 6s), "b|");
}

}  // namespace
}  // namespace zurvafun
