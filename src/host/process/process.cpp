#include "host/process/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>

#include "host/process/command_tail.h"

extern char** environ;

namespace folio {
namespace {

// The descriptor on which an interactive shell finds its start-up text. One
// digit, because sh redirects no other.
constexpr int kRcFd = 9;
// Our own descriptors live at or above this, clear of 0-2 and kRcFd.
constexpr int kFirstPrivateFd = 10;
// Output kept from a captured program; the rest is read and dropped.
constexpr size_t kMaxOutput = 1 << 20;

// What kill() takes to reach the program that has the terminal (minus its
// process group when it leads one), or 0; and whether the terminal has
// hung up. Written by the handlers through pass_signal_to_program, and by
// note_hang_up.
volatile sig_atomic_t g_program = 0;
volatile sig_atomic_t g_hung_up = 0;

// The process groups of the last programs that had the terminal, where
// their leftover children live on.
constexpr size_t kGroupsKept = 16;
pid_t g_groups[kGroupsKept] = {};
size_t g_groups_made = 0;

std::string base_name(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string single_quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// In double quotes, parameters still expand; quotes and backslashes are
// the text's own.
std::string double_quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// EXIT in every mix of case but the shell's own `exit`, each as a function
// that leaves the shell. Aliases of those names would win, so they go first.
std::string exit_definitions() {
  std::vector<std::string> names;
  for (int mask = 1; mask < 16; ++mask) {
    std::string n = "exit";
    for (int i = 0; i < 4; ++i) {
      if (mask & (1 << i)) n[static_cast<size_t>(i)] = static_cast<char>(n[static_cast<size_t>(i)] - 32);
    }
    names.push_back(n);
  }
  std::string s = "unalias";
  for (const std::string& n : names) s += " " + n;
  s += " 2>/dev/null\n";
  for (const std::string& n : names) s += n + "() { exit \"$@\"; }\n";
  return s;
}

// What an interactive shell reads at start: the user's own start-up file,
// then EXIT. bash gets it as --rcfile, in place of ~/.bashrc; any other
// shell as ENV, whose value the user had is given back to its children.
std::string shell_rc(bool bash, const char* user_env) {
  std::string s = "exec " + std::to_string(kRcFd) + "<&-\n";
  if (bash) {
    s += "if [ -f ~/.bashrc ]; then . ~/.bashrc; fi\n";
  } else {
    if (user_env != nullptr) {
      s += "ENV=" + single_quoted(user_env) + "; export ENV\n";
      // The shell would have expanded its ENV's parameters itself: so in
      // double quotes, with the path's own quotes and backslashes escaped.
      s += "__folio_rc=" + double_quoted(user_env) + "\n";
      s += "if [ -r \"$__folio_rc\" ]; then . \"$__folio_rc\"; fi\n";
      s += "unset __folio_rc\n";
    } else {
      s += "unset ENV\n";
    }
  }
  return s + exit_definitions();
}

// Moves fd above the standard and start-up descriptors, close-on-exec.
int private_fd(int fd) {
  if (fd < 0 || fd >= kFirstPrivateFd) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, kFirstPrivateFd);
  close(fd);
  return moved;
}

bool private_pipe(int fds[2]) {
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  fds[0] = private_fd(fds[0]);
  fds[1] = private_fd(fds[1]);
  return fds[0] >= 0 && fds[1] >= 0;
}

void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

ExecError dos_code(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return ExecError::kFileNotFound;
    case ENOMEM:
    case EAGAIN:
      return ExecError::kNoMemory;
    case ENOEXEC:
      return ExecError::kBadFormat;
    default:
      return ExecError::kAccessDenied;
  }
}

// The signals whose handling the viewer changes while a program has the
// terminal.
constexpr int kTerminalSignals[] = {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU};

struct SavedSignals {
  struct sigaction actions[std::size(kTerminalSignals)];
};

void ignore_terminal_signals(SavedSignals& saved) {
  struct sigaction ign {};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  for (size_t i = 0; i < std::size(kTerminalSignals); ++i) {
    sigaction(kTerminalSignals[i], &ign, &saved.actions[i]);
  }
}

void restore_signals(const SavedSignals& saved) {
  for (size_t i = 0; i < std::size(kTerminalSignals); ++i) {
    sigaction(kTerminalSignals[i], &saved.actions[i], nullptr);
  }
}

// The program stopped (Ctrl+Z): the whole viewer stops with it, so the
// shell that started us gets the terminal; when continued, the program
// gets it back and goes on. In an orphaned process group (nobody could
// continue us) the system drops the stop and the program just goes on.
//
// The program's terminal modes are kept across the stop, as the shell sets
// its own meanwhile. Continued in the background (bg), we go on without
// the terminal, and so does the program until it is brought back.
void stop_with_child(pid_t child, int tty) {
  struct termios modes;
  bool have_modes = false;
  if (tty >= 0 && tcgetpgrp(tty) == child) {
    have_modes = tcgetattr(tty, &modes) == 0;
    tcsetpgrp(tty, getpgrp());
  }
  struct sigaction dfl {}, old {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(SIGTSTP, &dfl, &old);
  kill(getpid(), SIGTSTP);
  sigaction(SIGTSTP, &old, nullptr);
  if (tty >= 0 && tcgetpgrp(tty) == getpgrp()) {
    if (have_modes) tcsetattr(tty, TCSADRAIN, &modes);
    tcsetpgrp(tty, child);
  }
  kill(tty >= 0 ? -child : child, SIGCONT);
}

// The terminal on standard input when we own its foreground, else -1.
int foreground_tty() {
  if (!isatty(STDIN_FILENO)) return -1;
  return tcgetpgrp(STDIN_FILENO) == getpgrp() ? STDIN_FILENO : -1;
}

// Between fork and exec: async-signal-safe calls only. Writes errno to
// err_fd and exits when the program cannot start.
[[noreturn]] void exec_in_child(const char* path, char* const* argv, char* const* envp, int tty,
                                int null_in, int out, int rc, int err_fd) {
  if (tty >= 0) {
    // SIGTTOU is still ignored as in the parent, so this works from the
    // background.
    setpgid(0, 0);
    tcsetpgrp(tty, getpgrp());
  }
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (null_in >= 0) dup2(null_in, STDIN_FILENO);
  if (out >= 0) {
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
  }
  if (rc >= 0) dup2(rc, kRcFd);
  execve(path, argv, envp);
  const int e = errno;
  ssize_t ignored = write(err_fd, &e, sizeof e);
  (void)ignored;
  _exit(127);
}

// Drops an incomplete UTF-8 character at the end of `s`, which the cap on
// captured output may have cut, so that the rest still reads as UTF-8.
void trim_cut_character(std::string& s) {
  size_t lead = s.size();
  while (lead > 0 && s.size() - lead < 4 && (static_cast<uint8_t>(s[lead - 1]) & 0xC0) == 0x80) --lead;
  if (lead == 0) return;
  const auto b = static_cast<uint8_t>(s[lead - 1]);
  const size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
  if (length > 1 && s.size() - (lead - 1) < length) s.resize(lead - 1);
}

// Reads the captured output while watching for the program's own end, so
// that output which never pauses (a leftover `yes &`) cannot hide it. Once
// it has ended, all it wrote is in the pipe, at most the pipe's capacity:
// that much more is read, and the capture stops. Its leftover children
// lose their output: our end of the pipe closes, so their next write fails
// (SIGPIPE ends those that do not handle it); they are not killed.
void capture_output(pid_t pid, int fd, std::string& output, int& status) {
  bool exited = false;
  bool cut = false;
  size_t left = 0;  // bytes still to read once the program has ended
  char buf[4096];
  for (;;) {
    if (!exited && waitpid(pid, &status, WNOHANG) == pid) {
      exited = true;
      const int capacity = fcntl(fd, F_GETPIPE_SZ);
      left = capacity > 0 ? static_cast<size_t>(capacity) : size_t{65536};
    }
    pollfd p{fd, POLLIN, 0};
    const int r = poll(&p, 1, exited ? 0 : 50);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || (r == 0 && exited)) break;
    if (r == 0) continue;
    const ssize_t n = read(fd, buf, exited ? std::min(sizeof buf, left) : sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    const auto got = static_cast<size_t>(n);
    const size_t kept = std::min(got, kMaxOutput - output.size());
    output.append(buf, kept);
    cut = cut || kept < got;
    if (exited && (left -= got) == 0) break;
  }
  if (cut) trim_cut_character(output);
  if (!exited) {
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

}  // namespace

void note_hang_up() { g_hung_up = 1; }

bool hung_up() { return g_hung_up != 0; }

void pass_signal_to_program(int sig) {
  if (sig == SIGHUP) g_hung_up = 1;
  const pid_t target = g_program;
  if (target == 0) return;
  kill(target, sig);
  kill(target, SIGCONT);
}

void hang_up_leftover_children() {
  // Only groups that a process of our session is still in: a group id
  // comes back into use only once all of the group has gone.
  const pid_t session = getsid(0);
  bool live[kGroupsKept] = {};
  const size_t kept = std::min(g_groups_made, kGroupsKept);
  if (DIR* d = opendir("/proc")) {
    while (const dirent* e = readdir(d)) {
      if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
      std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
      std::string line;
      std::getline(stat, line);
      const size_t close = line.rfind(')');
      if (close == std::string::npos) continue;
      char state = 0;
      long parent = 0, group = 0, sid = 0;
      if (std::sscanf(line.c_str() + close + 1, " %c %ld %ld %ld", &state, &parent, &group, &sid) != 4) continue;
      if (sid != session || state == 'Z') continue;
      for (size_t i = 0; i < kept; ++i) live[i] = live[i] || g_groups[i] == group;
    }
    closedir(d);
  }
  for (size_t i = 0; i < kept; ++i) {
    if (!live[i]) continue;
    kill(-g_groups[i], SIGHUP);
    kill(-g_groups[i], SIGCONT);
  }
}

std::vector<uint8_t> make_environment_block(const std::vector<std::string>& vars) {
  std::vector<uint8_t> block;
  for (const std::string& v : vars) {
    block.insert(block.end(), v.begin(), v.end());
    block.push_back(0);
  }
  block.push_back(0);
  return block;
}

std::vector<uint8_t> process_environment_block() {
  std::vector<std::string> vars;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) vars.emplace_back(*e);
  return make_environment_block(vars);
}

const char* system_interpreter() { return access("/bin/sh", X_OK) == 0 ? "/bin/sh" : nullptr; }

namespace {

// What to run: the file, its arguments and environment, and for an
// interactive shell the start-up text it reads from kRcFd.
struct ChildCommand {
  std::string path;
  std::vector<std::string> args;
  std::vector<std::string> env;
  std::optional<std::string> rc;
};

// The command a launch names; kFileNotFound when its program is not there.
ExecError child_command(const ProgramLaunch& launch, ChildCommand& cmd) {
  const std::string text = tail_text(launch.tail);
  const bool interactive = launch.interpreter && launch.tail[0] == 0;
  if (launch.interpreter) {
    cmd.path = launch.path;
    cmd.args.push_back(cmd.path);
  } else {
    const std::optional<std::string> found = resolve_program(program_file_name(launch.path));
    if (!found) return ExecError::kFileNotFound;
    cmd.path = *found;
    cmd.args.push_back(cmd.path);
    for (std::string& w : tail_words(text)) cmd.args.push_back(std::move(w));
  }

  // The environment block, with the shell's start-up file in place of the
  // user's ENV for an interactive shell other than bash.
  const bool bash = interactive && base_name(cmd.path) == "bash";
  const char* user_env = nullptr;
  for (size_t p = 0; p < launch.environment.size() && launch.environment[p] != 0;) {
    const auto* s = reinterpret_cast<const char*>(launch.environment.data() + p);
    const size_t n = strnlen(s, launch.environment.size() - p);
    std::string var(s, n);
    if (interactive && !bash && var.starts_with("ENV=")) {
      user_env = s + 4;
    } else {
      cmd.env.push_back(std::move(var));
    }
    p += n + 1;
  }
  if (interactive) {
    const std::string rc_path = "/dev/fd/" + std::to_string(kRcFd);
    if (bash) {
      cmd.args.insert(cmd.args.end(), {"--rcfile", rc_path, "-i"});
    } else {
      cmd.args.push_back("-i");
      cmd.env.push_back("ENV=" + rc_path);
    }
    cmd.rc = shell_rc(bash, user_env);
  } else if (launch.interpreter) {
    cmd.args.push_back("-c");
    cmd.args.push_back(interpreter_command(text));
  }
  return ExecError::kNone;
}

std::vector<char*> c_strings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// The descriptors a child is started with, all private and close-on-exec
// on our side; -1 where unused.
struct ChildPipes {
  int err[2] = {-1, -1};  // the exec's errno when it fails
  int out[2] = {-1, -1};  // captured output
  int rc_read = -1;       // the shell's start-up text
  int null_in = -1;

  ~ChildPipes() {
    close_fd(rc_read);
    close_fd(err[0]);
    close_fd(err[1]);
    close_fd(out[0]);
    close_fd(out[1]);
    close_fd(null_in);
  }
  // What only the child uses, once it has them.
  void close_child_ends() {
    close_fd(err[1]);
    close_fd(out[1]);
    close_fd(rc_read);
    close_fd(null_in);
  }
};

// Opens the pipes; false when the system has none to give.
bool open_child_pipes(const ChildCommand& cmd, ChildStdio stdio, ChildPipes& pipes) {
  if (cmd.rc) {
    // Small enough for the pipe to hold it all before the shell reads.
    int rc_pipe[2];
    if (!private_pipe(rc_pipe)) return false;
    const bool written =
        write(rc_pipe[1], cmd.rc->data(), cmd.rc->size()) == static_cast<ssize_t>(cmd.rc->size());
    close_fd(rc_pipe[1]);
    pipes.rc_read = rc_pipe[0];
    if (!written) return false;
  }
  if (!private_pipe(pipes.err)) return false;
  if (stdio == ChildStdio::kCaptureNullInput) {
    if (!private_pipe(pipes.out)) return false;
    pipes.null_in = private_fd(open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (pipes.null_in < 0) return false;
  }
  return true;
}

uint64_t monotonic_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

void on_child_signal(int) {}

// Waits for a program that has the terminal, stopping with it when it
// stops; false when it outlived a hang-up by kHangupGraceMs. SIGCHLD and
// the signals passed on are blocked but inside sigsuspend, so none can
// come between the test of the hang-up and the wait.
bool wait_on_terminal(pid_t pid, int tty, int& status) {
  struct sigaction chld {}, old_chld {};
  chld.sa_handler = on_child_signal;
  sigemptyset(&chld.sa_mask);
  sigaction(SIGCHLD, &chld, &old_chld);
  sigset_t block, old;
  sigemptyset(&block);
  for (int sig : {SIGCHLD, SIGHUP, SIGTERM}) sigaddset(&block, sig);
  sigprocmask(SIG_BLOCK, &block, &old);
  bool ended = false;
  uint64_t give_up = 0;
  for (;;) {
    const pid_t r = waitpid(pid, &status, WNOHANG | WUNTRACED);
    if (r == pid && WIFSTOPPED(status)) {
      stop_with_child(pid, tty);
      continue;
    }
    if (r == pid || (r < 0 && errno != EINTR)) {
      ended = r == pid;
      break;
    }
    if (g_hung_up) {
      const uint64_t now = monotonic_ms();
      if (give_up == 0) give_up = now + kHangupGraceMs;
      if (now >= give_up) break;
      const struct timespec tick = {0, 10 * 1000 * 1000};
      nanosleep(&tick, nullptr);
      continue;
    }
    sigsuspend(&old);
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  sigaction(SIGCHLD, &old_chld, nullptr);
  return ended;
}

// After the fork: the exec's outcome, then the program's end.
ExecError wait_for_child(pid_t pid, const ChildCommand& cmd, ChildStdio stdio, int tty,
                        ChildPipes& pipes, ChildOutcome& outcome) {
  if (tty >= 0) {
    // Also here, so the terminal is the program's whichever side runs first.
    setpgid(pid, pid);
    tcsetpgrp(tty, pid);
  }
  pipes.close_child_ends();
  int exec_errno = 0;
  ssize_t n;
  while ((n = read(pipes.err[0], &exec_errno, sizeof exec_errno)) < 0 && errno == EINTR) {
  }
  int status = 0;
  ExecError code = ExecError::kNone;
  bool ended = true;
  if (n == static_cast<ssize_t>(sizeof exec_errno)) {
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    code = dos_code(exec_errno);
    // The file is there: what is missing is the interpreter that its
    // first line names, and "not found" would blame the program.
    struct stat st;
    if (code == ExecError::kFileNotFound && stat(cmd.path.c_str(), &st) == 0) code = ExecError::kBadFormat;
  } else if (stdio == ChildStdio::kCaptureNullInput) {
    capture_output(pid, pipes.out[0], outcome.output, status);
  } else {
    g_program = tty >= 0 ? -pid : pid;
    if (tty >= 0) g_groups[g_groups_made++ % kGroupsKept] = pid;
    // A hang-up that came before the program was known.
    if (g_hung_up) pass_signal_to_program(SIGHUP);
    ended = wait_on_terminal(pid, tty, status);
    g_program = 0;
  }
  if (code == ExecError::kNone && ended) {
    if (WIFEXITED(status)) outcome.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  }
  if (tty >= 0) tcsetpgrp(tty, getpgrp());
  return code;
}

}  // namespace

ExecError run_child(const ProgramLaunch& launch, ChildStdio stdio, ChildOutcome& outcome) {
  outcome = ChildOutcome{};
  ChildCommand cmd;
  if (const ExecError code = child_command(launch, cmd); code != ExecError::kNone) return code;
  std::vector<char*> argv = c_strings(cmd.args);
  std::vector<char*> envp = c_strings(cmd.env);
  ChildPipes pipes;
  if (!open_child_pipes(cmd, stdio, pipes)) return ExecError::kNoMemory;

  const int tty = stdio == ChildStdio::kInherit ? foreground_tty() : -1;
  SavedSignals saved;
  if (stdio == ChildStdio::kInherit) ignore_terminal_signals(saved);
  const pid_t pid = fork();
  if (pid == 0) {
    exec_in_child(cmd.path.c_str(), argv.data(), envp.data(), tty, pipes.null_in, pipes.out[1],
                  pipes.rc_read, pipes.err[1]);
  }
  const ExecError code = pid < 0 ? dos_code(errno) : wait_for_child(pid, cmd, stdio, tty, pipes, outcome);
  if (stdio == ChildStdio::kInherit) restore_signals(saved);
  return code;
}

}  // namespace folio
