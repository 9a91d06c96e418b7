// Listing the hosts directory: each entry is the file of one host profile.
#include "cmd/hosts.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

#include "internal/model/setting_keys.h"
#include "lib/settings/store.h"
#include "lib/status/status.h"
#include "lib/sysio/sysio.h"
#include "logger/fatal.h"
#include "logger/logger.h"

namespace cmd {

std::vector<std::string> readHosts() {
  const std::string path = settings::Global().GetString(model::keys::kHostsDirectory);

  // Opening and reading are two steps, so that a path that opens but is no
  // directory (a regular file, say) counts as unreadable rather than missing.
  // O_NONBLOCK keeps a FIFO in its place from stalling the open.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    logger::Lgr({"error", {{"filepath", path}}, "unable to access directory"});
    std::exit(0);
  }
  auto names = sysio::ReadDirectory(fd, path);
  if (!names.ok()) logger::Fatal(names.error().message());
  return std::move(names).value();
}

}  // namespace cmd
