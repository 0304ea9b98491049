/*
 * Deals each thread one fixed number, on its first call, from a process-wide counter.
 */
#include "framework/copies/shared_copy.h"

namespace zurvafun::shared_copy_detail {

std::size_t lane() {
  static std::atomic<std::size_t> dealt{0};
  thread_local const std::size_t mine = dealt.fetch_add(1, std::memory_order_relaxed);
  return mine;
}

}  // namespace zurvafun::shared_copy_detail
