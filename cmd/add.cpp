// The add command: the profile entry form and the saving of a new profile.
#include "cmd/add.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "lib/settings/store.h"
#include "lib/style/style.h"
#include "lib/sysio/sysio.h"
#include "lib/tui/application.h"
#include "logger/fatal.h"
#include "logger/logger.h"

namespace cmd {

namespace {

constexpr int kFieldWidth = 63;

void say(const char* line) {
  std::fputs(line, stdout);
  std::fputc('\n', stdout);
}

}  // namespace

SaveOutcome saveProfile(const std::string& directory, const model::HostDetails& d) {
  if (d.Hostname.empty() || d.DatabaseName.empty() || d.Username.empty() || d.Secret.empty()) {
    return {SaveOutcome::kBlank, ""};
  }
  const std::string path = directory + "/" + d.Hostname;
  bool has_nul = d.Hostname.find('\0') != std::string::npos;

  // Only a path the system reports as missing may be created. A name with a
  // NUL byte names no file at all, so its status is not asked for.
  if (!has_nul) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 || errno != ENOENT) return {SaveOutcome::kDuplicate, ""};
  }

  // A profile inside a subdirectory (or outside the hosts directory, through
  // "..") could never be listed or loaded: such names are not created.
  if (has_nul || d.Hostname.find('/') != std::string::npos) {
    return {SaveOutcome::kCreateFailed, "unable to create file: " + path};
  }

  // Exclusive creation: a file that appeared since the status query is
  // refused as a duplicate and left as it is. No empty or half profile may
  // stay behind to be listed later: CreateNew removes what it could not
  // complete.
  if (auto failure = sysio::CreateNew(path, model::EncodeHostDetails(d), 0600)) {
    if (failure->step != "open") {
      return {SaveOutcome::kWriteFailed, status::Errno(failure->step, path, failure->err).message()};
    }
    if (failure->err == EEXIST) return {SaveOutcome::kDuplicate, ""};
    return {SaveOutcome::kCreateFailed, "unable to create file: " + path};
  }
  return {SaveOutcome::kSaved, ""};
}

void configWriter(tui::Form& form) {
  const std::string hosts = settings::Global().GetString("hostsDirectory");
  model::HostDetails details;
  details.Hostname = form.Field(0).Text();
  details.DatabaseName = form.Field(1).Text();
  details.Username = form.Field(2).Text();
  details.Secret = form.Field(3).Text();

  SaveOutcome outcome = saveProfile(hosts, details);
  switch (outcome.kind) {
    case SaveOutcome::kBlank:
      logger::Lgr({"warn", {{"add config", "empty form"}}, "zero length input value not allowed"});
      say("blank value provided. unable to save config, please retry.");
      std::exit(0);
    case SaveOutcome::kDuplicate:
      logger::Lgr({"warn", {{"duplicate file", details.Hostname}}, "duplicate configuration file names not allowed"});
      say("duplicate hostname used. unable to save config, please retry.");
      std::exit(1);
    case SaveOutcome::kCreateFailed:
    case SaveOutcome::kWriteFailed:
      logger::Fatal(outcome.message);
    case SaveOutcome::kSaved:
      break;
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
    std::fprintf(stderr, "%s: %s\n", shown ? "the form ended" : "unable to start the form", ran.message().c_str());
    std::exit(1);
  }
  configWriter(*form);
}

void runAdd(cli::Command&, const std::vector<std::string>&) { loadForm(); }

}  // namespace cmd
