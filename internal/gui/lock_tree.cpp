// The lock graph as a tree: each session placed under its lock's holders,
// the rings found, the roots ordered, then each tree written out depth
// first.
#include "internal/gui/lock_tree.h"

#include <algorithm>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace gui {

namespace {

struct Node {
  int64_t id = 0;
  std::string target;
  int64_t waited = -1;
  std::vector<int> blockers;  // by index, without itself or repeats
  std::vector<int> parents;   // the blockers it shows under
  std::vector<int> waiters;   // those that show under it, longest waiting first
  int ring = -1;              // its strongly connected part of the graph
  bool cycle = false;
  bool expanded = false;  // its waiters are written out
  bool shown = false;
};

// What orders the trees: the sessions under the start, the longest wait
// among them, and the start's id.
struct TreeOrder {
  int start = 0;
  int under = 0;
  int64_t longest = -1;
  int64_t id = 0;
};

class Builder {
 public:
  explicit Builder(const std::vector<LockWait>& graph) {
    for (const LockWait& w : graph) {
      Node& n = at(indexOf(w.id));
      if (n.target.empty()) n.target = w.target;
      n.waited = std::max(n.waited, w.waited);
      for (int64_t b : w.blockers) indexOf(b);
    }
    mark_.assign(nodes_.size(), 0);
    onPath_.assign(nodes_.size(), 0);
    for (const LockWait& w : graph) {
      const int v = index_.at(w.id);
      const int stamp = ++generation_;
      mark_[static_cast<size_t>(v)] = stamp;  // not its own blocker
      std::vector<int>& list = at(v).blockers;
      for (const int b : list) mark_[static_cast<size_t>(b)] = stamp;
      for (int64_t id : w.blockers) {
        const int b = index_.at(id);
        if (mark_[static_cast<size_t>(b)] == stamp) continue;
        mark_[static_cast<size_t>(b)] = stamp;
        list.push_back(b);
      }
    }
  }

  LockTree build() {
    chooseParents();
    for (size_t w = 0; w < nodes_.size(); ++w) {
      for (int p : nodes_[w].parents) {
        nodes_[static_cast<size_t>(p)].waiters.push_back(static_cast<int>(w));
      }
    }
    for (Node& n : nodes_) {
      std::sort(n.waiters.begin(), n.waiters.end(), [this](int a, int b) {
        const Node& x = at(a);
        const Node& y = at(b);
        return std::tie(y.waited, x.id) < std::tie(x.waited, y.id);
      });
    }
    findRings();

    std::vector<TreeOrder> roots;
    for (size_t i = 0; i < nodes_.size(); ++i) {
      if (nodes_[i].blockers.empty() && !nodes_[i].waiters.empty()) {
        roots.push_back(orderOf(static_cast<int>(i)));
      }
    }
    writeTrees(roots);
    out_.roots = static_cast<int>(roots.size());

    // What no root reaches waits in rings: each ring that waits on nothing
    // outside itself starts a tree of its own, from its longest-waiting
    // member.
    std::vector<TreeOrder> rings;
    std::vector<int> start(nodes_.size(), -1);
    for (size_t i = 0; i < nodes_.size(); ++i) {
      const Node& n = nodes_[i];
      if (!n.cycle || n.shown) continue;
      const bool inside = std::all_of(n.parents.begin(), n.parents.end(), [&](int p) { return at(p).ring == n.ring; });
      if (!inside) start[static_cast<size_t>(n.ring)] = -2;  // the ring waits on another
      int& s = start[static_cast<size_t>(n.ring)];
      if (s == -2) continue;
      if (s < 0 || std::tie(at(s).waited, n.id) < std::tie(n.waited, at(s).id)) {
        s = static_cast<int>(i);
      }
    }
    for (int s : start) {
      if (s >= 0) rings.push_back(orderOf(s));
    }
    writeTrees(rings);
    // Should anything that waits be left (a ring behind a ring, say), it
    // starts a tree of its own, the longest waiting first.
    for (;;) {
      int next = -1;
      for (size_t i = 0; i < nodes_.size(); ++i) {
        const Node& n = nodes_[i];
        if (n.blockers.empty() || n.shown) continue;
        if (next < 0 || std::tie(at(next).waited, n.id) < std::tie(n.waited, at(next).id)) {
          next = static_cast<int>(i);
        }
      }
      if (next < 0) break;
      write(next, "", "", std::to_string(at(next).id), 0);
    }

    for (const Node& n : nodes_) {
      out_.blocked += !n.blockers.empty();
      out_.inCycle += n.cycle;
    }
    return std::move(out_);
  }

 private:
  Node& at(int i) { return nodes_[static_cast<size_t>(i)]; }

  int indexOf(int64_t id) {
    auto [it, added] = index_.try_emplace(id, static_cast<int>(nodes_.size()));
    if (added) nodes_.emplace_back().id = id;
    return it->second;
  }

  // The blockers each session shows under: those that hold its lock, not
  // those ahead of it in line for the same lock, as long as any holds it.
  void chooseParents() {
    for (Node& w : nodes_) {
      for (int b : w.blockers) {
        if (w.target.empty() || at(b).target != w.target) w.parents.push_back(b);
      }
      if (w.parents.empty()) w.parents = w.blockers;
    }
  }

  // The strongly connected parts of the graph of waits (Tarjan's, without
  // recursion); the members of a part of two or more wait in a ring.
  void findRings() {
    const size_t n = nodes_.size();
    std::vector<int> index(n, -1);
    std::vector<int> low(n, 0);
    std::vector<char> stacked(n, 0);
    std::vector<int> stack;
    std::vector<std::pair<int, size_t>> work;  // a node and its next waiter to look at
    int counter = 0;
    int rings = 0;
    for (size_t root = 0; root < n; ++root) {
      if (index[root] >= 0) continue;
      work.emplace_back(static_cast<int>(root), 0);
      while (!work.empty()) {
        auto& [v, next] = work.back();
        const auto vi = static_cast<size_t>(v);
        if (next == 0 && index[vi] < 0) {
          index[vi] = low[vi] = counter++;
          stack.push_back(v);
          stacked[vi] = 1;
        }
        const std::vector<int>& out = nodes_[vi].waiters;
        if (next < out.size()) {
          const int w = out[next++];
          const auto wi = static_cast<size_t>(w);
          if (index[wi] < 0) {
            work.emplace_back(w, 0);
          } else if (stacked[wi]) {
            low[vi] = std::min(low[vi], index[wi]);
          }
          continue;
        }
        if (low[vi] == index[vi]) {
          std::vector<int> part;
          int w = -1;
          do {
            w = stack.back();
            stack.pop_back();
            stacked[static_cast<size_t>(w)] = 0;
            part.push_back(w);
          } while (w != v);
          for (int m : part) {
            at(m).ring = rings;
            at(m).cycle = part.size() > 1;
          }
          ++rings;
        }
        const int done = v;
        work.pop_back();
        if (!work.empty()) {
          const auto pi = static_cast<size_t>(work.back().first);
          low[pi] = std::min(low[pi], low[static_cast<size_t>(done)]);
        }
      }
    }
  }

  // How many sessions wait under `start`, directly or not, and the longest
  // wait among them.
  TreeOrder orderOf(int start) {
    TreeOrder o{start, 0, -1, at(start).id};
    const int stamp = ++generation_;
    std::vector<int> todo{start};
    mark_[static_cast<size_t>(start)] = stamp;
    while (!todo.empty()) {
      const int v = todo.back();
      todo.pop_back();
      for (int w : at(v).waiters) {
        if (mark_[static_cast<size_t>(w)] == stamp) continue;
        mark_[static_cast<size_t>(w)] = stamp;
        ++o.under;
        o.longest = std::max(o.longest, at(w).waited);
        todo.push_back(w);
      }
    }
    return o;
  }

  void writeTrees(std::vector<TreeOrder>& trees) {
    std::sort(trees.begin(), trees.end(), [](const TreeOrder& a, const TreeOrder& b) {
      return std::tie(b.under, b.longest, a.id) < std::tie(a.under, a.longest, b.id);
    });
    for (const TreeOrder& t : trees) write(t.start, "", "", std::to_string(at(t.start).id), 0);
  }

  // Writes the row of `v` with `lines` before it, then, the first time it
  // shows, the rows of its waiters that aren't on the path to it already,
  // with `prefix` before their lines.
  void write(int v, const std::string& lines, const std::string& prefix, const std::string& key, int depth) {
    Node& n = at(v);
    out_.rows.push_back({n.id, depth, lines, n.cycle, key});
    n.shown = true;
    if (n.expanded) return;
    n.expanded = true;
    onPath_[static_cast<size_t>(v)] = 1;
    std::vector<int> next;
    for (int w : n.waiters) {
      if (!onPath_[static_cast<size_t>(w)]) next.push_back(w);
    }
    for (size_t i = 0; i < next.size(); ++i) {
      const bool last = i + 1 == next.size();
      const int w = next[i];
      write(w, prefix + (last ? "\u2514\u2500" : "\u251c\u2500"), prefix + (last ? "  " : "\u2502 "),
            key + "/" + std::to_string(at(w).id), depth + 1);
    }
    onPath_[static_cast<size_t>(v)] = 0;
  }

  std::vector<Node> nodes_;
  std::unordered_map<int64_t, int> index_;
  // Marks that need no clearing: a node is marked when its mark is the
  // current generation.
  std::vector<int> mark_;
  int generation_ = 0;
  std::vector<char> onPath_;
  LockTree out_;
};

}  // namespace

LockTree BuildLockTree(const std::vector<LockWait>& graph) { return Builder(graph).build(); }

}  // namespace gui
