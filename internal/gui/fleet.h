// The fleet: every profile of the hosts directory watched at once, for the
// servers panel. Each server has a connection of its own, made from its own
// profile exactly as `load` makes the monitor's, and all of them read side
// by side on the monitor's loop, one statement each per refresh. Beside the
// connections, the pure rules the panel's rows follow: what a server's
// figures are from that statement's result, the reasons a server is in
// trouble against the thresholds of the settings, and a failure in words.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/database/database.h"
#include "internal/model/host_details.h"
#include "lib/loop/loop.h"
#include "lib/status/status.h"

namespace gui {

// When a server is in trouble. A figure that passes its threshold is a
// reason; each has a default and a setting of its own (setting_keys.h).
struct Thresholds {
  int64_t connectionsPercent = 80;         // sessions at this share of the non-reserved connections
  int64_t lockWaitSeconds = 5;             // a session waits on a lock longer
  int64_t idleInTransactionSeconds = 300;  // a session idles in a transaction longer
  int64_t transactionSeconds = 3600;       // a transaction is open longer
  int64_t standbyLagSeconds = 60;          // a standby replays later than this
  friend bool operator==(const Thresholds&, const Thresholds&) = default;
};

// A threshold's setting that could not be used: its key and its value.
struct RefusedSetting {
  std::string key;
  std::string value;
};

// The thresholds as `value` gives each setting (its text; empty when not
// set). A value that is not a whole number, or out of its range (a percent
// from 1 to 100, seconds from 0 to 10^9), leaves the default and is listed
// in `refused`.
Thresholds ReadThresholds(const std::function<std::string(std::string_view key)>& value,
                          std::vector<RefusedSetting>* refused);

// What the fleet's statement says of one server.
struct ServerFigures {
  std::string version;   // "15.8"
  int64_t uptime = 0;    // seconds since the server started
  int64_t sessions = 0;  // client sessions
  int64_t maxConnections = 0;
  int64_t reserved = 0;  // superuser_reserved_connections
  int64_t active = 0;
  int64_t idleInTransaction = 0;
  int64_t waiting = 0;  // waiting on a lock
  // The longest of each, in seconds; nothing when no session has one.
  std::optional<int64_t> longestLockWait;
  std::optional<int64_t> longestIdleInTransaction;
  std::optional<int64_t> oldestTransaction;
  std::optional<int64_t> longestQuery;
  bool standby = false;               // in recovery
  std::optional<int64_t> replayLag;   // a standby's, in seconds
  int64_t standbys = 0;               // a primary's, connected
  std::optional<int64_t> largestLag;  // the largest of its standbys' replay lags

  // SESSIONS as a share of what is not reserved for superusers, in percent
  // (rounded down); nothing when the server leaves none.
  std::optional<int64_t> usedPercent() const;
};

// The fleet's one statement (PostgreSQL 10 and later), and a server's
// figures from its result; fails when the result can't be read.
database::Statement FleetStatement();
status::Result<ServerFigures> FiguresFrom(const database::Result& result);

// How bad a reason is: the rows of the worst reason go first.
enum class Severity { kNone = 0, kOther = 1, kWaiting = 2, kConnections = 3, kDown = 4 };

struct Reason {
  Severity severity;
  std::string text;  // "92 % of connections", "3 waiting", "idle in tx 12:04"
  friend bool operator==(const Reason&, const Reason&) = default;
};

// The reasons a server that answered is in trouble, the worst first: its
// connections, its sessions waiting on a lock, a session idle in a
// transaction, the oldest transaction, and a standby's lag (its own, or on a
// primary its standbys' largest).
std::vector<Reason> Reasons(const ServerFigures& figures, const Thresholds& thresholds);

// A failed read of a server in words: "connection refused", "no such host",
// "login refused" (`refused`), "too many connections", "starting up",
// "shutting down", "no answer", "not a PostgreSQL server"...; failing those,
// the error's first line.
std::string DownState(const status::Error& error, bool refused);

// The servers of the hosts directory and their connections. Everything runs
// on the loop's thread. A server's connection is made at its first read and
// kept; Close ends them all.
class Fleet {
 public:
  using Clock = std::chrono::steady_clock;

  // One profile of the directory and what its server said last.
  struct Member {
    std::string name;                           // the profile's file name
    std::optional<model::HostDetails> profile;  // nothing: the file is no valid profile
    bool reading = false;                       // its statement is out
    Clock::time_point readSince;                // when it was sent
    bool held = false;                          // its login was refused: not tried until Retry
    bool answered = false;                      // it has answered once (rows or an error)
    std::optional<ServerFigures> figures;       // the last read's, when it succeeded
    std::string down;                           // the last failure in words; empty after a success
    status::Error lastFailure;                  // the last read's error; ok after a success
    Clock::duration retryDelay{};               // the wait before the next try while backing off
    Clock::time_point nextTry{};                // not tried before then
    std::shared_ptr<database::Database> db;     // its connection's handle, once made
    // The file as last read, to read it again only when it changed.
    uint64_t inode = 0;
    int64_t size = -1;
    int64_t modified = 0;  // nanoseconds
  };

  // A fleet whose connections have `settings` besides the search path.
  Fleet(loop::Loop& loop, database::SessionSettings settings);
  ~Fleet();
  Fleet(const Fleet&) = delete;
  Fleet& operator=(const Fleet&) = delete;

  // Reads the directory again: a profile added joins, one removed leaves
  // (its connection closed), one whose file changed is read again (and its
  // connection made anew). Fails, keeping the members, when the directory
  // can't be read.
  status::Error Load(const std::string& directory);

  // Sends the statement to every server with a valid profile and none out,
  // except one whose login was refused and one whose failures back off
  // (retried twice `period` after the first, doubling up to a minute).
  void Refresh(Clock::duration period);

  // Ends every statement out and closes every connection; the members and
  // what they said last stay.
  void Close();

  // Lets the server `name` whose login was refused be tried again: true
  // when it was held.
  bool Retry(const std::string& name);

  // Hears each answer of a server, after the member took it.
  void SetOnAnswer(std::function<void()> heard) { onAnswer_ = std::move(heard); }

  // The members by name.
  const std::map<std::string, std::unique_ptr<Member>>& Members() const { return members_; }
  const Member* Find(const std::string& name) const;
  // How many connections are made (open or being opened).
  int Connections() const;

 private:
  void send(Member& m);
  void answered(Member& m, database::Outcome outcome, Clock::duration period);

  loop::Loop& loop_;
  database::SessionSettings settings_;
  std::map<std::string, std::unique_ptr<Member>> members_;
  std::function<void()> onAnswer_;
  Clock::duration period_{std::chrono::seconds(2)};
};

}  // namespace gui
