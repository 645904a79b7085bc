#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <telvar/host/array.h>
#include <telvar/host/list.h>

#include "tests/support/log_capture.h"

namespace {

using telvar_test::Error;
using telvar_test::LogCapture;

std::vector<int> Elements(const ostrel::List<int>& list) {
  std::vector<int> values;
  for (auto* node = list.head(); node != nullptr; node = node->next) {
    values.push_back(node->value);
  }
  return values;
}

TEST(List, InsertFrontEraseAndCopyInto) {
  ostrel::List<int> list;
  list.insertFront(1);
  list.insertFront(2);
  list.insertFront(3);
  EXPECT_EQ(Elements(list), (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(list.count(), 3);

  EXPECT_EQ(list.erase(list.head()->next), 0);
  EXPECT_EQ(Elements(list), (std::vector<int>{3, 1}));
  EXPECT_EQ(list.count(), 2);

  ostrel::List<int> copy;
  copy.insertFront(9);
  EXPECT_EQ(list.copyInto(copy), 0);
  // Each source element, head first, goes to the destination's front.
  EXPECT_EQ(Elements(copy), (std::vector<int>{1, 3, 9}));
  EXPECT_EQ(copy.count(), 3);

  list.clear();
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.count(), 0);
}

// Counts the live elements, to see that each is destroyed exactly once.
struct Counted {
  explicit Counted(int v, int* live) : value(v), live_(live) { ++*live_; }
  Counted(const Counted& other) : value(other.value), live_(other.live_) {
    ++*live_;
  }
  Counted& operator=(const Counted&) = delete;
  ~Counted() { --*live_; }
  int value;
  int* live_;
};

std::vector<int> Values(const ostrel::List<Counted>& list) {
  std::vector<int> values;
  for (auto* node = list.head(); node != nullptr; node = node->next) {
    values.push_back(node->value.value);
  }
  return values;
}

// The list's blocks as prefetchBlock walks them, newest first.
size_t Blocks(const ostrel::List<Counted>& list) {
  size_t blocks = 0;
  for (const void* block = list.newestBlock(); block != nullptr;
       block = ostrel::List<Counted>::prefetchBlock(block)) {
    ++blocks;
  }
  return blocks;
}

// Over several blocks (8, 16, 32, ... nodes): order and count as before,
// erased nodes taken again by later insertions, every element destroyed
// once whether erased, cleared or destroyed with the list.
TEST(List, NodesFromBlocksKeepOrderAndLifetimes) {
  int live = 0;
  {
    ostrel::List<Counted> list;
    std::vector<int> expected;
    for (int i = 0; i < 100; ++i) {
      list.insertFront(Counted(i, &live));
      expected.insert(expected.begin(), i);
    }
    EXPECT_EQ(live, 100);
    EXPECT_EQ(Blocks(list), 4u);  // 8 + 16 + 32 + 64 nodes
    EXPECT_EQ(Values(list), expected);
    // Erase every third node, then insert as many again.
    int erased = 0;
    for (auto* node = list.head(); node != nullptr;) {
      auto* next = node->next;
      if (node->value.value % 3 == 0) {
        ASSERT_EQ(list.erase(node), 0);
        ++erased;
      }
      node = next;
    }
    expected.erase(std::remove_if(expected.begin(), expected.end(),
                                  [](int v) { return v % 3 == 0; }),
                   expected.end());
    EXPECT_EQ(live, 100 - erased);
    for (int i = 0; i < erased; ++i) {
      list.insertFront(Counted(1000 + i, &live));
      expected.insert(expected.begin(), 1000 + i);
    }
    EXPECT_EQ(Values(list), expected);
    EXPECT_EQ(list.count(), 100);
    list.clear();
    EXPECT_EQ(list.newestBlock(), nullptr);
    EXPECT_EQ(live, 0);
    EXPECT_TRUE(list.empty());
    // A cleared list starts again; reserve leaves order and count alone.
    list.reserve(40);
    for (int i = 0; i < 50; ++i) list.insertFront(Counted(i, &live));
    EXPECT_EQ(list.count(), 50);
    EXPECT_EQ(Blocks(list), 2u);  // the reserved 40, then 16
    EXPECT_EQ(list.head()->value.value, 49);
    EXPECT_EQ(live, 50);
  }
  EXPECT_EQ(live, 0);
}

// insertFrontFrom gives the list insertFront would, one element after the
// other, whether its nodes come fresh from a block or from erased ones, and
// later insertions and erasures find the list's state as it should be.
TEST(List, InsertFrontFromIsInsertFrontOfEachGivenElement) {
  struct Case {
    const char* name;
    int before;        // elements inserted first
    int erase_before;  // of those, erased again (their nodes are reused)
    int given;         // elements offered to insertFrontFrom
    int skip_every;    // every skip_every-th offer is null (0: none)
  };
  const Case cases[] = {
      {"into an empty list", 0, 0, 30, 0},
      {"onto elements, some skipped", 5, 0, 40, 3},
      {"all skipped", 3, 0, 10, 1},
      {"none given", 4, 0, 0, 0},
      {"into erased nodes first", 20, 7, 12, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int live = 0;
    {
      ostrel::List<Counted> bulk;
      ostrel::List<Counted> single;
      for (ostrel::List<Counted>* list : {&bulk, &single}) {
        for (int i = 0; i < c.before; ++i) {
          list->insertFront(Counted(i, &live));
        }
        for (int i = 0; i < c.erase_before; ++i) {
          ASSERT_EQ(list->erase(list->head()->next), 0);
        }
      }
      auto skipped = [&](int i) {
        return c.skip_every != 0 && i % c.skip_every == 0;
      };
      std::vector<Counted> values;
      values.reserve(c.given);
      for (int i = 0; i < c.given; ++i) values.emplace_back(100 + i, &live);
      bulk.insertFrontFrom(c.given, [&](unsigned i) -> const Counted* {
        return skipped(static_cast<int>(i)) ? nullptr : &values[i];
      });
      for (int i = 0; i < c.given; ++i) {
        if (!skipped(i)) single.insertFront(values[i]);
      }
      EXPECT_EQ(Values(bulk), Values(single));
      EXPECT_EQ(bulk.count(), single.count());
      // Further insertions take the nodes after those given.
      for (ostrel::List<Counted>* list : {&bulk, &single}) {
        for (int i = 0; i < 20; ++i) list->insertFront(Counted(-i, &live));
        ASSERT_EQ(list->erase(list->head()), 0);
      }
      EXPECT_EQ(Values(bulk), Values(single));
      EXPECT_EQ(bulk.count(), single.count());
    }
    EXPECT_EQ(live, 0);
  }
}

// forEachNode visits the nodes a walk along next visits, in its order,
// whether the nodes lie in the order of their blocks or not, and lets the
// visit erase the node it is given.
TEST(List, ForEachNodeIsTheWalkAlongNext) {
  struct Case {
    const char* name;
    int before;              // elements inserted one by one
    int reserve;             // then a reservation (0: none)
    int given;               // then elements given to insertFrontFrom
    int skip_every;          // of which every skip_every-th is null (0: none)
    int erase_every;         // then every erase_every-th node erased (0: none)
    int after;               // then elements inserted one by one
    int visit_erases_every;  // the visit erases every such node (0: none)
  };
  const Case cases[] = {
      {"empty", 0, 0, 0, 0, 0, 0, 0},
      {"filled in order over blocks", 100, 0, 0, 0, 0, 0, 0},
      {"a block left part used", 5, 40, 0, 0, 0, 30, 0},
      {"given with gaps", 3, 0, 40, 3, 0, 10, 0},
      {"erased nodes taken again", 60, 0, 0, 0, 4, 20, 0},
      {"the visit erases", 50, 0, 0, 0, 0, 0, 3},
      {"the visit erases every node", 20, 0, 0, 0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int live = 0;
    {
      ostrel::List<Counted> list;
      for (int i = 0; i < c.before; ++i) list.insertFront(Counted(i, &live));
      if (c.reserve > 0) list.reserve(c.reserve);
      std::vector<Counted> values;
      values.reserve(c.given);
      for (int i = 0; i < c.given; ++i) values.emplace_back(100 + i, &live);
      list.insertFrontFrom(c.given, [&](unsigned i) -> const Counted* {
        return c.skip_every != 0 && i % c.skip_every == 0 ? nullptr
                                                          : &values[i];
      });
      int n = 0;
      for (auto* node = list.head(); node != nullptr;) {
        auto* next = node->next;
        if (c.erase_every != 0 && n++ % c.erase_every == 0) {
          ASSERT_EQ(list.erase(node), 0);
        }
        node = next;
      }
      for (int i = 0; i < c.after; ++i) {
        list.insertFront(Counted(1000 + i, &live));
      }

      std::vector<const void*> walked;
      std::vector<int> kept;
      n = 0;
      for (auto* node = list.head(); node != nullptr; node = node->next) {
        walked.push_back(node);
        if (c.visit_erases_every == 0 || n++ % c.visit_erases_every != 0) {
          kept.push_back(node->value.value);
        }
      }
      std::vector<const void*> visited;
      n = 0;
      list.forEachNode([&](ostrel::List<Counted>::Node* node) {
        visited.push_back(node);
        if (c.visit_erases_every != 0 && n++ % c.visit_erases_every == 0) {
          ASSERT_EQ(list.erase(node), 0);
        }
      });
      EXPECT_EQ(visited, walked);
      EXPECT_EQ(Values(list), kept);
    }
    EXPECT_EQ(live, 0);
  }
}

TEST(List, ForeignNodeAndEmptyFirstAreLogged) {
  LogCapture log;
  ostrel::List<int> list;
  ostrel::List<int> other;
  list.insertFront(1);
  other.insertFront(2);

  EXPECT_EQ(list.erase(other.head()), 1);
  EXPECT_EQ(list.count(), 1);
  EXPECT_EQ(other.count(), 1);

  list.clear();
  EXPECT_EQ(list.first(), nullptr);
  EXPECT_EQ(log.lines(), (std::vector<telvar_test::LogLine>{
                             Error("List", "erase: failed 1"),
                             Error("List", "operator * with null iterator")}));
}

TEST(Array, SetSizeAndIndexChecks) {
  LogCapture log;
  ostrel::Array<int> array;
  EXPECT_EQ(array.setSize(0), 3);
  EXPECT_EQ(array.size(), 0u);
  EXPECT_EQ(array.setSize(4), 0);
  EXPECT_EQ(array.size(), 4u);
  array[0] = 7;
  array[3] = 8;
  EXPECT_EQ(array[4], 7);          // out of range yields element 0
  EXPECT_EQ(array.setSize(0), 3);  // discards the old elements first
  EXPECT_EQ(array.size(), 0u);
  (void)array[0];  // empty: a valid spare element, not a crash
  EXPECT_EQ(log.lines(), (std::vector<telvar_test::LogLine>{
                             Error("Array", "set size failed 3"),
                             Error("Array", "index out of range\n"),
                             Error("Array", "set size failed 3"),
                             Error("Array", "index out of range\n")}));
}

// adoptBlock takes the steps of setSize with the caller's block: the old
// elements go first, a null block is the failed allocation (2), a count of
// 0 is refused (3), else the filled elements are the array's.
TEST(Array, AdoptBlockIsSetSizeWithTheCallersBlock) {
  LogCapture log;
  ostrel::Array<int> array;
  ASSERT_EQ(array.setSize(2), 0);
  EXPECT_EQ(array.adoptBlock(nullptr, 3), 2);
  EXPECT_EQ(array.size(), 0u);
  EXPECT_EQ(array.adoptBlock(new int[1], 0), 3);
  EXPECT_EQ(array.size(), 0u);
  int* block = new int[3]{4, 5, 6};
  EXPECT_EQ(array.adoptBlock(block, 3), 0);
  EXPECT_EQ(array.size(), 3u);
  EXPECT_EQ(array.data(), block);
  EXPECT_EQ(array[2], 6);
  EXPECT_EQ(log.lines(), (std::vector<telvar_test::LogLine>{
                             Error("Array", "set size failed 2"),
                             Error("Array", "set size failed 3")}));
}

}  // namespace
