// One copy of something for the whole process, replaced whole: readers take
// the current copy (immutable, kept alive by their shared_ptr for as long as
// they use it) without waiting for anyone; whoever makes a new copy puts it
// in place in one step, and readers that took the old one finish with it.
//
//   SharedCopy<Menu> menus;
//   std::shared_ptr<const Menu> menu = menus.get();
//   if (!menu || menu->text != text) menus.set(menu = std::make_shared<const Menu>(text));
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>

namespace zurvafun {

namespace shared_copy_detail {
// This thread's lane among a copy's lanes (threads are dealt lanes in turn).
std::size_t lane();
}  // namespace shared_copy_detail

// A pointer to the same object whose references are counted apart (it keeps
// `shared` alive): a thread that keeps a handle on a shared copy and hands
// it out at every call counts on a counter of its own instead of one that
// every thread updates.
template <class T>
std::shared_ptr<const T> ownHandle(std::shared_ptr<const T> shared) {
  if (!shared) return nullptr;
  const T* object = shared.get();
  return std::shared_ptr<const T>(object, [hold = std::move(shared)](const T*) {});
}

template <class T>
class SharedCopy {
 public:
  // Lanes of the copy, each read by a share of the threads: an atomic
  // shared_ptr is read under a lock bit and a count that every reader
  // updates, which many threads reading one copy at once contend for.
  static constexpr std::size_t kLanes = 16;

  // The current copy, or nullptr when there is none yet.
  std::shared_ptr<const T> get() const {
    return lanes_[shared_copy_detail::lane() % kLanes].copy.load(std::memory_order_acquire);
  }
  // Puts `copy` in place in every lane (each lane its own handle on it).
  void set(std::shared_ptr<const T> copy) {
    std::lock_guard lock(setting_);
    for (Lane& lane : lanes_) lane.copy.store(ownHandle(copy), std::memory_order_release);
  }
  // Drops the copy (readers holding it keep theirs).
  void clear() { set(nullptr); }

  // The copy when `current(copy)` holds for it; else one made by `make()`
  // and put in place. Of the threads that find no current copy at once, one
  // makes it and the others take that one.
  template <class Current, class Make>
  std::shared_ptr<const T> getOr(const Current& current, const Make& make) {
    std::shared_ptr<const T> copy = get();
    if (copy && current(*copy)) return copy;
    std::lock_guard lock(making_);
    copy = get();
    if (copy && current(*copy)) return copy;
    copy = make();
    set(copy);
    return copy;
  }

 private:
  struct alignas(64) Lane {
    std::atomic<std::shared_ptr<const T>> copy;
  };
  std::array<Lane, kLanes> lanes_;
  std::mutex setting_;  // lanes set in turn: every lane ends with the same copy
  std::mutex making_;
};

}  // namespace zurvafun
