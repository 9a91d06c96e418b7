// What an event loop offers to work that waits without blocking: descriptors
// watched for readiness and timers, each handed back on the loop's thread.
// The full-screen application is such a loop; PollLoop is one of its own,
// for a caller that has to wait for such work before any screen is up.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "lib/status/status.h"

namespace loop {

class Loop {
 public:
  virtual ~Loop() = default;

  // Calls `fn` with what poll found (POLLIN, POLLOUT, POLLERR, POLLHUP...)
  // each time `fd` is ready for `events` (poll's bits), on the loop's
  // thread, until Unwatch. Gives the watch's id. Call it on the loop's
  // thread, also from within `fn`.
  virtual uint64_t Watch(int fd, short events, std::function<void(short revents)> fn) = 0;
  // Ends the watch `id`; a watch that ended or is unknown is left alone.
  virtual void Unwatch(uint64_t id) = 0;

  // Runs `fn` on the loop's thread once `delay` has passed; gives its id.
  virtual uint64_t After(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
  // Drops the timer `id` if it hasn't run yet.
  virtual void Cancel(uint64_t id) = 0;
};

// A loop on the calling thread, run until a condition holds: for waiting on
// such work (a first connection, say) before a screen takes over.
class PollLoop : public Loop {
 public:
  PollLoop() = default;
  PollLoop(const PollLoop&) = delete;
  PollLoop& operator=(const PollLoop&) = delete;

  uint64_t Watch(int fd, short events, std::function<void(short revents)> fn) override;
  void Unwatch(uint64_t id) override;
  uint64_t After(std::chrono::milliseconds delay, std::function<void()> fn) override;
  void Cancel(uint64_t id) override;

  // Waits for the watched descriptors and the timers and hands them on,
  // until `done` holds (checked before each wait). Fails when poll fails,
  // or when nothing is watched or timed and `done` doesn't hold, since
  // nothing could change it then.
  status::Error RunUntil(const std::function<bool()>& done);

 private:
  using Clock = std::chrono::steady_clock;
  struct Watched {
    uint64_t id;
    int fd;
    short events;
    std::function<void(short)> fn;
  };
  struct Timer {
    uint64_t id;
    Clock::time_point due;
    std::function<void()> fn;
  };
  std::vector<Watched> watches_;
  std::vector<Timer> timers_;
  uint64_t lastId_ = 0;
};

}  // namespace loop
