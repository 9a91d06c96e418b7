// The add command: the profile entry form and the saving of a new profile.
#include "cmd/add.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "internal/model/setting_keys.h"
#include "lib/settings/store.h"
#include "lib/style/style.h"
#include "lib/sysio/sysio.h"
#include "lib/tui/application.h"
#include "logger/fatal.h"
#include "logger/logger.h"

namespace cmd {

namespace {

constexpr int kFieldWidth = 63;

}  // namespace

SaveOutcome saveProfile(const std::string& directory, const model::HostDetails& d) {
  if (d.Hostname.empty() || d.DatabaseName.empty() || d.Username.empty() || d.Secret.empty()) {
    return {SaveOutcome::kBlank, ""};
  }
  const std::string path = directory + "/" + d.Hostname;
  bool hasNul = d.Hostname.find('\0') != std::string::npos;

  // Only a path the system reports as missing may be created. A name with a
  // NUL byte names no file at all, so its status is not asked for.
  if (!hasNul) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 || errno != ENOENT) return {SaveOutcome::kDuplicate, ""};
  }

  // A profile inside a subdirectory (or outside the hosts directory, through
  // "..") could never be listed or loaded: such names are not created.
  if (hasNul || d.Hostname.find('/') != std::string::npos) {
    return {SaveOutcome::kCreateFailed, "unable to create file: " + path};
  }

  // Exclusive creation: a file that appeared since the status query is
  // refused as a duplicate and left as it is. No empty or half profile may
  // stay behind to be listed later: CreateNew removes what it could not
  // complete.
  if (auto failure = sysio::CreateNew(path, model::EncodeHostDetails(d), 0600)) {
    // The profile is complete, but whether its name is on disk is unknown:
    // said as a failed write is, naming the directory that couldn't be
    // flushed. The file stays; it is the profile that was asked for.
    if (failure->step == "sync directory") {
      return {SaveOutcome::kNotDurable, status::Errno("sync", directory, failure->err).message()};
    }
    if (failure->step != "open") {
      return {SaveOutcome::kWriteFailed, status::Errno(failure->step, path, failure->err).message()};
    }
    if (failure->err == EEXIST) return {SaveOutcome::kDuplicate, ""};
    return {SaveOutcome::kCreateFailed, "unable to create file: " + path};
  }
  return {SaveOutcome::kSaved, ""};
}

void configWriter(tui::Form& form) {
  const std::string hosts = settings::Global().GetString(model::keys::kHostsDirectory);
  model::HostDetails details;
  details.Hostname = form.Field(0).Text();
  details.DatabaseName = form.Field(1).Text();
  details.Username = form.Field(2).Text();
  details.Secret = form.Field(3).Text();

  SaveOutcome outcome = saveProfile(hosts, details);
  switch (outcome.kind) {
    case SaveOutcome::kBlank:
      logger::Lgr({"warn", {{"add config", "empty form"}}, "zero length input value not allowed"});
      sysio::PrintLine(stdout, "blank value provided. unable to save config, please retry.");
      std::exit(0);
    case SaveOutcome::kDuplicate:
      logger::Lgr({"warn", {{"duplicate file", details.Hostname}}, "duplicate configuration file names not allowed"});
      sysio::PrintLine(stdout, "duplicate hostname used. unable to save config, please retry.");
      std::exit(1);
    case SaveOutcome::kCreateFailed:
    case SaveOutcome::kWriteFailed:
    case SaveOutcome::kNotDurable: logger::Fatal(outcome.message);
    case SaveOutcome::kSaved: break;
  }
  logger::Lgr({"info", {{"file", details.Hostname}}, "created"});
}

void loadForm() {
  tui::Application app;
  auto form = std::make_shared<tui::Form>();
  form->AddInputField("hostname", kFieldWidth);
  form->AddInputField("databaseName", kFieldWidth);
  form->AddInputField("username", kFieldWidth);
  form->AddPasswordField("password", kFieldWidth);
  // Both buttons only end the form; configWriter decides what is saved.
  form->AddButton("Save", [&app] { app.Stop(); });
  form->AddButton("Quit", [&app] { app.Stop(); });
  form->SetBorder(true);
  form->SetTitle("define database");
  form->SetTitleAlign(tui::TitleAlign::kLeft);
  form->SetTitleColor(11);
  form->SetBackgroundColor(8);
  app.SetRoot(form, true);
  app.EnableMouse(true);
  app.EnableColors(!style::NoColor());

  // Posted work runs once the loop has the terminal: it tells a form that
  // could not start from one that ended without being stopped (the terminal
  // went away). Either way nothing is saved.
  bool shown = false;
  app.Post([&shown] { shown = true; });
  status::Error ran = app.Run();
  if (!ran.ok()) {
    sysio::PrintLine(stderr, std::string(shown ? "the form ended" : "unable to start the form") + ": " + ran.message());
    std::exit(1);
  }
  configWriter(*form);
}

void runAdd(cli::Command&, const std::vector<std::string>&) { loadForm(); }

}  // namespace cmd
