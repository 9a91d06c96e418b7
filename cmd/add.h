// The add command: the profile entry form and the saving of a new profile.
#pragma once

#include <string>
#include <vector>

#include "internal/model/host_details.h"
#include "lib/cli/cli.h"
#include "lib/tui/form.h"

namespace cmd {

// The action of the add command; ignores its arguments and calls loadForm.
void runAdd(cli::Command& command, const std::vector<std::string>& args);

// Shows the profile entry form until a button or Ctrl+C ends it, then hands
// it to configWriter. When the form can't start (no terminal, an unknown
// TERM, a failing terminal set-up), or ends because the terminal went away,
// it says so in one line on standard error and ends the process with exit
// status 1, saving nothing.
void loadForm();

// Checks the form's four texts and saves them as a new profile in the hosts
// directory. Returns after a successful save; a refusal or failure prints its
// message, logs its record and ends the process.
void configWriter(tui::Form& form);

// What saving a profile came to.
struct SaveOutcome {
  enum Kind {
    kSaved,         // the profile file was written completely
    kBlank,         // one of the four values is empty; nothing was touched
    kDuplicate,     // the path exists or its status can't be read; left untouched
    kCreateFailed,  // the file couldn't be made (message: the fatal line's text)
    kWriteFailed,   // writing failed; the incomplete file was removed again
    kNotDurable,    // the file is complete and stays, but the hosts directory
                    // couldn't be flushed to disk, so a crash may still lose it
  };
  Kind kind = kSaved;
  std::string message;  // the fatal line's text for the three failures
};

// Saves `details` as `directory` + "/" + Hostname: refuses an empty value
// (checked in the order host name, database name, user name, password), a
// path that exists or whose status can't be read, and a host name holding
// "/" or a NUL byte; otherwise creates the file exclusively with mode 0600,
// writes the whole profile text, flushes it to disk, closes it and flushes
// the hosts directory to disk. Prints, logs and exits nothing.
SaveOutcome saveProfile(const std::string& directory, const model::HostDetails& details);

}  // namespace cmd
