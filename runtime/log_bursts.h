// Lines of a log that repeat in a burst (the same text, many times a second,
// as a flood of hostile requests makes them): the first of a text is written,
// its repeats within a window after it are only counted, and the count is
// written once the window has passed, with the next line the log takes (so a
// flood of any size leaves a line or two a minute for each text).
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zurvafun {

class LogBursts {
 public:
  using Clock = std::chrono::steady_clock;

  explicit LogBursts(Clock::duration window = std::chrono::seconds(60), size_t texts = 256);

  // A burst that ended: its text and how many repeats of it were not written.
  struct Ended {
    std::string text;
    long repeats = 0;
  };
  struct Step {
    bool write = true;         // write this line
    std::vector<Ended> ended;  // write these counts first
  };
  // What to write for a line of `text` arriving at `now`.
  Step take(std::string_view text, Clock::time_point now = Clock::now());
  // Forgets every burst (a log that starts afresh).
  void reset();
  // A window of zero writes every line.
  void setWindow(Clock::duration window);

 private:
  struct Burst {
    Clock::time_point start;
    long repeats = 0;
  };
  void endOld(Clock::time_point now, Step& step);

  Clock::duration window_;
  const size_t texts_;
  std::mutex mutex_;
  std::unordered_map<std::string, Burst> bursts_;
};

}  // namespace zurvafun
