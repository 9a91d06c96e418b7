// One row of the per-user session summary read from a PostgreSQL server.
#pragma once

#include <cstdint>
#include <memory>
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

}  // namespace model
