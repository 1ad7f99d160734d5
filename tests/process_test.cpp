// Programs on a terminal: run_child with the terminal inherited, driven
// through a pseudo-terminal as a person at the keyboard would.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "host/process/process.h"
#include "support/scratch.h"

namespace folio {
namespace {

namespace fs = std::filesystem;

struct Exchange {
  std::string wait_for;  // on the terminal, before sending
  std::string send;
  // When set, also wait until the terminal's foreground process group is
  // led by a program of this name.
  std::string foreground = "";
};

struct PtyResult {
  ExecError code = static_cast<ExecError>(0xFFFF);
  int exit_status = -2;
  int signal = -1;
  bool terminal_back = false;    // our process group has the terminal again
  bool sigint_restored = false;  // our own handling of SIGINT is as before
};

struct PtyRun {
  bool finished = false;
  std::string screen;  // everything the terminal showed
  PtyResult result;
};

// Reads what the terminal shows until `needle` is in `screen` or the
// deadline passes.
bool read_until(int master, std::string& screen, const std::string& needle,
                std::chrono::steady_clock::time_point deadline) {
  while (screen.find(needle) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[1024];
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) return false;
    screen.append(buf, static_cast<size_t>(n));
  }
  return true;
}

// The name of the program that leads the terminal's foreground group.
std::string foreground_program(int master) {
  const pid_t pgrp = tcgetpgrp(master);
  if (pgrp <= 0) return "";
  std::ifstream comm("/proc/" + std::to_string(pgrp) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

bool wait_for_foreground(int master, const std::string& name,
                         std::chrono::steady_clock::time_point deadline) {
  while (foreground_program(master) != name) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    usleep(1000);
  }
  return true;
}

// Runs the launch in a process of its own whose controlling terminal is a
// fresh pseudo-terminal, and plays the exchanges on it.
PtyRun run_on_pty(const ProgramLaunch& launch, const std::vector<Exchange>& talk) {
  PtyRun run;
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    ADD_FAILURE() << "no pseudo-terminal";
    return run;
  }
  const std::string slave = ptsname(master);
  int result_pipe[2];
  if (pipe(result_pipe) != 0) return run;
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    const int fd = open(slave.c_str(), O_RDWR);
    if (fd < 0) _exit(90);
    ioctl(fd, TIOCSCTTY, 0);
    dup2(fd, 0);
    dup2(fd, 1);
    dup2(fd, 2);
    if (fd > 2) close(fd);
    close(master);
    close(result_pipe[0]);
    ChildOutcome outcome;
    PtyResult r;
    r.code = run_child(launch, ChildStdio::kInherit, outcome);
    r.exit_status = outcome.exit_status;
    r.signal = outcome.signal;
    r.terminal_back = tcgetpgrp(0) == getpgrp();
    struct sigaction now {};
    sigaction(SIGINT, nullptr, &now);
    r.sigint_restored = now.sa_handler == SIG_DFL;
    if (write(result_pipe[1], &r, sizeof r) != sizeof r) _exit(91);
    _exit(0);
  }
  close(result_pipe[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (const Exchange& e : talk) {
    if (!read_until(master, run.screen, e.wait_for, deadline)) {
      ADD_FAILURE() << "never saw \"" << e.wait_for << "\" on:\n" << run.screen;
      break;
    }
    if (!e.foreground.empty() && !wait_for_foreground(master, e.foreground, deadline)) {
      ADD_FAILURE() << e.foreground << " never had the terminal";
      break;
    }
    if (write(master, e.send.data(), e.send.size()) < 0) break;
  }
  // Keep reading until the launch has reported.
  for (;;) {
    pollfd p[2] = {{result_pipe[0], POLLIN, 0}, {master, POLLIN, 0}};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || poll(p, 2, static_cast<int>(left.count())) <= 0) break;
    if (p[0].revents != 0) {
      run.finished = read(result_pipe[0], &run.result, sizeof run.result) == sizeof run.result;
      break;
    }
    char buf[1024];
    const ssize_t n = read(master, buf, sizeof buf);
    if (n > 0) run.screen.append(buf, static_cast<size_t>(n));
  }
  if (!run.finished) {
    ADD_FAILURE() << "the launch did not end; the terminal showed:\n" << run.screen;
    kill(pid, SIGKILL);
  }
  waitpid(pid, nullptr, 0);
  // What the terminal still holds; it reports an error once drained.
  for (;;) {
    pollfd p{master, POLLIN, 0};
    char buf[1024];
    if (poll(&p, 1, 200) <= 0) break;
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    run.screen.append(buf, static_cast<size_t>(n));
  }
  close(result_pipe[0]);
  close(master);
  return run;
}

class ProcessTest : public test::InScratchDir {
 protected:
  ProcessTest() : InScratchDir("process") {}
  void write_file(const std::string& name, const std::string& body) {
    std::ofstream(dir_ / name) << body;
    fs::permissions(dir_ / name, fs::perms::owner_all);
  }
  std::vector<std::string> base_env() const {
    return {"HOME=" + dir_.string(), "PATH=/usr/bin:/bin", "TERM=dumb"};
  }
};

constexpr uint8_t kEmptyTail[] = {0, '\r'};

// EXIT in any case leaves the shell, after the user's own start-up file,
// even when that file makes EXIT an alias of something else.
TEST_F(ProcessTest, InteractiveShellLeavesOnExit) {
  if (access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no bash";
  write_file(".bashrc", "echo BASHRC-READ; PS1='bash$ '; alias EXIT='echo trapped'\n");
  write_file(".shrc", "echo SHRC-READ; PS1='sh$ '; alias EXIT='echo trapped'\n");
  // A path with quotes in it is still the user's file.
  write_file("we\"ird's.shrc", "PS1='odd$ '; alias EXIT='echo trapped'\n");
  struct Case {
    const char* shell;
    std::vector<std::string> extra_env;
    const char* prompt;
    const char* typed;
    int status;
  };
  const Case cases[] = {
      {"/bin/bash", {}, "bash$ ", "EXIT", 0},
      {"/bin/bash", {}, "bash$ ", "Exit 4", 4},
      {"/bin/bash", {}, "bash$ ", "exit 5", 5},
      {"/bin/sh", {"ENV=$HOME/.shrc"}, "sh$ ", "EXIT", 0},
      {"/bin/sh", {"ENV=$HOME/.shrc"}, "sh$ ", "eXiT 6", 6},
      {"/bin/sh", {"ENV=$HOME/we\"ird's.shrc"}, "odd$ ", "EXIT 7", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.shell) + " " + c.typed);
    std::vector<std::string> vars = base_env();
    vars.insert(vars.end(), c.extra_env.begin(), c.extra_env.end());
    const std::vector<uint8_t> env = make_environment_block(vars);
    const ProgramLaunch launch{c.shell, kEmptyTail, 2, true, env};
    const PtyRun run = run_on_pty(launch, {{c.prompt, std::string(c.typed) + "\r"}});
    EXPECT_TRUE(run.finished);
    EXPECT_EQ(run.result.code, ExecError::kNone);
    EXPECT_EQ(run.result.exit_status, c.status);
    EXPECT_TRUE(run.result.terminal_back);
    EXPECT_TRUE(run.result.sigint_restored);
    EXPECT_EQ(run.screen.find("trapped"), std::string::npos) << run.screen;
  }
}

TEST_F(ProcessTest, ShellChildrenSeeTheUsersOwnEnv) {
  write_file(".shrc", "PS1='sh$ '\n");
  struct Case {
    std::vector<std::string> extra_env;
    std::string shown;
  };
  const Case cases[] = {
      {{"ENV=$HOME/.shrc"}, "env=[$HOME/.shrc]"},
      {{}, "env=[unset]"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> vars = base_env();
    vars.insert(vars.end(), c.extra_env.begin(), c.extra_env.end());
    vars.push_back("PS1=sh$ ");
    const std::vector<uint8_t> env = make_environment_block(vars);
    const ProgramLaunch launch{"/bin/sh", kEmptyTail, 2, true, env};
    const PtyRun run = run_on_pty(launch, {{"sh$ ", "sh -c 'echo \"env=[${ENV-unset}]\"'\r"},
                                           {c.shown, "EXIT\r"}});
    EXPECT_TRUE(run.finished) << c.shown;
    EXPECT_EQ(run.result.exit_status, 0) << c.shown;
  }
}

TEST_F(ProcessTest, CtrlCBelongsToTheProgram) {
  // Ctrl+C only once the program itself waits, as a shell between its
  // commands might keep the interrupt for later.
  write_file("long.sh", "#!/bin/sh\necho ready; exec sleep 30\n");
  const std::vector<uint8_t> env = make_environment_block(base_env());
  const ProgramLaunch launch{"long.sh", kEmptyTail, 0, false, env};
  const PtyRun run = run_on_pty(launch, {{"ready", "\x03", "sleep"}});
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.result.code, ExecError::kNone);
  EXPECT_EQ(run.result.signal, SIGINT);
  EXPECT_EQ(run.result.exit_status, -1);
  EXPECT_TRUE(run.result.terminal_back);
  EXPECT_TRUE(run.result.sigint_restored);
}

// Nobody could continue a viewer with no job control above it, so the
// program goes on at once and gets what is typed next.
TEST_F(ProcessTest, CtrlZWithoutJobControlLetsTheProgramGoOn) {
  write_file("ask.sh", "#!/bin/sh\necho ready; read x; echo \"got:$x\"\n");
  const std::vector<uint8_t> env = make_environment_block(base_env());
  const ProgramLaunch launch{"ask.sh", kEmptyTail, 0, false, env};
  const PtyRun run = run_on_pty(launch, {{"ready", "\x1a"}, {"", "hello\r"}});
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.result.exit_status, 0);
  EXPECT_NE(run.screen.find("got:hello"), std::string::npos) << run.screen;
  EXPECT_TRUE(run.result.terminal_back);
}

TEST_F(ProcessTest, StartFailuresGiveDosCodes) {
  write_file("script", "#!/bin/sh\nexit 0\n");
  fs::permissions(dir_ / "script", fs::perms::owner_read);
  write_file("badinterp", "#!/no/such/interpreter\n");
  const std::vector<uint8_t> env = make_environment_block(base_env());
  struct Case {
    const char* path;
    bool interpreter;
    ExecError code;
  };
  const Case cases[] = {
      {"missing", false, ExecError::kFileNotFound},
      {"script", false, ExecError::kAccessDenied},
      {"badinterp", false, ExecError::kBadFormat},  // there, but its interpreter is not
      {"/no/such/shell", true, ExecError::kFileNotFound},
  };
  for (const Case& c : cases) {
    const uint8_t tail[] = {1, 'x', '\r'};
    const ProgramLaunch launch{c.path, tail, 0, c.interpreter, env};
    ChildOutcome outcome;
    EXPECT_EQ(run_child(launch, ChildStdio::kCaptureNullInput, outcome), c.code) << c.path;
    EXPECT_EQ(outcome.exit_status, -1) << c.path;
  }
}

}  // namespace
}  // namespace folio
