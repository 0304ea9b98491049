/*
 * Decides under one lock whether a log line is written or only counted. take() counts a repeat of
 * a text inside its burst's window; otherwise endOld() moves the ended bursts' counts into the
 * Step and a new burst starts.
 */
#include "runtime/log_bursts.h"

#include <algorithm>

namespace zurvafun {

LogBursts::LogBursts(Clock::duration window, size_t texts) : window_(window), texts_(texts) {}

// Ends the bursts whose window has passed (their counts go into `step`), and
// the oldest ones while more texts are kept than the bound.
void LogBursts::endOld(Clock::time_point now, Step& step) {
  for (auto it = bursts_.begin(); it != bursts_.end();) {
    if (now - it->second.start < window_) {
      ++it;
      continue;
    }
    // A burst with no repeats ends silently.
    if (it->second.repeats > 0) step.ended.push_back({it->first, it->second.repeats});
    it = bursts_.erase(it);
  }
  // The bound is checked with >= because take() adds one burst right after this, so at most texts_
  // stay kept.
  while (bursts_.size() >= texts_) {
    auto oldest = std::min_element(
        bursts_.begin(), bursts_.end(),
        [](const auto& a, const auto& b) { return a.second.start < b.second.start; });
    if (oldest->second.repeats > 0) step.ended.push_back({oldest->first, oldest->second.repeats});
    bursts_.erase(oldest);
  }
}

LogBursts::Step LogBursts::take(std::string_view text, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  Step step;
  // A zero window keeps no bursts and writes every line.
  if (window_ == Clock::duration::zero()) return step;
  const std::string key(text);
  if (auto it = bursts_.find(key); it != bursts_.end() && now - it->second.start < window_) {
    ++it->second.repeats;
    step.write = false;
    return step;
  }
  endOld(now, step);
  // An expired burst of this text was reported by endOld() and restarts here with zero repeats.
  bursts_[key] = Burst{now, 0};
  return step;
}

void LogBursts::setWindow(Clock::duration window) {
  std::lock_guard lock(mutex_);
  window_ = window;
  bursts_.clear();
}

void LogBursts::reset() {
  std::lock_guard lock(mutex_);
  bursts_.clear();
}

}  // namespace zurvafun
