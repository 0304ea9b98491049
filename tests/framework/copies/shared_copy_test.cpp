// One copy for the process, read by many threads through lanes of their
// own: once a copy is put in place, every thread reads it, whichever lane it
// reads; readers never see a copy that was not put in place, nor one freed
// under them; and of threads that find none at once, one makes it.
#include "framework/copies/shared_copy.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace zurvafun {
namespace {

struct Pair {
  int a, b;  // always equal in a copy put in place
};

// Runs `body(i)` on `n` threads at once (as many as the lanes and more, so
// that every lane is read).
template <class Body>
void onThreads(int n, const Body& body) {
  std::vector<std::thread> threads;
  for (int i = 0; i < n; ++i) threads.emplace_back([&, i] { body(i); });
  for (std::thread& t : threads) t.join();
}

TEST(SharedCopy, EveryThreadReadsTheCopyPutInPlaceAndNoneAfterItIsCleared) {
  SharedCopy<Pair> copy;
  const int threads = 2 * int(SharedCopy<Pair>::kLanes) + 3;
  std::atomic<int> nothing{0}, seen{0};
  onThreads(threads, [&](int) { nothing += copy.get() == nullptr; });
  EXPECT_EQ(nothing.load(), threads);

  const auto first = std::make_shared<const Pair>(Pair{1, 1});
  copy.set(first);
  onThreads(threads, [&](int) { seen += copy.get().get() == first.get(); });
  EXPECT_EQ(seen.load(), threads);

  std::shared_ptr<const Pair> held = copy.get();
  copy.clear();
  nothing = 0;
  onThreads(threads, [&](int) { nothing += copy.get() == nullptr; });
  EXPECT_EQ(nothing.load(), threads);
  EXPECT_EQ(held->a, 1);  // a reader keeps the copy it took
}

TEST(SharedCopy, ReadersSeeOnlyWholeCopiesWhileTheyAreReplaced) {
  SharedCopy<Pair> copy;
  copy.set(std::make_shared<const Pair>(Pair{0, 0}));
  std::atomic<bool> writing{true};
  std::atomic<int> torn{0};
  std::thread writer([&] {
    for (int i = 1; i <= 20000; ++i) copy.set(std::make_shared<const Pair>(Pair{i, i}));
    writing = false;
  });
  onThreads(8, [&](int) {
    while (writing) {
      const std::shared_ptr<const Pair> p = copy.get();
      torn += p->a != p->b;
    }
    // Once the last copy is in place, every lane holds it.
    torn += copy.get()->a != 20000;
  });
  writer.join();
  EXPECT_EQ(torn.load(), 0);
}

TEST(SharedCopy, OfThreadsThatFindNoCopyOneMakesIt) {
  SharedCopy<Pair> copy;
  std::atomic<int> made{0};
  std::vector<const Pair*> got(12);
  onThreads(12, [&](int i) {
    got[std::size_t(i)] = copy.getOr([](const Pair& p) { return p.a == 5; },
                                     [&] {
                                       ++made;
                                       return std::make_shared<const Pair>(Pair{5, 5});
                                     })
                              .get();
  });
  EXPECT_EQ(made.load(), 1);
  for (const Pair* p : got) EXPECT_EQ(p, got[0]);
}

}  // namespace
}  // namespace zurvafun
