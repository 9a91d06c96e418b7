// Temporary directories and small file helpers for tests.
#pragma once

#include <sys/types.h>
#include <string>

namespace harness {

// A fresh directory under $TMPDIR (or /tmp), removed with everything inside it
// when the object goes away. Permission bits are restored before removal, so
// tests may make parts of it unreadable.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + relative
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

 private:
  std::string path_;
};

// The whole content of a file; fails the current test when it can't be read.
std::string ReadFile(const std::string& path);

// The same, or empty text when nothing exists at `path` (a file the program
// under test may not have written).
std::string ReadFileIfExists(const std::string& path);

// Writes (creating or truncating) a file with the given content and mode.
void WriteFile(const std::string& path, const std::string& content, mode_t mode = 0644);

// Creates a directory and its missing parents.
void MakeDirs(const std::string& path, mode_t mode = 0755);

bool Exists(const std::string& path);

// The permission bits of a path (st_mode & 07777); -1 when it doesn't exist.
int ModeOf(const std::string& path);

}  // namespace harness
