// The settings initialisation that runs before every command's action.
#pragma once

namespace cmd {

// Makes sure the directory tree exists, registers the settings and their
// defaults, writes the default settings file when missing and reads the
// settings file. May end the process with exit status 1.
void initConfig();

}  // namespace cmd
