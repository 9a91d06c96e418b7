// The rows the session monitor reads from a PostgreSQL server: the per-user
// session summary, one row per session, and one row per database with the
// server's connection headroom.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace model {

// How many of a server's sessions one database user holds.
struct Session {
  std::string Username;  // the user name (pg_stat_activity.usename)
  int64_t Count = 0;     // that user's number of sessions
};

// A summary: the rows in the order the server sent them. Each read makes new
// records; whoever holds the list shares them.
using Sessions = std::vector<std::shared_ptr<Session>>;

// One session of the server (a pg_stat_activity row with a user name).
struct Activity {
  int64_t Pid = 0;
  std::string Username;
  std::string Database;            // empty for a session bound to no database
  std::string Application;         // application_name
  std::string Client;              // the client's address, "local" for a Unix socket, empty for none
  std::string State;               // the state text, or the backend type when there is none
  std::string Wait;                // wait event type and event ("Lock relation"), empty when none
  std::vector<int64_t> BlockedBy;  // the sessions whose locks this one waits for
  std::optional<int64_t> Seconds;  // how long it has been in its state (see the read)
  std::string Query;
  bool Self = false;  // the monitor's own session
  // When the backend started, in microseconds since 1970; none when the
  // reader may not see it. With the user, it tells this session from a later
  // one that was given the same process id.
  std::optional<int64_t> BackendStart;
  std::string BackendType;  // "client backend", "walsender", "autovacuum launcher"...
  // Whether the reader's role may cancel or end it: 0 it may; 1 it needs
  // pg_signal_backend or to be the session's own role; 2 only a superuser
  // may (a superuser's session).
  int Signal = 0;
};

// One database that accepts connections.
struct DatabaseLoad {
  std::string Name;
  int64_t Sessions = 0;
  int64_t Active = 0;
  int64_t Idle = 0;
  int64_t IdleInTransaction = 0;  // both idle-in-transaction states
  int64_t Waiting = 0;            // sessions waiting for a lock
  int64_t Hidden = 0;             // sessions whose state the reader may not see (not in the counts above)
  std::optional<int64_t> Limit;   // the database's connection limit; none when unlimited
};

// The databases and the server's connection headroom, from one read.
struct DatabaseSummary {
  std::vector<DatabaseLoad> Databases;
  int64_t Connections = 0;     // client connections now open
  int64_t MaxConnections = 0;  // max_connections
  int64_t Reserved = 0;        // of those, kept for superusers
};

}  // namespace model
