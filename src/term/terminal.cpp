#include "term/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cwchar>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "host/document/session.h"
#include "host/files/files.h"
#include "host/process/process.h"
#include "host/text/cp437_text.h"
#include "term/message_layout.h"
#include "term/row_diff.h"
#include "host/text/escape.h"
#include "viewer/viewer.h"

namespace folio {
namespace {

// --- Signals -----------------------------------------------------------------
// The handlers only set flags and wake the input wait through a pipe; the
// work happens in wait_for_input, where drawing is allowed.
volatile sig_atomic_t g_quit = 0;
volatile sig_atomic_t g_winch = 0;
volatile sig_atomic_t g_tstp = 0;
volatile sig_atomic_t g_cont = 0;
volatile sig_atomic_t g_child_running = 0;
int g_wake[2] = {-1, -1};

// What a crash writes to give the terminal back: no mouse reports, plain
// attributes, the cursor shown, the alternate screen left.
char g_restore[256];
size_t g_restore_len = 0;
struct termios g_shell_termios;
struct termios g_own_termios;  // ours, set again after a program or a stop
bool g_have_termios = false;
TerminalPlatform* g_active = nullptr;

void wake() {
  if (g_wake[1] >= 0) {
    const char c = 0;
    [[maybe_unused]] ssize_t r = write(g_wake[1], &c, 1);
  }
}

void on_quit_signal(int sig) {
  // A program that has the terminal ends with us; we end once it has.
  // It also notes the hang-up for the programs to come and for the end.
  if (sig == SIGHUP || sig == SIGTERM) pass_signal_to_program(sig);
  // While a program runs, Ctrl+C and Ctrl+\ belong to it.
  if (g_child_running && (sig == SIGINT || sig == SIGQUIT)) return;
  g_quit = 1;
  wake();
}

void on_winch(int) {
  g_winch = 1;
  wake();
}

void on_tstp(int) {
  if (g_child_running) {
    // The program stops with us; the terminal is already in its hands.
    kill(getpid(), SIGSTOP);
    return;
  }
  g_tstp = 1;
  wake();
}

void on_cont(int) {
  g_cont = 1;
  wake();
}

void on_fatal_signal(int sig) {
  // SA_RESETHAND has restored the default action; the signal is raised
  // again once the terminal is back, and ends the process as it would have.
  if (g_restore_len > 0) {
    [[maybe_unused]] ssize_t r = write(STDOUT_FILENO, g_restore, g_restore_len);
  }
  if (g_have_termios) tcsetattr(STDIN_FILENO, TCSANOW, &g_shell_termios);
  raise(sig);
}

// A mapped document's pages lost to a file cut under us read as zeros from
// now on, and the access is made again; any other SIGBUS is a crash.
void on_bus_error(int sig, siginfo_t* info, void*) {
  if (info != nullptr && info->si_code > 0 && recover_lost_pages(info->si_addr)) return;
  signal(sig, SIG_DFL);
  on_fatal_signal(sig);
}

void install(int sig, void (*handler)(int), int flags) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  sigaction(sig, &sa, nullptr);
}

void install_handlers() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) install(sig, on_quit_signal, 0);
  install(SIGWINCH, on_winch, SA_RESTART);
  install(SIGTSTP, on_tstp, SA_RESTART);
  install(SIGCONT, on_cont, SA_RESTART);
  // Every other signal whose default action ends the process: a crash,
  // a limit reached, or one that nobody here expects. One ignored when we
  // started stays ignored.
  constexpr int kFatal[] = {SIGSEGV, SIGFPE,  SIGILL,  SIGABRT, SIGTRAP, SIGSYS,    SIGXCPU, SIGXFSZ,
                            SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR, SIGSTKFLT};
  auto install_fatal = [](int sig) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) {
      install(sig, on_fatal_signal, SA_RESETHAND);
    }
  };
  for (int sig : kFatal) install_fatal(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) install_fatal(sig);
  // SIGBUS may be a mapped document's lost page (host/files).
  struct sigaction bus {};
  bus.sa_sigaction = on_bus_error;
  sigemptyset(&bus.sa_mask);
  bus.sa_flags = SA_SIGINFO;
  sigaction(SIGBUS, &bus, nullptr);
}

void append_restore(const char* s) {
  if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return;
  const size_t n = std::strlen(s);
  if (g_restore_len + n >= sizeof g_restore) return;
  std::memcpy(g_restore + g_restore_len, s, n);
  g_restore_len += n;
}

uint64_t now_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

// Mouse reporting: presses and releases (1000), motion with a button held
// (1002) and without (1003), SGR coordinates (1006).
constexpr char kMouseOn[] = "\033[?1000h\033[?1002h\033[?1003h\033[?1006h";
constexpr char kMouseOff[] = "\033[?1006l\033[?1003l\033[?1002l\033[?1000l";

// How often a watched source is looked at while the viewer waits; a change
// shows after two looks that find the file the same.
constexpr int kWatchPollMs = 150;
// Asks a larger window, in the viewer's language.
constexpr char kTooSmall[] = "Fenêtre trop petite : agrandissez-la à 80 colonnes sur 24 lignes.";

}  // namespace

TerminalPlatform::TerminalPlatform(const TerminalOptions& options) : options_(options) {
  if (!options.watch.empty()) watch_.emplace(options.watch);
}

TerminalPlatform::~TerminalPlatform() {
  stop();
  if (g_active == this) g_active = nullptr;
}

bool TerminalPlatform::start(std::string& error) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    error = "standard input and output must be a terminal (use 'folio play' without one)";
    return false;
  }
  std::setlocale(LC_ALL, "");
  utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  if (utf8_) {
    decoder_ = KeyDecoder(true);
  } else {
    // Typed characters come in the locale's character set, as shown ones go.
    std::array<char32_t, 128> high;
    for (size_t i = 0; i < high.size(); ++i) {
      const char byte = static_cast<char>(0x80 + i);
      wchar_t w = 0;
      std::mbstate_t state{};
      high[i] = std::mbrtowc(&w, &byte, 1, &state) == 1 ? static_cast<char32_t>(w) : static_cast<char32_t>(0x80 + i);
    }
    decoder_ = KeyDecoder(high);
  }
  if (tcgetattr(STDIN_FILENO, &g_shell_termios) == 0) g_have_termios = true;
  if (pipe2(g_wake, O_NONBLOCK | O_CLOEXEC) != 0) {
    error = std::string("cannot create a pipe: ") + std::strerror(errno);
    return false;
  }
  const char* term = std::getenv("TERM");
  if (!load_terminfo(STDOUT_FILENO)) {
    error = std::string("cannot drive this terminal (TERM=") + (term ? term : "") + ")";
    return false;
  }
  const bool want_colour = !options_.mono && std::getenv("NO_COLOR") == nullptr;
  const int colours = number_capability("colors");
  depth_ = ColourDepth::kMono;
  if (want_colour && colours >= 16) {
    depth_ = ColourDepth::k16;
  } else if (want_colour && colours >= 8) {
    depth_ = ColourDepth::k8;
  }
  can_blink_ = capability("blink") != nullptr;
  if (!output_.setup(depth_, can_blink_, utf8_)) {
    error = std::string("cannot drive this terminal (TERM=") + (term ? term : "") + "): it cannot place the cursor";
    return false;
  }
  xterm_modes_ = capability("kmous") != nullptr;
  mouse_ = !options_.no_mouse && xterm_modes_;

  install_handlers();
  g_active = this;
  std::atexit([] {
    if (g_active != nullptr) g_active->stop();
  });
  // Characters as typed, no echo, signals kept: Ctrl+C ends, Ctrl+Z suspends.
  // A read never waits (VMIN 0): the Ctrl+C that flushes the input between
  // poll and read would otherwise leave it waiting for good, the quit
  // signal already handled.
  g_own_termios = g_shell_termios;
  g_own_termios.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | IEXTEN));
  g_own_termios.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR | IXON | ISTRIP));
  g_own_termios.c_oflag &= static_cast<tcflag_t>(~OPOST);
  g_own_termios.c_cc[VMIN] = 0;
  g_own_termios.c_cc[VTIME] = 0;

  g_restore_len = 0;
  append_restore(kMouseOff);
  append_restore("\033[0m");
  append_restore(capability("cnorm"));
  append_restore(capability("rmcup"));

  take_terminal();
  return true;
}

void TerminalPlatform::stop() {
  if (!in_screen_) return;
  mouse_reporting(false);
  output_.leave();
  output_.flush(STDOUT_FILENO);
  in_screen_ = false;
  if (g_have_termios) tcsetattr(STDIN_FILENO, TCSANOW, &g_shell_termios);
}

void TerminalPlatform::take_terminal() {
  if (g_have_termios) tcsetattr(STDIN_FILENO, TCSANOW, &g_own_termios);
  in_screen_ = true;
  output_.enter();
  relayout(true);
  mouse_reporting(true);
  output_.flush(STDOUT_FILENO);
}

void TerminalPlatform::mouse_reporting(bool on) {
  if (!mouse_) return;
  output_.append(on ? kMouseOn : kMouseOff);
  buttons_.clear();
}

void TerminalPlatform::relayout(bool terminal_unknown) {
  struct winsize ws;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    const TermSize size = drawn_size(ws.ws_row, ws.ws_col);
    term_rows_ = size.rows;
    term_cols_ = size.cols;
  } else if (term_rows_ == 0) {
    // No size from the terminal: its entry's, else a VT100's.
    const int rows = number_capability("lines");
    const int cols = number_capability("cols");
    term_rows_ = rows > 0 ? rows : 24;
    term_cols_ = cols > 0 ? cols : 80;
  }
  output_.resize(term_rows_, term_cols_);
  // A terminal we do not know the state of is set up again: our screen,
  // modes, attributes, the cursor hidden.
  if (terminal_unknown) output_.reset();
  layout_ = compute_layout(term_rows_, term_cols_, first_row_);
  first_row_ = layout_.first_row;
  // A terminal that has just become 24 rows high shows what the reader
  // works on, as if the focus had just moved there.
  focus_followed_ = false;
  update_focus();
  shown_valid_ = false;
  full_repaint_ = true;
  draw();
}

void TerminalPlatform::update_focus() {
  if (focus_followed_ && focus_ == followed_) return;
  focus_followed_ = true;
  followed_ = focus_;
  if (focus_.top < 0) return;
  show_from(follow_focus(layout_, focus_.top, focus_.bottom > 24 ? 24 : focus_.bottom));
}

void TerminalPlatform::show_from(int first_row) {
  if (first_row == first_row_) return;
  layout_ = compute_layout(term_rows_, term_cols_, first_row);
  first_row_ = layout_.first_row;
  shown_valid_ = false;
}

void TerminalPlatform::present(const ScreenBuffer& screen, const ScreenView& view) {
  presented_ = screen;
  cursor_ = view.cursor;
  focus_ = view.focus;
  have_screen_ = true;
  if (!in_screen_) return;
  update_focus();
  draw();
}

TermCell TerminalPlatform::wanted(int term_row, int term_col) const {
  if (!have_screen_ || layout_.too_small || !shows_screen(layout_, term_row, term_col)) return kMarginCell;
  const uint16_t o = screen_offset(layout_.first_row + term_row - layout_.origin_row, term_col - layout_.origin_col);
  return TermCell{presented_.bytes[o], presented_.bytes[o + 1]};
}

void TerminalPlatform::draw_too_small() {
  output_.clear();
  if (!output_.clears_to_margin()) {
    for (int r = 0; r < term_rows_; ++r) output_.blanks(r, 0, term_cols_, kMarginCell.attr, kMarginCell);
  }
  std::string cp;
  utf8_to_cp437(kTooSmall, cp);
  for (const MessageLine& line : message_layout(cp, term_rows_, term_cols_)) {
    TermCell left = kMarginCell;
    for (size_t j = 0; j < line.text.size(); ++j) {
      const TermCell cell{static_cast<uint8_t>(line.text[j]), 0x07};
      output_.put(line.row, line.col + static_cast<int>(j), cell, left);
      left = cell;
    }
  }
  output_.rest_cursor(false, 0, 0);
  output_.flush(STDOUT_FILENO);
}

void TerminalPlatform::draw() {
  if (!in_screen_) return;
  if (layout_.too_small) {
    draw_too_small();
    shown_valid_ = false;
    full_repaint_ = true;
    return;
  }
  if (full_repaint_) {
    output_.clear();
    if (!output_.clears_to_margin()) {
      // The terminal cleared in its own colours: the margins are painted.
      for (int r = 0; r < term_rows_; ++r) {
        const bool screen_row = r >= layout_.origin_row && r < layout_.origin_row + layout_.rows;
        if (!screen_row) {
          output_.blanks(r, 0, term_cols_, kMarginCell.attr, kMarginCell);
          continue;
        }
        output_.blanks(r, 0, layout_.origin_col, kMarginCell.attr, kMarginCell);
        const int right = layout_.origin_col + kScreenCols;
        output_.blanks(r, right, term_cols_ - right, kMarginCell.attr, wanted(r, right - 1));
      }
    }
    full_repaint_ = false;
    shown_valid_ = false;
  }
  if (have_screen_) {
    for (int r = 0; r < layout_.rows; ++r) {
      const int row = layout_.first_row + r;
      const int term_row = layout_.origin_row + r;
      const uint8_t* now = &presented_.bytes[screen_offset(row, 0)];
      const uint8_t* was = shown_valid_ ? &shown_.bytes[screen_offset(row, 0)] : nullptr;
      for (const CellRun& run : row_changes(now, was)) {
        const int term_col = layout_.origin_col + run.col;
        output_.cells(term_row, term_col, now + 2 * run.col, run.count, wanted(term_row, term_col - 1));
      }
    }
    shown_ = presented_;
    shown_valid_ = true;
  }
  const int cr = cursor_.row - layout_.first_row;
  const bool visible = cursor_.visible && cr >= 0 && cr < layout_.rows && cursor_.col < kScreenCols;
  output_.rest_cursor(visible, layout_.origin_row + (visible ? cr : 0), layout_.origin_col + (visible ? cursor_.col : 0));
  output_.flush(STDOUT_FILENO);
}

void TerminalPlatform::bell() {
  if (!in_screen_) return;
  output_.ring();
  output_.flush(STDOUT_FILENO);
}

void TerminalPlatform::dispatch(const std::vector<InputEvent>& events) {
  for (const InputEvent& e : events) {
    // Keys typed while the window is too small wait, as in the BIOS's
    // buffer, until the screen can be seen; mouse events are lost, as those
    // that come while the viewer is busy.
    if (!e.is_mouse) {
      keys_.push_back(e.key);
      show_from(follow_key(layout_, e.key));
      continue;
    }
    if (!mouse_ || layout_.too_small) continue;
    const ScreenCell cell = screen_cell(layout_, e.mouse.row, e.mouse.col);
    const std::optional<uint16_t> state = buttons_.apply(e.mouse);
    // A press in the margin of a larger terminal is no press on the screen;
    // movements there keep the pointer on the screen's edge.
    const bool outside = !shows_screen(layout_, e.mouse.row, e.mouse.col);
    if (state && !(outside && !e.mouse.motion) &&
        mouse_event(*state, static_cast<uint16_t>(8 * cell.col), static_cast<uint16_t>(8 * cell.row))) {
      mouse_event_ = true;
    }
    show_from(e.mouse.wheel ? follow_wheel(layout_, e.mouse.button == 1) : follow_pointer(layout_, e.mouse.row));
  }
}

void TerminalPlatform::read_input(int timeout_ms) {
  struct pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {g_wake[0], POLLIN, 0}};
  if (const auto d = decoder_.deadline()) {
    const uint64_t now = now_ms();
    const int left = *d > now ? static_cast<int>(*d - now) : 0;
    if (timeout_ms < 0 || left < timeout_ms) timeout_ms = left;
  }
  const int r = poll(fds, 2, timeout_ms);
  std::vector<InputEvent> events;
  if (r > 0 && (fds[1].revents & POLLIN)) {
    char buf[64];
    while (read(g_wake[0], buf, sizeof buf) > 0) {
    }
  }
  if (r > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) {
    uint8_t buf[512];
    const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    // In our own mode nothing to read is no end: only a hang-up is.
    const bool ended = g_have_termios && in_screen_ ? (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 : true;
    if (n > 0) {
      decoder_.feed(buf, static_cast<size_t>(n), now_ms(), events);
    } else if ((n == 0 && ended) || (n < 0 && errno != EINTR && errno != EAGAIN)) {
      closed_ = true;  // the terminal has gone
      note_hang_up();
    }
  }
  decoder_.expire(now_ms(), events);
  dispatch(events);
}

void TerminalPlatform::hand_keys() {
  while (!keys_.empty()) {
    keystroke(keys_.front());
    keys_.pop_front();
  }
}

bool TerminalPlatform::poll_input() {
  if (g_quit) closed_ = true;
  if (closed_) return false;
  if (in_screen_) {
    read_input(0);
    if (closed_) return false;
    if (layout_.too_small) return true;
  }
  hand_keys();
  return true;
}

void TerminalPlatform::suspend_self() {
  stop();
  decoder_.reset();
  install(SIGTSTP, SIG_DFL, 0);
  raise(SIGTSTP);
  // Here once the shell has continued us.
  install(SIGTSTP, on_tstp, SA_RESTART);
  g_cont = 0;
  take_terminal();
}

void TerminalPlatform::handle_signals() {
  if (g_quit) closed_ = true;
  if (closed_) return;
  if (g_tstp) {
    g_tstp = 0;
    if (in_screen_) suspend_self();
  }
  if (g_cont) {
    // Continued after a stop we did not see coming: modes and screen may
    // have changed under us.
    g_cont = 0;
    if (in_screen_) take_terminal();
  }
  if (g_winch) {
    g_winch = 0;
    if (in_screen_) relayout(true);
  }
}

InputWait TerminalPlatform::wait_for_input(Wait) {
  for (;;) {
    handle_signals();
    if (closed_) return InputWait::kClosed;
    if (!layout_.too_small && (!keys_.empty() || mouse_event_)) {
      mouse_event_ = false;
      hand_keys();
      return InputWait::kReady;
    }
    if (source_changed_) return InputWait::kReady;
    if (!shown_valid_ && (have_screen_ || layout_.too_small)) draw();
    read_input(watch_ ? kWatchPollMs : -1);
    if (watch_ && watch_->changed()) source_changed_ = true;
  }
}

bool TerminalPlatform::source_changed() {
  const bool changed = source_changed_;
  source_changed_ = false;
  return changed;
}

void TerminalPlatform::suspend_for_child(uint8_t screen_mode) {
  if (!in_screen_) return;
  g_child_running = 1;
  mouse_reporting(false);
  switch (screen_mode) {
    case 1:
      output_.rest_cursor(true, layout_.too_small ? 0 : layout_.origin_row, layout_.too_small ? 0 : layout_.origin_col);
      break;
    case 2:
      output_.rest_cursor(true, -1, 0);
      break;
    default:
      output_.clear();
      output_.rest_cursor(true, 0, 0);
      break;
  }
  output_.plain();
  output_.flush(STDOUT_FILENO);
  if (g_have_termios) tcsetattr(STDIN_FILENO, TCSANOW, &g_shell_termios);
  decoder_.reset();
}

void TerminalPlatform::resume_after_child() {
  if (!in_screen_) return;
  if (g_have_termios) tcsetattr(STDIN_FILENO, TCSANOW, &g_own_termios);
  g_child_running = 0;
  decoder_.reset();
  // What the program left is unknown: modes, attributes, the cursor and
  // the screen; the next present repaints it whole.
  output_.forget();
  output_.append(take_back_modes());
  output_.rest_cursor(false, 0, 0);
  output_.flush(STDOUT_FILENO);
  mouse_reporting(true);
  output_.flush(STDOUT_FILENO);
  full_repaint_ = true;
  shown_valid_ = false;
  // A resize while the program had the terminal was signalled to its
  // process group, not to us.
  struct winsize ws;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0 &&
      drawn_size(ws.ws_row, ws.ws_col) != TermSize{term_rows_, term_cols_}) {
    relayout(true);
  }
}

void TerminalPlatform::outlast_hangup() {
  if (!hung_up()) return;
  hang_up_leftover_children();
  const uint64_t give_up = now_ms() + kHangupSignalsMs;
  while (!g_cont) {
    const uint64_t now = now_ms();
    if (now >= give_up) return;
    struct pollfd p = {g_wake[0], POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(give_up - now)) > 0) {
      char buf[64];
      while (read(g_wake[0], buf, sizeof buf) > 0) {
      }
    }
  }
}

int run_terminal(const DocumentImage& image, const TerminalOptions& options, ReloadSource* source,
                 std::vector<PageEntry> walked) {
  TerminalPlatform platform(options);
  std::string error;
  if (!platform.start(error)) {
    print_error(std::string("folio: ") + error);
    return 2;
  }
  Session session(image, platform, std::move(walked));
  session.console.watch_source(&platform);
  session.run(platform, source);
  platform.stop();
  platform.outlast_hangup();
  return session.viewer.ended ? session.viewer.exit_code : 0;
}

}  // namespace folio
