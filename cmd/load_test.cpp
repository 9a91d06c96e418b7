// Reading the chosen profile's file.
#include "cmd/load.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include <sys/stat.h>

#include "tests/harness/tempdir.h"

namespace cmd {
namespace {

TEST(ReadProfileFile, GivesTheContentOrNothingAndNeverWaits) {
  harness::TempDir tmp;
  const std::string& dir = tmp.path();
  std::string big(10000, 'x');
  std::ofstream(dir + "/file") << "{\n \"a\": 1\n}" << big;
  mkdir((dir + "/sub").c_str(), 0755);
  mkfifo((dir + "/pipe").c_str(), 0644);

  EXPECT_EQ(readProfileFile(dir + "/file"), "{\n \"a\": 1\n}" + big);
  EXPECT_EQ(readProfileFile(dir + "/missing"), "");
  EXPECT_EQ(readProfileFile(dir + "/sub"), "");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(readProfileFile(dir + "/pipe"), "");  // no writer: must not block
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

}  // namespace
}  // namespace cmd
