// The lock graph made into the locks panel's tree, shape by shape.
#include "internal/gui/lock_tree.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace gui {
namespace {

// A session that waits for `target` on `blockers` since `waited` seconds.
LockWait waits(int64_t id, std::vector<int64_t> blockers, std::string target, int64_t waited) {
  return LockWait{id, std::move(blockers), std::move(target), waited};
}

// A session that holds locks and waits on no one.
LockWait holds(int64_t id) { return LockWait{id, {}, "", -1}; }

// The tree's rows as the panel's first column draws them, a cycle's members
// marked.
std::vector<std::string> drawn(const LockTree& tree) {
  std::vector<std::string> out;
  for (const LockRow& r : tree.rows) {
    out.push_back(r.lines + std::to_string(r.id) + (r.cycle ? " cycle" : ""));
  }
  return out;
}

TEST(LockTree, GraphShapes) {
  struct Case {
    std::string name;
    std::vector<LockWait> graph;
    std::vector<std::string> rows;
    int blocked, roots, inCycle;
  };
  const std::vector<Case> cases = {
      {"nothing waits", {holds(1), waits(2, {}, "t", 3)}, {}, 0, 0, 0},
      {"a chain reads top-down",
       {waits(3, {2}, "t2", 4), holds(1), waits(2, {1}, "t1", 9)},
       {"1", "\u2514\u25002", "  \u2514\u25003"},
       2,
       1,
       0},
      {"fan-out: the longest waiting first",
       {holds(1), waits(2, {1}, "t", 5), waits(3, {1}, "t", 9), waits(4, {1}, "t", 1)},
       {"1", "\u251c\u25003", "\u251c\u25002", "\u2514\u25004"},
       3,
       1,
       0},
      {"fan-in: one lock held by two shows under both",
       {waits(3, {1, 2}, "t", 4)},
       {"1", "\u2514\u25003", "2", "\u2514\u25003"},
       1,
       2,
       0},
      {"a queue sits beside each other under the holder",
       {holds(1), waits(2, {1}, "t", 30), waits(3, {1, 2}, "t", 20), waits(4, {1, 2, 3}, "t", 10)},
       {"1", "\u251c\u25002", "\u251c\u25003", "\u2514\u25004"},
       3,
       1,
       0},
      {"in line behind two who wait, under both",
       {waits(2, {1}, "t", 30), waits(5, {1, 2}, "t", 20), waits(3, {2, 5}, "t", 10)},
       {"1", "\u251c\u25002", "\u2502 \u2514\u25003", "\u2514\u25005", "  \u2514\u25003"},
       3,
       1,
       0},
      {"a session's waiters are listed at its first place only",
       {waits(2, {1}, "t1", 9), waits(3, {1}, "t1", 8), waits(4, {2, 3}, "t4", 7), waits(5, {4}, "t5", 6)},
       {"1", "\u251c\u25002", "\u2502 \u2514\u25004", "\u2502   \u2514\u25005", "\u2514\u25003", "  \u2514\u25004"},
       4,
       1,
       0},
      {"a cycle with no root, from its longest waiting member",
       {waits(1, {2}, "t2", 5), waits(2, {1}, "t1", 8), waits(3, {1}, "t1", 1)},
       {"2 cycle", "\u2514\u25001 cycle", "  \u2514\u25003"},
       3,
       0,
       2},
      {"a cycle hanging off a root",
       {waits(2, {1, 3}, "ta", 6), waits(3, {2}, "tb", 4)},
       {"1", "\u2514\u25002 cycle", "  \u2514\u25003 cycle"},
       2,
       1,
       2},
      {"PID 0, a prepared transaction, is a root",
       {waits(5, {0, 7}, "t", 6), waits(6, {0}, "t", 3)},
       {"0", "\u251c\u25005", "\u2514\u25006", "7", "\u2514\u25005"},
       2,
       2,
       0},
      {"its own PID and repeats in a blocker list", {waits(4, {4, 1, 1}, "t", 2)}, {"1", "\u2514\u25004"}, 1, 1, 0},
      {"roots by how many wait under them, then by the longest wait",
       {waits(11, {1}, "a", 100), waits(21, {2}, "b", 5), waits(22, {21}, "c", 6), waits(31, {3}, "d", 200)},
       {"2", "\u2514\u250021", "  \u2514\u250022", "3", "\u2514\u250031", "1", "\u2514\u250011"},
       4,
       3,
       0},
  };
  for (const Case& c : cases) {
    const LockTree tree = BuildLockTree(c.graph);
    EXPECT_EQ(drawn(tree), c.rows) << c.name;
    EXPECT_EQ(tree.blocked, c.blocked) << c.name;
    EXPECT_EQ(tree.roots, c.roots) << c.name;
    EXPECT_EQ(tree.inCycle, c.inCycle) << c.name;
    // Each row's key is its path from the root: as deep as the row, and no
    // id twice on it.
    for (const LockRow& r : tree.rows) {
      std::istringstream path(r.key);
      std::set<std::string> ids;
      int n = 0;
      for (std::string id; std::getline(path, id, '/'); ++n) {
        EXPECT_TRUE(ids.insert(id).second) << c.name << ": " << r.key;
      }
      EXPECT_EQ(n, r.depth + 1) << c.name << ": " << r.key;
      EXPECT_EQ(r.key.substr(r.key.rfind('/') + 1), std::to_string(r.id)) << c.name;
    }
  }
}

// A hot row: one session holds it, the next holds its tuple lock and waits
// for the first's transaction, and many more wait in line for the tuple.
// The line sits side by side under the tuple's holder, in its order, and
// builds in a moment.
TEST(LockTree, ALongLineForOneRowStaysFlatAndQuick) {
  const int n = 2000;
  std::vector<LockWait> graph{holds(1), waits(2, {1}, "transaction", 100000)};
  for (int i = 0; i < n; ++i) {
    std::vector<int64_t> ahead{2};
    for (int j = 0; j < i; ++j) ahead.push_back(10 + j);
    graph.push_back(waits(10 + i, std::move(ahead), "tuple", n - i));
  }
  const LockTree tree = BuildLockTree(graph);
  ASSERT_EQ(tree.rows.size(), static_cast<size_t>(n + 2));
  EXPECT_EQ(tree.blocked, n + 1);
  for (int i = 0; i < n; ++i) {
    const LockRow& r = tree.rows[static_cast<size_t>(i) + 2];
    EXPECT_EQ(r.id, 10 + i);
    EXPECT_EQ(r.depth, 2);
  }
}

}  // namespace
}  // namespace gui
