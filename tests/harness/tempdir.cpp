// Temporary directories and small file helpers for tests.
#include "tests/harness/tempdir.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace harness {

// Creates and removes a test's scratch directory and wraps the file calls tests make on paths.
// ReadFile, WriteFile and MakeDirs record a non-fatal failure when they can't open or create
// something, so the test goes on. Modes are set by chmod after creation, which the umask doesn't
// touch. ReadFileIfExists relies on Exists, which counts a dangling symlink as present.
TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/vantrel-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Make everything reachable again first, in case a test took permissions away.
  for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // The chmod comes before increment opens the directory to descend into it. is_directory
    // follows links, so without the second test a link's target outside the tree would be changed.
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      ::chmod(it->path().c_str(), 0700);
    }
  }
  ::chmod(path_.c_str(), 0700);
  fs::remove_all(path_, ec);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return "";
  }
  std::ostringstream s;
  // An empty file sets failbit on s, yet str() still gives empty text.
  s << in.rdbuf();
  return s.str();
}

std::string ReadFileIfExists(const std::string& path) { return Exists(path) ? ReadFile(path) : ""; }

void WriteFile(const std::string& path, const std::string& content, mode_t mode) {
  {
    // The inner block flushes and closes the stream before the mode is set.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
      ADD_FAILURE() << "cannot write " << path;
      return;
    }
    out << content;
  }
  ::chmod(path.c_str(), mode);
}

void MakeDirs(const std::string& path, mode_t mode) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) ADD_FAILURE() << "cannot create " << path << ": " << ec.message();
  ::chmod(path.c_str(), mode);
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

int ModeOf(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

}  // namespace harness
