// Runs the host chooser over the names given as arguments, then reports on
// standard error what was delivered ("delivered: [name]" or "delivered: none")
// and how the loop ended ("ended: ok" or "ended: error: <message>"); the exit
// status is 1 after an error. The black-box tests drive it on a pty.
//
//   chooser [options] [--] names...
//     --tic=N        start the countdown at N (60 by default)
//     --frozen       the real chooser, but its countdown never starts, so the
//                    frames depend on the keys alone
//     --flood        instead of the chooser: a one-line counter bumped by a
//                    1 ms timer for one second, then the end
//     --throw=WHERE  the chooser, failing in "init", "view" (on its second
//                    call) or "update" (on the key "!")
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "cmd/chooser.h"
#include "lib/mvu/mvu.h"

namespace {

// The real chooser with its first command dropped.
struct Frozen {
  cmd::host inner;
  mvu::Cmd Init() const { return nullptr; }
  std::pair<Frozen, mvu::Cmd> Update(const mvu::Msg& msg) const {
    auto [next, cmd] = inner.Update(msg);
    return {Frozen{next}, cmd};
  }
  std::string View() const { return inner.View(); }
};

// The real chooser failing at one place.
struct Failing {
  cmd::host inner;
  std::string where;
  int views = 0;
  mvu::Cmd Init() const {
    if (where == "init") throw std::runtime_error("boom in init");
    return inner.Init();
  }
  std::pair<Failing, mvu::Cmd> Update(const mvu::Msg& msg) const {
    const auto* key = msg.As<mvu::KeyMsg>();
    if (where == "update" && key != nullptr && key->name == "!") throw std::runtime_error("boom in update");
    auto [next, cmd] = inner.Update(msg);
    Failing out = *this;
    out.inner = next;
    out.views = views + 1;
    return {out, cmd};
  }
  std::string View() const {
    if (where == "view" && views > 0) throw std::runtime_error("boom in view");
    return inner.View();
  }
};

// A counter that changes on every millisecond for one second.
struct Pulse {
  std::chrono::system_clock::time_point at;
};

mvu::Cmd pulseSoon() {
  return mvu::Tick(std::chrono::milliseconds(1), [](auto at) { return mvu::Msg(Pulse{at}); });
}

struct Flood {
  long count = 0;
  std::chrono::system_clock::time_point started = std::chrono::system_clock::now();
  mvu::Cmd Init() const { return pulseSoon(); }
  std::pair<Flood, mvu::Cmd> Update(const mvu::Msg& msg) const {
    Flood next = *this;
    const auto* p = msg.As<Pulse>();
    if (p == nullptr) return {next, nullptr};
    ++next.count;
    if (p->at - started >= std::chrono::seconds(1)) return {next, mvu::Quit()};
    return {next, pulseSoon()};
  }
  std::string View() const { return "count " + std::to_string(count); }
};

}  // namespace

int main(int argc, char** argv) {
  cmd::computeStyles();
  cmd::ResultQueue file;
  cmd::host start{.tic = 60, .t = "choose db to load, \"l\" or enter will load your choice", .File = &file};
  std::string mode = "host";
  std::string where;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (options && arg == "--") {
      options = false;
    } else if (options && arg.rfind("--tic=", 0) == 0) {
      start.tic = std::stoll(arg.substr(6));
    } else if (options && arg == "--frozen") {
      mode = "frozen";
    } else if (options && arg == "--flood") {
      mode = "flood";
    } else if (options && arg.rfind("--throw=", 0) == 0) {
      mode = "throw";
      where = arg.substr(8);
    } else {
      start.choices.push_back(arg);
    }
  }

  status::Error error;
  if (mode == "host") {
    error = cmd::runChooser(start);
  } else if (mode == "frozen") {
    auto r = mvu::Run(Frozen{start});
    if (!r.ok()) error = r.error();
  } else if (mode == "flood") {
    auto r = mvu::Run(Flood{});
    if (!r.ok()) error = r.error();
  } else {
    auto r = mvu::Run(Failing{start, where});
    if (!r.ok()) error = r.error();
  }

  std::optional<std::string> name = file.TryTake();
  if (name) {
    std::fprintf(stderr, "delivered: [%s]\n", name->c_str());
  } else {
    std::fprintf(stderr, "delivered: none\n");
  }
  if (error.ok()) {
    std::fprintf(stderr, "ended: ok\n");
    return 0;
  }
  std::fprintf(stderr, "ended: error: %s\n", error.message().c_str());
  return 1;
}
