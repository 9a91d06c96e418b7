// The load command: choose a profile, then monitor its server.
#include "cmd/load.h"

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

#include "cmd/chooser.h"
#include "cmd/hosts.h"
#include "internal/database/database.h"
#include "internal/gui/gui.h"
#include "internal/model/host_details.h"
#include "lib/settings/store.h"
#include "logger/fatal.h"
#include "logger/logger.h"

namespace cmd {

std::string readProfileFile(const std::string& path) {
  std::string content;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return content;
  char buf[4096];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    content.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return content;
}

void runLoad(cli::Command&, const std::vector<std::string>&) {
  ResultQueue file;
  host start;
  start.tic = 60;
  start.t = "choose db to load, \"l\" or enter will load your choice";
  start.choices = readHosts();
  start.choice = 0;
  start.File = &file;
  if (!runChooser(start).ok()) std::exit(1);

  std::optional<std::string> name = file.TryTake();
  if (!name || name->empty()) return;

  const std::string path = settings::Global().GetString("hostsDirectory") + "/" + *name;
  auto details = model::DecodeHostDetails(readProfileFile(path));
  if (!details.ok()) {
    logger::Lgr({"error", {{"loadFailed", *name}}, "config not loaded"});
    std::cout << "invalid config file. " << '\n';
    std::exit(1);
  }
  logger::Lgr({"info", {{"loaded", *name}}, "config loading to ui"});

  auto db = database::Database::New(details.value());
  auto monitor = gui::Gui::New(db);
  status::Error err = monitor->Start();
  if (!err.ok()) logger::Fatal("main: Cannot start tui: " + err.message());
}

}  // namespace cmd
