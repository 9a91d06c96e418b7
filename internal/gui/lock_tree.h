// The lock graph of a server as a tree, for the locks panel: each root (a
// session that blocks others and waits on no one) with the sessions that
// wait on it under it, level by level, so that a chain A <- B <- C reads
// top-down as A, B, C. Pure: it knows processes by number only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gui {

// A member of the lock graph as a read gave it: a session, or another
// holder of locks under a number of its own.
struct LockWait {
  int64_t id = 0;
  // Those whose locks it waits for, as pg_blocking_pids lists them (repeats
  // and its own id allowed; both are left out). A blocker without an entry
  // of its own is a holder that waits on no one.
  std::vector<int64_t> blockers;
  // What it waits for, the same text for the same lock; empty when it waits
  // for nothing.
  std::string target;
  int64_t waited = -1;  // seconds it has waited; -1 when it doesn't wait
};

// A row of the tree.
struct LockRow {
  int64_t id = 0;
  int depth = 0;  // 0 for a root
  // The tree's lines before the id, two cells a level: "", "├─", "│ └─"...
  std::string lines;
  bool cycle = false;  // one of sessions that wait on each other in a ring
  // The ids from the root down to this row's, joined by '/': a row apart
  // from the other rows of the same id.
  std::string key;
};

struct LockTree {
  std::vector<LockRow> rows;
  int blocked = 0;  // the sessions that wait, each counted once
  int roots = 0;    // the trees that start at a root
  int inCycle = 0;  // the sessions that wait in a ring, each counted once
};

// The tree of `graph`.
//
// A session shows under each one it waits for, except those ahead of it in
// line for the same lock, as long as any of the others (who hold that lock)
// is left: a queue shows as the lock's holder with everyone in line under
// it, side by side, rather than as every pair of the line. The sessions
// under a session are in the order they have waited, longest first. A
// session's own waiters are listed at its first place in the tree only;
// wherever else it shows, it shows alone. No session shows twice on one
// path from a root down, so a ring of waits never loops.
//
// The roots come by how many sessions wait under them (directly or not),
// most first, then by the longest wait among those, then by id. Sessions
// that wait only on each other, in a ring with no root, follow, each ring
// from its longest-waiting member, its members marked as a cycle (as are
// the members of a ring that hangs off a root). Every session that waits
// shows at least once.
LockTree BuildLockTree(const std::vector<LockWait>& graph);

}  // namespace gui
