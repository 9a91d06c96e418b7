// The poll loop of its own.
#include "lib/loop/loop.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

namespace loop {

uint64_t PollLoop::Watch(int fd, short events, std::function<void(short)> fn) {
  // Watches and timers draw on one counter, raised before use, so ids start at 1 and a watch never
  // shares one with a timer.
  watches_.push_back({++lastId_, fd, events, std::move(fn)});
  return lastId_;
}

void PollLoop::Unwatch(uint64_t id) {
  std::erase_if(watches_, [id](const Watched& w) { return w.id == id; });
}

uint64_t PollLoop::After(std::chrono::milliseconds delay, std::function<void()> fn) {
  timers_.push_back({++lastId_, Clock::now() + delay, std::move(fn)});
  return lastId_;
}

void PollLoop::Cancel(uint64_t id) {
  std::erase_if(timers_, [id](const Timer& t) { return t.id == id; });
}

status::Error PollLoop::RunUntil(const std::function<bool()>& done) {
  while (!done()) {
    if (watches_.empty() && timers_.empty()) return status::Error::Fail("nothing to wait for");
    int timeout = -1;
    const Clock::time_point now = Clock::now();
    for (const Timer& t : timers_) {
      // Rounded up: with 0.4 ms left, 0 would make poll return at once, again and again, until the
      // timer is due.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(t.due - now).count();
      // An overdue timer gives 0; one over a day away wakes the loop early, which then just waits
      // again.
      const int ms = static_cast<int>(std::clamp<int64_t>(left, 0, int64_t{24} * 3600 * 1000));
      timeout = timeout < 0 ? ms : std::min(timeout, ms);
    }
    std::vector<pollfd> fds;
    std::vector<uint64_t> ids;
    for (const Watched& w : watches_) {
      fds.push_back({w.fd, w.events, 0});
      ids.push_back(w.id);
    }
    if (poll(fds.data(), fds.size(), timeout) < 0) {
      // Back to the top, so `done` is asked again and the timeout is worked out afresh.
      if (errno == EINTR) continue;
      return status::Error::Fail("waiting failed: " + status::ErrnoText(errno));
    }
    // A watch may end or begin another from its handler: each is looked up
    // by its id before it is called.
    for (size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      auto it = std::find_if(watches_.begin(), watches_.end(), [&](const Watched& w) { return w.id == ids[i]; });
      if (it == watches_.end()) continue;
      // Called through a copy, since the handler may change `watches_` and so destroy or move the
      // stored function while it runs.
      std::function<void(short)> fn = it->fn;
      fn(fds[i].revents);
    }
    const Clock::time_point after = Clock::now();
    std::vector<Timer> due;
    for (auto it = timers_.begin(); it != timers_.end();) {
      if (it->due <= after) {
        // Due timers leave `timers_` before any runs, so their handlers may add timers; even one
        // with no delay waits for the next round.
        due.push_back(std::move(*it));
        it = timers_.erase(it);
      } else {
        ++it;
      }
    }
    // Timers due at the same instant keep the order they were added in.
    std::stable_sort(due.begin(), due.end(), [](const Timer& a, const Timer& b) { return a.due < b.due; });
    for (Timer& t : due) t.fn();
  }
  return {};
}

}  // namespace loop
