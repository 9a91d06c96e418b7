// A program run inside tmux on a private server.
#include "tests/harness/tmux.h"

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "tests/harness/shell_quote.h"

namespace harness {

namespace {

std::string trimNewline(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

}  // namespace

Tmux::Tmux(const std::string& command, const TmuxOptions& options) {
  socket_ = dir_ / "sock";
  // The wrapper records the terminal modes around the command and its exit
  // status, then keeps the pane (and its last screen) alive.
  std::string script;
  script += "stty -g > " + ShellQuote(dir_ / "stty.before") + "; ";
  script += "echo $$ > " + ShellQuote(dir_ / "shell.pid") + "; ";
  // The command runs in a subshell, so that an "exit" in it ends only the command.
  script += "(\n" + command + "\n)\n";
  script += "st=$?; stty -g > " + ShellQuote(dir_ / "stty.after") + "; ";
  script += "echo $st > " + ShellQuote(dir_ / "status.tmp") + "; ";
  script += "mv " + ShellQuote(dir_ / "status.tmp") + " " + ShellQuote(dir_ / "status") + "; ";
  script += "exec sleep 100000\n";
  WriteFile(dir_ / "run.sh", script, 0755);

  // env takes its -u options before the assignments.
  std::string unsets, sets;
  for (const auto& [key, value] : options.env) {
    if (value) {
      sets += key + "=" + ShellQuote(*value) + " ";
    } else {
      unsets += "-u " + key + " ";
    }
  }
  std::string envPrefix = unsets + sets;
  std::string launch =
      "exec env " + envPrefix + "TERM=" + ShellQuote(options.term) + " sh " + ShellQuote(dir_ / "run.sh");
  if (!options.cwd.empty()) launch = "cd " + ShellQuote(options.cwd) + " && " + launch;

  // The private server gets no configuration file; only the settings a test
  // depends on are made here.
  tmux({"-f", "/dev/null", "new-session", "-d", "-x", std::to_string(options.cols), "-y", std::to_string(options.rows),
        "sh", "-c", launch});
  tmux({"set-option", "-g", "status", "off"});
  tmux({"set-option", "-g", "escape-time", "0"});
  tmux({"resize-window", "-x", std::to_string(options.cols), "-y", std::to_string(options.rows)});
  // Wait until the wrapper runs, so that keys don't arrive before the program.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!Exists(dir_ / "stty.before") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

Tmux::~Tmux() { tmux({"kill-server"}); }

std::string Tmux::tmux(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"tmux", "-S", socket_};
  argv.insert(argv.end(), args.begin(), args.end());
  RunOptions options;
  options.env["TERM"] = "xterm-256color";
  options.env["TMUX"] = std::nullopt;
  RunResult r = Run(argv, options);
  return r.out;
}

void Tmux::Keys(const std::vector<std::string>& keys) {
  for (const auto& key : keys) tmux({"send-keys", "-t", "0", key});
}

void Tmux::Type(const std::string& text) { tmux({"send-keys", "-t", "0", "-l", text}); }

std::string Tmux::Capture(bool escapes) {
  if (escapes) return tmux({"capture-pane", "-p", "-e", "-N", "-t", "0"});
  return tmux({"capture-pane", "-p", "-t", "0"});
}

bool Tmux::WaitFor(const std::string& text, double timeoutSeconds) {
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(timeoutSeconds * 1000));
  while (true) {
    if (Capture().find(text) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::optional<int> Tmux::WaitExit(double timeoutSeconds) {
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(timeoutSeconds * 1000));
  while (true) {
    if (Exists(dir_ / "status")) return std::stoi(ReadFile(dir_ / "status"));
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string Tmux::SttyBefore() { return trimNewline(ReadFileIfExists(dir_ / "stty.before")); }

std::string Tmux::SttyAfter() { return trimNewline(ReadFileIfExists(dir_ / "stty.after")); }

void Tmux::Resize(int cols, int rows) {
  tmux({"resize-window", "-t", "0", "-x", std::to_string(cols), "-y", std::to_string(rows)});
}

void Tmux::SetServerOption(const std::string& name, const std::string& value) {
  tmux({"set-option", "-s", name, value});
}

std::string Tmux::PasteBuffer() {
  // Saved to a file rather than shown, which would escape what doesn't print.
  const std::string file = dir_ / "buffer";
  std::remove(file.c_str());
  tmux({"save-buffer", file});
  return ReadFileIfExists(file);
}

std::optional<int> Tmux::ProgramPid() {
  std::string shell = trimNewline(ReadFileIfExists(dir_ / "shell.pid"));
  if (shell.empty()) return std::nullopt;
  // Follow the first child down to the leaf: the wrapper runs the command in a
  // subshell, which may or may not exec the program itself.
  std::string current = shell;
  std::optional<int> found;
  for (int depth = 0; depth < 8; ++depth) {
    RunResult r = Run({"pgrep", "-P", current});
    std::istringstream in(r.out);
    int pid;
    if (!(in >> pid)) break;
    found = pid;
    current = std::to_string(pid);
  }
  return found;
}

TmuxOptions InHome(const std::string& home, int cols, int rows) {
  TmuxOptions o;
  o.cols = cols;
  o.rows = rows;
  o.env["HOME"] = home;
  return o;
}

std::vector<std::string> Lines(const std::string& screen) {
  std::vector<std::string> out;
  std::istringstream in(screen);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

}  // namespace harness
