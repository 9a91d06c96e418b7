// Tests of the home-directory lookup.
#include "lib/homedir/homedir.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace {

// Trimming comes before splitting, so output of nothing but white space ends up like empty output.
// A missing sixth field and an empty one both give "", so a caller can't tell them apart.
TEST(PasswdHome, TakesTheSixthFieldOfTheTrimmedEntry) {
  struct Case {
    const char* output;
    const char* home;
  };
  const Case cases[] = {
      {"root:x:0:0:root:/root:/bin/bash\n", "/root"},
      {"  u:x:1000:1000:A User,,,:/home/u:/bin/sh  \n\n", "/home/u"},
      {"u:x:1:1::/home/u", "/home/u"},            // exactly six fields
      {"u:x:1:1:g:/h:/bin/sh:extra:more", "/h"},  // the rest joins the seventh
      {"u:x:1:1:g::/bin/sh", ""},                 // an empty home field
      {"u:x:1:1:g", ""},                          // five fields
      {"", ""},
      {"   \n", ""},
      {"u:x:1:1:g:/home/with space:/bin/sh", "/home/with space"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(homedir::PasswdHome(c.output), c.home) << "getent output: \"" << c.output << "\"";
  }
}

// The lookup remembers its first success, so each case runs in a child.
TEST(HomeDir, HomeVariableWinsAndIsRemembered) {
  // The child reports through its exit code, because an expectation that failed inside it would
  // not reach the parent. The trailing slash must come back as given.
  EXPECT_EXIT(
      {
        setenv("HOME", "/first/home/", 1);
        auto a = homedir::Dir();
        setenv("HOME", "/second", 1);
        auto b = homedir::Dir();
        bool good = a.ok() && b.ok() && a.value() == "/first/home/" && b.value() == "/first/home/";
        std::_Exit(good ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(HomeDir, WithoutHomeAsksTheUserDatabase) {
  const passwd* pw = getpwuid(getuid());
  if (pw == nullptr || pw->pw_dir == nullptr || *pw->pw_dir == '\0') {
    GTEST_SKIP() << "the current user has no home in the user database";
  }
  // Copied at once, because getpwuid returns storage that a later call may overwrite.
  const std::string expected = pw->pw_dir;
  // An empty HOME must count as no HOME at all, so both cases expect the same directory from the
  // user database.
  for (const char* unset : {"unset", "empty"}) {
    EXPECT_EXIT(
        {
          if (std::string(unset) == "unset") {
            unsetenv("HOME");
          } else {
            setenv("HOME", "", 1);
          }
          auto home = homedir::Dir();
          std::_Exit(home.ok() && home.value() == expected ? 0 : 1);
        },
        testing::ExitedWithCode(0), "")
        << "HOME " << unset;
  }
}

TEST(HomeDir, FailureIsNotRemembered) {
  // Both lookups run in one child, since the second must succeed in the very process where the
  // first failed. The rfind call with position 0 tests only for a prefix, leaving the rest of the
  // message free.
  EXPECT_EXIT(
      {
        // With nothing on PATH neither getent nor sh can start.
        unsetenv("HOME");
        setenv("PATH", "/nonexistent", 1);
        auto failed = homedir::Dir();
        setenv("HOME", "/later", 1);
        auto later = homedir::Dir();
        bool good = !failed.ok() && failed.error().message().rfind("getent passwd ", 0) == 0 && later.ok() &&
                    later.value() == "/later";
        std::_Exit(good ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
