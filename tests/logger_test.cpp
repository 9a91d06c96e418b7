// The event log and the fatal endings, driven through tests/tools/log_request
// with the log settings taken from the environment.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/harness/process.h"
#include "tests/harness/pty.h"
#include "tests/harness/tempdir.h"

namespace {

const std::string kTool = std::string(VANTREL_TOOLS_DIR) + "/log_request";
const std::string kNotice = "Failed to log to file, using default stderr";
// The shrug as UTF-8 bytes, with the line feed that ends it on standard output.
const std::string kShrug = "\xc2\xaf\\_(\xe3\x83\x84)_/\xc2\xaf\n";
// The time item of a plain record, in any zone.
const std::string kTime = R"(time="\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d)\")";

// Runs the tool with its streams captured, not on a terminal. The arguments are a type word, a
// message and key=value fields, or one of the --fatal switches with a message.
harness::RunResult logRequest(const std::vector<std::string>& args, harness::EnvChanges env) {
  std::vector<std::string> argv{kTool};
  argv.insert(argv.end(), args.begin(), args.end());
  harness::RunOptions options;
  options.env = std::move(env);
  return harness::Run(argv, options);
}

// The zone is fixed to UTC0 unless a test asks for another, so the machine's own setting has no
// say in the time stamps.
harness::EnvChanges logEnv(const std::string& dir, const std::string& tz = "UTC0") {
  return {{"LOGSDIRECTORY", dir}, {"LOGFILE", "log"}, {"TZ", tz}};
}

// regex_match must cover the whole text, so a stray extra line before or after the expected
// records fails the check.
bool matches(const std::string& text, const std::string& pattern) {
  return std::regex_match(text, std::regex(pattern));
}

// The mask can be read only by setting it, so it is set to 0 and put back at once; a file made in
// between would get the wrong mode.
mode_t currentUmask() {
  mode_t m = ::umask(0);
  ::umask(m);
  return m;
}

// Seconds since the epoch of a "YYYY-MM-DDTHH:MM:SS<zone>" text.
long long epochOf(const std::string& stamp) {
  // The first 19 characters are read as if they were UTC, then the zone's offset is taken off. For
  // 2024-01-02T10:00:00+01:00 the offset is 3600, which gives 09:00 UTC. For -05:30 the sign is -1
  // and the offset 19800, so 19800 seconds are added.
  std::tm tm{};
  strptime(stamp.substr(0, 19).c_str(), "%Y-%m-%dT%H:%M:%S", &tm);
  // timegm ignores the TZ of the test process, which mktime would apply a second time.
  long long local = static_cast<long long>(timegm(&tm));
  std::string zone = stamp.substr(19);
  if (zone == "Z") return local;
  int sign = zone[0] == '-' ? -1 : 1;
  int offset = std::stoi(zone.substr(1, 2)) * 3600 + std::stoi(zone.substr(4, 2)) * 60;
  return local - static_cast<long long>(sign) * offset;
}

TEST(EventLog, RecordIsAppendedInPlainLayoutWithLocalTimeAndZone) {
  struct Case {
    std::string tz, zone;
  };
  // POSIX zone strings count westward, so XXX-1 lies one hour east of UTC and is written +01:00,
  // while YYY+5:30 is written -05:30.
  const Case cases[] = {{"UTC0", "Z"}, {"XXX-1", "+01:00"}, {"YYY+5:30", "-05:30"}};
  for (const Case& c : cases) {
    harness::TempDir dir;
    long long before = std::time(nullptr);
    auto r =
        logRequest({"warn", "zero length input value not allowed", "add config=empty form"}, logEnv(dir.path(), c.tz));
    long long after = std::time(nullptr);
    EXPECT_EQ(r.status, 0) << c.tz;
    EXPECT_EQ(r.out, "") << c.tz;
    EXPECT_EQ(r.err, "") << c.tz;
    std::string line = harness::ReadFile(dir / "log");
    std::smatch m;
    // The match results point into `line`, which has to outlive them; a temporary string would not
    // do.
    ASSERT_TRUE(std::regex_match(line, m,
                                 std::regex(R"re(time="([^"]+)" level=warning msg="zero length )re"
                                            R"re(input value not allowed" add config="empty form"\n)re")))
        << c.tz << ": " << line;
    std::string stamp = m[1];
    EXPECT_EQ(stamp.substr(19), c.zone) << c.tz << ": " << stamp;
    long long at = epochOf(stamp);
    EXPECT_GE(at, before - 1) << stamp;
    EXPECT_LE(at, after + 1) << stamp;
    // A new log gets mode 0666 less the umask, for example 0644 under a mask of 022.
    EXPECT_EQ(harness::ModeOf(dir / "log"), static_cast<int>(0666 & ~currentUmask()));
  }
}

TEST(EventLog, TypeWordSelectsLevel) {
  struct Case {
    std::string type, level;
  };
  // The type word and the level written differ for one of them: warn gives level=warning.
  const Case cases[] = {{"info", "info"}, {"warn", "warning"}, {"error", "error"}};
  for (const Case& c : cases) {
    harness::TempDir dir;
    auto r = logRequest({c.type, "created", "file=db1"}, logEnv(dir.path()));
    EXPECT_EQ(r.out, "") << c.type;
    EXPECT_TRUE(matches(harness::ReadFile(dir / "log"), kTime + " level=" + c.level + " msg=created file=db1\n"))
        << c.type;
  }
}

TEST(EventLog, UnknownTypeShrugsCreatesTheFileAndWritesNoRecord) {
  // The words are matched exactly, case included. "warning" and "fatal" are level names in the
  // records, yet they aren't accepted as types.
  for (std::string type : {"Info", "WARN", "", "debug", "fatal", "warning"}) {
    harness::TempDir dir;
    auto r = logRequest({type, "detail", "k=v"}, logEnv(dir.path()));
    EXPECT_EQ(r.status, 0) << "type: " << type;
    EXPECT_EQ(r.out, kShrug) << "type: " << type;
    EXPECT_EQ(r.err, "") << "type: " << type;
    ASSERT_TRUE(harness::Exists(dir / "log")) << "type: " << type;
    EXPECT_EQ(harness::ReadFile(dir / "log"), "") << "type: " << type;
  }
}

TEST(EventLog, ExistingLogIsOnlyAppendedTo) {
  harness::TempDir dir;
  // With no line feed at its end, the first new record joins the old last line. The expected text
  // below shows that nothing is inserted to part them.
  const std::string old = "earlier line\nno line feed at the end";
  harness::WriteFile(dir / "log", old, 0600);
  auto env = logEnv(dir.path());
  logRequest({"info", "first", "a=1"}, env);
  // An empty message leaves the msg item out of the record altogether. The request after this one
  // has an unknown type and adds nothing.
  logRequest({"error", "", "b=2"}, env);
  logRequest({"nonsense", "dropped"}, env);
  EXPECT_TRUE(matches(harness::ReadFile(dir / "log"),
                      old + kTime + " level=info msg=first a=1\n" + kTime + " level=error b=2\n"));
  EXPECT_EQ(harness::ModeOf(dir / "log"), 0600);
}

TEST(EventLog, LogLevelSettingNeverDropsTheProgramsRecords) {
  for (std::string level : {"debug", "DEBUG", "info", "error", ""}) {
    harness::TempDir dir;
    auto env = logEnv(dir.path());
    // Even "error" must not drop the info record.
    env["LOGLEVEL"] = level;
    logRequest({"info", "kept"}, env);
    EXPECT_TRUE(matches(harness::ReadFile(dir / "log"), kTime + " level=info msg=kept\n")) << "LOGLEVEL=" << level;
  }
}

TEST(EventLog, UnopenableLogFileFallsBackToStandardError) {
  harness::TempDir dir;
  // Three ways for the open to fail: the directory is missing, a directory stands where the log
  // file should be, and a plain file stands where the directory should be.
  harness::MakeDirs(dir / "isdir/log");
  harness::WriteFile(dir / "file", "");
  struct Case {
    std::string logs, reason;
  };
  const Case cases[] = {
      {dir / "missing", "no such file or directory"},
      {dir / "isdir", "is a directory"},
      {dir / "file", "not a directory"},
  };
  for (const Case& c : cases) {
    auto r = logRequest({"error", "unable to access directory", "filepath=/home/u/hosts"}, logEnv(c.logs));
    EXPECT_EQ(r.status, 0) << c.logs;
    // The reason for the failed open goes to standard output, while the notice and then the record
    // itself go to standard error. The request still ends with 0.
    EXPECT_EQ(r.out, "open " + c.logs + "/log: " + c.reason + "\n");
    EXPECT_TRUE(matches(r.err, kTime + " level=info msg=\"" + kNotice + "\"\n" + kTime +
                                   " level=error msg=\"unable to access directory\" "
                                   "filepath=/home/u/hosts\n"))
        << r.err;
  }
  // The failed open must not create the missing directory on the way.
  EXPECT_FALSE(harness::Exists(dir / "missing"));
}

TEST(EventLog, FallbackWithUnknownTypeShowsOpenErrorNoticeAndShrug) {
  harness::TempDir dir;
  auto r = logRequest({"WARN", "x"}, logEnv(dir / "missing"));
  EXPECT_EQ(r.out, "open " + dir.path() + "/missing/log: no such file or directory\n" + kShrug);
  EXPECT_TRUE(matches(r.err, kTime + " level=info msg=\"" + kNotice + "\"\n")) << r.err;
}

TEST(EventLog, FallbackOnTerminalUsesColouredLayout) {
  harness::TempDir dir;
  harness::PtyOptions options;
  options.env = logEnv(dir / "missing");
  // Sending standard output to a file leaves standard error alone on the terminal, so p.Output()
  // holds nothing but the records. The terminal turns their line feeds into \r\n.
  options.stdoutTty = false;
  options.stdoutFile = dir / "out";
  harness::PtyProcess p({kTool, "warn", "duplicate configuration file names not allowed", "duplicate file=db 1"},
                        options);
  ASSERT_EQ(p.Wait(), 0);
  // The notice has 43 characters: padded to 44, then one blank.
  EXPECT_TRUE(matches(p.Output(), "\x1b\\[36mINFO\x1b\\[0m\\[\\d{4}\\] " + kNotice +
                                      "  \r\n"
                                      "\x1b\\[33mWARN\x1b\\[0m\\[\\d{4}\\] duplicate configuration file names not "
                                      "allowed  \x1b\\[33mduplicate file\x1b\\[0m=\"db 1\"\r\n"))
      << ::testing::PrintToString(p.Output());
  EXPECT_EQ(harness::ReadFile(dir / "out"), "open " + dir.path() + "/missing/log: no such file or directory\n");
}

TEST(EventLog, FallbackToRedirectedStandardErrorUsesPlainLayout) {
  harness::TempDir dir;
  harness::PtyOptions options;
  options.env = logEnv(dir / "missing");
  // Standard output stays on the terminal here, so it is standard error that decides the layout.
  options.stderrTty = false;
  options.stderrFile = dir / "err";
  harness::PtyProcess p({kTool, "info", "got this far", "init=ran"}, options);
  ASSERT_EQ(p.Wait(), 0);
  EXPECT_TRUE(matches(harness::ReadFile(dir / "err"), kTime + " level=info msg=\"" + kNotice + "\"\n" + kTime +
                                                          " level=info msg=\"got this far\" init=ran\n"));
}

TEST(EventLog, FailedWriteIsReportedOnStandardError) {
  // /dev/full can be opened, but a write to it fails with "no space left on device". This reaches
  // the failed write without the fallback for a failed open.
  auto r = logRequest({"info", "lost"}, {{"LOGSDIRECTORY", "/dev"}, {"LOGFILE", "full"}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Failed to write to log, write /dev/full: no space left on device\n");
}

TEST(FatalLine, DateTimeAndMessageOnStandardErrorAfterPendingOutput) {
  long long before = std::time(nullptr);
  auto r = logRequest({"--fatal", "unable to create file: /x/y"}, {{"TZ", "XXX-1"}});
  long long after = std::time(nullptr);
  EXPECT_EQ(r.status, 1);
  // The tool leaves this text unflushed, without a line feed, before the fatal ending; finding it
  // whole shows that the ending flushes standard output.
  EXPECT_EQ(r.out, "pending output");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(r.err, m,
                               std::regex(R"re((\d{4})/(\d\d)/(\d\d) (\d\d):(\d\d):(\d\d) )re"
                                          R"re(unable to create file: /x/y\n)re")))
      << r.err;
  // The date and time are local: one hour east of UTC here.
  std::string stamp = m[1].str() + "-" + m[2].str() + "-" + m[3].str() + "T" + m[4].str() + ":" + m[5].str() + ":" +
                      m[6].str() + "+01:00";
  long long at = epochOf(stamp);
  EXPECT_GE(at, before) << stamp;
  EXPECT_LE(at, after) << stamp;
}

TEST(FatalRecord, OneFatalRecordOnStandardErrorInEitherLayout) {
  const std::string message = "database.new: Cannot establish connection to db1: no driver";
  auto r = logRequest({"--fatal-record", message}, {});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "pending output");
  EXPECT_TRUE(matches(r.err, kTime + " level=fatal msg=\"" + message + "\"\n")) << r.err;

  // On the terminal both streams arrive as one, so this half also checks the order: pending output
  // first, then the record. The message is longer than 44 characters, so it gets no padding, just
  // the one blank after it.
  harness::PtyOptions options;
  harness::PtyProcess p({kTool, "--fatal-record", message}, options);
  ASSERT_EQ(p.Wait(), 1);
  EXPECT_TRUE(matches(p.Output(), "pending output\x1b\\[31mFATA\x1b\\[0m\\[\\d{4}\\] " + message + " \r\n"))
      << ::testing::PrintToString(p.Output());
}

// A record meets a log file with 25 bytes of room left, on a full disk (a
// small tmpfs in a mount namespace of its own) or under a file size limit:
// the write fails part-way, and the part written is taken back, so the file
// ends with the line feed of its last whole record and the next record starts
// a line of its own.
TEST(EventLog, ARecordThatDoesNotFitLeavesNoPartBehind) {
  harness::TempDir dir;
  harness::MakeDirs(dir / "logs");
  const std::string record = "got this far";
  std::string old;
  while (old.size() < 4071) old += "earlier record\n";
  // The loop stops at 272 lines of 15 bytes, 4080 in all, so the first 9 bytes are cut off. The
  // 4071 left are 25 short of a 4096-byte page, and the record needs more than that.
  old = old.substr(old.size() - 4071);
  old.back() = '\n';
  harness::WriteFile(dir / "old", old);
  const std::string path = dir / "logs/log";

  struct Case {
    std::string what;
    std::vector<std::string> wrapper;  // runs the tool given after it
    std::string reason;
    std::string after;  // where the log is found afterwards
  };
  // The tmpfs holds 3 pages: one filler file of 2 pages, and the log.
  const std::string onFullDisk =
      "mount -t tmpfs -o size=12k tmpfs \"$LOGSDIRECTORY\" || exit 99\n"
      "head -c 8192 /dev/zero > \"$LOGSDIRECTORY/filler\"\n"
      "cp \"$OLD\" \"$LOGSDIRECTORY/log\"\n"
      "\"$0\" \"$@\"\n"
      "status=$?\n"
      "cp \"$LOGSDIRECTORY/log\" \"$OLD.after\"\n"
      "exit $status\n";
  // The file size limit is 4071 + 25 = 4096 bytes. Going past such a limit raises SIGXFSZ, which
  // ends a process by default, so status 0 below also shows that the tool survives it.
  const std::vector<Case> cases = {
      {"size limit", {"prlimit", "--fsize=" + std::to_string(old.size() + 25)}, "file too large", path},
      {"full disk", {"unshare", "-rm", "sh", "-c", onFullDisk}, "no space left on device", dir / "old.after"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Mounting needs user and mount namespaces, which a system may forbid, so a trial mount comes
    // first. The skip leaves the whole test, which is why the size limit case stands before this
    // one.
    if (c.what == "full disk" &&
        harness::Run({"unshare", "-rm", "sh", "-c", "mount -t tmpfs tmpfs \"$0\"", dir / "logs"}).status != 0) {
      GTEST_SKIP() << "no tmpfs can be mounted in a namespace of its own here";
    }
    harness::WriteFile(path, old);
    std::vector<std::string> argv = c.wrapper;
    // After sh -c and its script, the first word becomes $0 and the others "$@", so the script's
    // line runs the tool with its arguments. prlimit just runs the words that follow it.
    argv.insert(argv.end(), {kTool, "info", record, "init=ran"});
    harness::RunOptions options;
    options.env = logEnv(dir / "logs");
    options.env["OLD"] = dir / "old";
    auto r = harness::Run(argv, options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Failed to write to log, write " + path + ": " + c.reason + "\n");
    // Compared with == inside EXPECT_TRUE so that a failure prints the end of the log and not two
    // texts of 4 kB.
    EXPECT_TRUE(harness::ReadFile(c.after) == old)
        << "the log ends in: " << ::testing::PrintToString(harness::ReadFile(c.after).substr(old.size() - 15));
  }
}

// A named pipe in place of the log file is a log that can't be opened, at
// once: with no reader it would block the open, and with one the record
// would go to whoever reads it (or block once the pipe is full).
TEST(EventLog, ANamedPipeAsTheLogFileFallsBackToStandardError) {
  struct Case {
    bool reader;
    std::string reason;
  };
  const Case cases[] = {{false, "no such device or address"}, {true, "is a named pipe"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reader ? "with a reader" : "without a reader");
    harness::TempDir dir;
    ASSERT_EQ(mkfifo((dir / "log").c_str(), 0644), 0);
    // Opened without blocking, since a plain open for reading would wait until a writer comes.
    int reader = c.reader ? open((dir / "log").c_str(), O_RDONLY | O_NONBLOCK) : -1;
    ASSERT_EQ(reader >= 0, c.reader);
    harness::RunOptions options;
    options.env = logEnv(dir.path());
    // A tool that blocks on the pipe is stopped after five seconds and shows up as timedOut
    // instead of holding up the test.
    options.timeoutSeconds = 5;
    auto r = harness::Run({kTool, "info", "got this far", "init=ran"}, options);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "open " + dir.path() + "/log: " + c.reason + "\n");
    EXPECT_TRUE(matches(
        r.err, kTime + " level=info msg=\"" + kNotice + "\"\n" + kTime + " level=info msg=\"got this far\" init=ran\n"))
        << r.err;
    if (reader >= 0) {
      char buf[256];
      // With no writer left, read gives 0 on an empty pipe; a positive count would mean that
      // record bytes got in.
      EXPECT_LE(read(reader, buf, sizeof buf), 0) << "the record went into the pipe";
      close(reader);
    }
  }
}

}  // namespace
