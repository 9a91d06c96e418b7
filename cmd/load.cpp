// The load command: choose a profile, then monitor its server.
#include "cmd/load.h"

#include <cstddef>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "cmd/chooser.h"
#include "cmd/hosts.h"
#include "internal/database/database.h"
#include "internal/gui/gui.h"
#include "internal/model/host_details.h"
#include "internal/model/setting_keys.h"
#include "lib/settings/store.h"
#include "lib/sysio/sysio.h"
#include "logger/fatal.h"
#include "logger/logger.h"

namespace cmd {

namespace {

// A profile is a few hundred bytes; a file beyond this is not read at all.
constexpr size_t kMaxProfileSize = size_t{1} << 20;

}  // namespace

std::string readProfileFile(const std::string& path) {
  auto content = sysio::ReadRegularFile(path, kMaxProfileSize);
  return content.ok() ? std::move(content).value() : std::string();
}

namespace {

// Loads the PostgreSQL client library on a thread of its own while the
// chooser waits for the user, so that choosing a profile doesn't wait for
// it; joined before the chooser's outcome is acted on, and never needed:
// without a thread the library is loaded when the handle is made.
class LibraryPreload {
 public:
  LibraryPreload() {
    try {
      thread_ = std::thread(database::Preload);
    } catch (const std::system_error&) {
    }
  }
  ~LibraryPreload() { join(); }
  LibraryPreload(const LibraryPreload&) = delete;
  LibraryPreload& operator=(const LibraryPreload&) = delete;

  void join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
};

}  // namespace

void runLoad(cli::Command&, const std::vector<std::string>&) {
  LibraryPreload preload;
  ResultQueue file;
  host start;
  start.tic = 60;
  start.t = "choose db to load, \"l\" or enter will load your choice";
  start.choices = readHosts();
  start.choice = 0;
  start.File = &file;
  const bool chosen = runChooser(start).ok();
  preload.join();
  if (!chosen) std::exit(1);

  std::optional<std::string> name = file.TryTake();
  if (!name || name->empty()) return;

  const std::string path = settings::Global().GetString(model::keys::kHostsDirectory) + "/" + *name;
  auto details = model::DecodeHostDetails(readProfileFile(path));
  if (!details.ok()) {
    logger::Lgr({"error", {{"loadFailed", *name}}, "config not loaded"});
    sysio::PrintLine(stdout, "invalid config file. ");
    std::exit(1);
  }
  logger::Lgr({"info", {{"loaded", *name}}, "config loading to ui"});

  auto db = database::Database::New(details.value());
  if (!db.ok()) {
    logger::FatalRecord("database.new: Cannot establish connection to " + details.value().Hostname + ": " +
                        db.error().message());
  }
  // The monitor holds the only handle, so moving to another server closes it.
  auto monitor = gui::Gui::New(std::move(db).value());
  status::Error err = monitor->Start();
  if (!err.ok()) logger::Fatal("main: Cannot start tui: " + err.message());
}

}  // namespace cmd
