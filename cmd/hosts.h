// Listing the hosts directory: each entry is the file of one host profile.
#pragma once

#include <string>
#include <vector>

namespace cmd {

// The entry names of the directory named by the setting hostsDirectory, in
// the order the system gives them, without "." and "..", neither sorted nor
// filtered. Returns only on success: when the directory can't be opened it
// logs an error record and ends the process with exit status 0; when its
// entries can't be read it writes the fatal line and ends with exit status 1.
std::vector<std::string> readHosts();

}  // namespace cmd
