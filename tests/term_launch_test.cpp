// Programs started from buttons in the terminal front end, driven through
// tmux as a person at the keyboard would.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/play.h"

namespace folio::test {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string run_output(const std::string& cmd) {
  std::string out;
  FILE* f = popen(cmd.c_str(), "r");
  if (f == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  pclose(f);
  return out;
}

// The modes of a pane that a program can change: the alternate screen, the
// cursor shown, mouse reports (any, standard, button, all motion, SGR,
// UTF-8), application cursor keys and keypad, the scrolling region, insert
// mode, origin mode and wrapping at the margin.
constexpr char kFlags[] =
    "alt=#{alternate_on} cursor=#{cursor_flag} "
    "mouse=#{mouse_any_flag}#{mouse_standard_flag}#{mouse_button_flag}#{mouse_all_flag}"
    "#{mouse_sgr_flag}#{mouse_utf8_flag} keypad=#{keypad_cursor_flag}#{keypad_flag} "
    "region=#{scroll_region_upper}-#{scroll_region_lower} insert=#{insert_flag} "
    "origin=#{origin_flag} wrap=#{wrap_flag}";
// What a program finds: its own screen, the cursor shown, no mouse reports.
constexpr char kProgramFlags[] =
    "alt=1 cursor=1 mouse=000000 keypad=00 region=0-24 insert=0 origin=0 wrap=1";

// Polls `done` until it holds or 15 seconds have passed.
template <class F>
bool eventually(F done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  return true;
}

// One tmux server of its own with one 80 × 25 pane running `command`.
class Tmux {
 public:
  Tmux(const fs::path& dir, const std::string& command) {
    static int count = 0;
    socket_ = "folio-launch-" + std::to_string(getpid()) + "-" + std::to_string(++count);
    tmux("-f /dev/null new-session -d -x 80 -y 25 -c " + quoted(dir.string()) + " " + quoted(command));
  }
  ~Tmux() { tmux("kill-server"); }

  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::stringstream s(run_output(base() + "capture-pane -p -t 0 2>/dev/null"));
    for (std::string line; std::getline(s, line);) out.push_back(line);
    return out;
  }
  // Waits until line `row` of the pane starts with `text` (row -1: any line
  // holds it).
  bool wait_for(int row, const std::string& text,
                std::chrono::milliseconds patience = std::chrono::seconds(15)) const {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::vector<std::string> l = lines();
      for (size_t r = 0; r < l.size(); ++r) {
        if (row < 0 ? l[r].find(text) != std::string::npos
                    : static_cast<int>(r) == row && l[r].starts_with(text)) {
          return true;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return false;
  }
  // Waits until no line of the pane holds `text`.
  bool wait_without(const std::string& text) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
      if (screen().find(text) == std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return false;
  }
  // Waits until the program in the pane's foreground is `name`.
  bool wait_for_command(const std::string& name) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
      if (run_output(base() + "display-message -p -t 0 '#{pane_current_command}'") == name + "\n") {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return false;
  }
  // The pane's text with its colours and attributes as escape sequences.
  std::string styled_screen() const { return run_output(base() + "capture-pane -e -p -t 0 2>/dev/null"); }
  std::string screen() const {
    std::string s;
    for (const std::string& l : lines()) s += l + "\n";
    return s;
  }
  // The pane's modes as tmux keeps them.
  std::string flags() const {
    std::string f = run_output(base() + "display-message -p -t 0 " + quoted(kFlags));
    if (!f.empty() && f.back() == '\n') f.pop_back();
    return f;
  }
  // A press and release of mouse button `button` (0 left, 2 right) on a
  // cell, as the terminal reports it to a program that asked for SGR reports.
  void click(int row, int col, int button = 0) const {
    const std::string at = std::to_string(button) + ";" + std::to_string(col + 1) + ";" + std::to_string(row + 1);
    const std::string bytes = "\033[<" + at + "M\033[<" + at + "m";
    std::string hex;
    char buf[4];
    for (unsigned char c : bytes) {
      std::snprintf(buf, sizeof buf, "%02x ", c);
      hex += buf;
    }
    tmux("send-keys -t 0 -H " + hex);
  }
  // A click that selects a button, once the viewer has shown it selected: the
  // mouse driver keeps one state, so a second click that reaches the viewer
  // before it has read the first is the same click.
  bool select(int row, int col) const {
    const std::string before = styled_screen();
    click(row, col);
    return eventually([&] { return styled_screen() != before; });
  }
  void keys(const std::string& names) const { tmux("send-keys -t 0 " + names); }
  void type(const std::string& text) const { tmux("send-keys -t 0 -l " + quoted(text)); }

 private:
  std::string base() const { return "tmux -u -L " + socket_ + " "; }
  void tmux(const std::string& args) const {
    [[maybe_unused]] const int r = std::system((base() + args + " >/dev/null 2>&1").c_str());
  }
  std::string socket_;
};

class TermLaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tmux";
    char pattern[] = "/tmp/folio-term-launch-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  void write_script(const std::string& name, const std::string& body) {
    std::ofstream(dir_ / name) << "#!/bin/sh\n" << body;
    fs::permissions(dir_ / name, fs::perms::owner_all);
  }

  // The viewer on `doc` in a pane; when it ends, the pane keeps the
  // terminal's modes in after-stty.txt and shows how it ended.
  std::unique_ptr<Tmux> start(const ImageSpec& doc, bool mouse = false) {
    const std::vector<uint8_t> image = write_image(doc);
    std::ofstream(dir_ / "doc.fol", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    write_script("viewer.sh", "export LANG=C.UTF-8 HOME=" + quoted(dir_.string()) +
                                  " SHELL=/bin/sh ENV='$HOME/.shrc'\n" + quoted(FOLIO_BINARY) +
                                  (mouse ? "" : " --no-mouse") + " doc.fol\necho \"folio-ended:$?\"\nstty -a > after-stty.txt\n"
                                  "exec sleep 600\n");
    std::ofstream(dir_ / ".shrc") << "PS1='shell$ '\n";
    auto t = std::make_unique<Tmux>(dir_, "./viewer.sh");
    EXPECT_TRUE(t->wait_for(5, "p1 l5")) << t->screen();
    return t;
  }

  // Quits the viewer and checks that the terminal it leaves is sane.
  void quit_and_check(const Tmux& t) {
    t.type("q");
    ASSERT_TRUE(t.wait_for(-1, "folio-ended:0")) << t.screen();
    ASSERT_TRUE(wait_for_file("after-stty.txt"));
    expect_sane_modes(read_text(dir_ / "after-stty.txt"));
  }

  bool wait_for_file(const std::string& name) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
      if (fs::exists(dir_ / name) && fs::file_size(dir_ / name) > 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return false;
  }

  // `stty -a` shows line editing and echo on.
  static void expect_sane_modes(const std::string& stty) {
    std::stringstream words(stty);
    std::vector<std::string> flags;
    for (std::string w; words >> w;) flags.push_back(w);
    for (const char* flag : {"icanon", "echo", "isig", "icrnl"}) {
      EXPECT_NE(std::find(flags.begin(), flags.end(), flag), flags.end()) << flag << " in\n" << stty;
    }
  }

  fs::path dir_;
};

// Button k (row 3 + 2k) runs record k; the last button goes to page 2.
ImageSpec programs_document(std::vector<std::string> records) {
  ImageSpec s = numbered_document(2);
  for (uint16_t k = 1; k <= records.size(); ++k) {
    s.blocks[0].buttons.push_back({at(3 + 2 * k, 10), 1, 8, format::kActionRunProgram, k});
  }
  s.blocks[0].buttons.push_back({at(3 + 2 * static_cast<int>(records.size() + 1), 10), 1, 8,
                                 format::kActionGotoPage, 2});
  s.actions = std::move(records);
  return s;
}

// The program gets a terminal that echoes and edits lines, on the screen
// its mode asks for; the viewer gets its own terminal back afterwards.
TEST_F(TermLaunchTest, ProgramGetsAnOrdinaryTerminal) {
  write_script("show.sh", "printf MARK; stty -a > prog-stty.txt; read line; echo \"line:$line\" > got.txt\n");
  for (uint8_t mode : {0, 1}) {
    SCOPED_TRACE(int{mode});
    fs::remove(dir_ / "prog-stty.txt");
    fs::remove(dir_ / "got.txt");
    fs::remove(dir_ / "after-stty.txt");
    auto t = start(programs_document({program_record("SHOW.SH", mode, "")}));
    t->keys("Enter");
    ASSERT_TRUE(t->wait_for(0, "MARK")) << t->screen();
    const std::vector<std::string> l = t->lines();
    ASSERT_GT(l.size(), 5u);
    // Mode 1 keeps the page with the program writing from its top left.
    EXPECT_EQ(l[5].starts_with("p1 l5"), mode == 1) << t->screen();
    t->type("typed words");
    t->keys("Enter");
    ASSERT_TRUE(wait_for_file("got.txt"));
    EXPECT_EQ(read_text(dir_ / "got.txt"), "line:typed words\n");
    expect_sane_modes(read_text(dir_ / "prog-stty.txt"));
    ASSERT_TRUE(t->wait_for(0, "p1 l0")) << t->screen();
    // Keys reach the viewer one by one again: End moves to button 3 and
    // Enter presses it.
    t->keys("End");
    t->keys("Enter");
    EXPECT_TRUE(t->wait_for(5, "p2 l5")) << t->screen();
    quit_and_check(*t);
  }
}

// A program killed by a signal, after leaving the terminal raw and silent:
// the viewer still works, the next program gets a sane terminal, and the
// shell gets one at the end. Ctrl+C goes to the program, not the viewer.
TEST_F(TermLaunchTest, TerminalComesBackAfterAProgramEndedBySignal) {
  write_script("killme.sh", "stty raw -echo; kill -KILL $$\n");
  write_script("long.sh", "echo long-running; exec sleep 30\n");
  write_script("check.sh", "stty -a > prog-stty.txt\n");
  auto t = start(programs_document(
      {program_record("killme.sh", 0, ""), program_record("long.sh", 0, ""), program_record("check.sh", 2, "")}));
  t->keys("Enter");
  ASSERT_TRUE(t->wait_for(0, "p1 l0")) << t->screen();
  // Ctrl+C ends the program on button 2, and only it.
  t->keys("Down");
  t->keys("Enter");
  ASSERT_TRUE(t->wait_for(-1, "long-running")) << t->screen();
  // Once sleep has the terminal; the shell before it may hold an interrupt back.
  ASSERT_TRUE(t->wait_for_command("sleep"));
  t->keys("C-c");
  ASSERT_TRUE(t->wait_for(0, "p1 l0")) << t->screen();
  t->keys("Down");
  t->keys("Enter");
  ASSERT_TRUE(wait_for_file("prog-stty.txt"));
  expect_sane_modes(read_text(dir_ / "prog-stty.txt"));
  // F1 alone opens the help window: no line editing holds it back.
  t->keys("F1");
  ASSERT_TRUE(t->wait_for(-1, "AIDE")) << t->screen();
  t->keys("Escape");
  ASSERT_TRUE(t->wait_without("AIDE")) << t->screen();
  quit_and_check(*t);
}

TEST_F(TermLaunchTest, InteractiveShellLeavesOnExit) {
  auto t = start(programs_document({program_record("", 0, "")}));
  t->keys("Enter");
  ASSERT_TRUE(t->wait_for(1, " Entrez EXIT pour revenir")) << t->screen();
  ASSERT_TRUE(t->wait_for(2, "shell$")) << t->screen();
  t->type("echo from-the-shell");
  t->keys("Enter");
  ASSERT_TRUE(t->wait_for(3, "from-the-shell")) << t->screen();
  t->type("EXIT");
  t->keys("Enter");
  ASSERT_TRUE(t->wait_for(5, "p1 l5")) << t->screen();
  quit_and_check(*t);
}

// With the mouse on: in each screen mode the program gets its own modes,
// its words, and a page as the mode says; afterwards the viewer has its
// modes back and the mouse works.
TEST_F(TermLaunchTest, ProgramGetsTheTerminalsOrdinaryModesAndTheViewerItsOwn) {
  write_script("wait.sh", "ls /proc/self/fd | tr '\\n' ' ' > fds.txt\n"
                          "for a in \"$@\"; do printf '[%s]' \"$a\"; done > args.txt\n"
                          "printf ready; read line\n");
  const std::string tail = "one \"two  three\" ; $HOME";
  auto t = start(programs_document({program_record("WAIT.SH", 0, tail), program_record("wait.sh", 1, tail),
                                    program_record("Wait.sh", 2, tail)}),
                 true);
  const std::string viewer = t->flags();
  EXPECT_TRUE(viewer.starts_with("alt=1 cursor=0 mouse=1")) << viewer;
  for (int k = 1; k <= 3; ++k) {
    SCOPED_TRACE(k);
    fs::remove(dir_ / "args.txt");
    if (k != 1) {
      ASSERT_TRUE(t->select(3 + 2 * k, 11)) << t->screen();
    }
    t->click(3 + 2 * k, 11);  // presses it
    ASSERT_TRUE(t->wait_for(-1, "ready")) << t->screen();
    EXPECT_EQ(t->flags(), kProgramFlags);
    // Mode 0 clears the screen; 1 and 2 keep the page.
    const std::vector<std::string> l = t->lines();
    ASSERT_GT(l.size(), 6u);
    EXPECT_EQ(l[6].starts_with("p1 l6"), k != 1) << t->screen();
    ASSERT_TRUE(wait_for_file("args.txt"));
    EXPECT_EQ(read_text(dir_ / "args.txt"), "[one][two  three][;][$HOME]");
    // Of the viewer's descriptors, only the terminal (3 is ls's own).
    EXPECT_EQ(read_text(dir_ / "fds.txt"), "0 1 2 3 ");
    t->keys("Enter");
    // Modes 1 and 2 leave the page on the screen while the program runs, so
    // the page alone does not say that the viewer has the terminal back.
    EXPECT_TRUE(eventually([&] {
      return t->flags() == viewer && t->screen().find("ready") == std::string::npos;
    })) << t->flags() << "\n" << t->screen();
    ASSERT_TRUE(t->wait_for(0, "p1 l0")) << t->screen();
  }
  // The mouse still selects and presses: the last button goes to page 2.
  ASSERT_TRUE(t->select(11, 11)) << t->screen();
  t->click(11, 11);
  EXPECT_TRUE(t->wait_for(5, "p2 l5")) << t->screen();
  quit_and_check(*t);
}

// A program that leaves the normal screen on, every mode it could set, the
// terminal raw, and dies: the viewer has its own modes back, and the next
// program gets the ordinary ones.
TEST_F(TermLaunchTest, WhatAProgramLeftBehindIsUndone) {
  write_script("mess.sh",
               "printf '\\033[?1049l\\033[?1000h\\033[?1005h\\033[?1004h\\033[?2004h\\033[?1h\\033='\n"
               "printf '\\033[5;10r\\033[?6h\\033[?7l\\033[4h\\033[1;31m\\033[?25l'\n"
               "stty raw -echo; echo done > mess-done; kill -KILL $$\n");
  write_script("wait.sh", "stty -a > prog-stty.txt; printf ready; read line\n");
  auto t = start(programs_document({program_record("mess.sh", 1, ""), program_record("wait.sh", 0, "")}), true);
  const std::string viewer = t->flags();
  const std::string page = t->styled_screen();
  t->keys("Enter");
  ASSERT_TRUE(wait_for_file("mess-done"));
  // The page drawn whole again, in its own colours, where it belongs.
  // tmux may not have read all the program wrote yet: wait for both.
  EXPECT_TRUE(eventually([&] { return t->styled_screen() == page && t->flags() == viewer; }))
      << t->flags() << "\n" << t->styled_screen();
  t->keys("Down");
  t->keys("Enter");
  ASSERT_TRUE(t->wait_for(-1, "ready")) << t->screen();
  EXPECT_EQ(t->flags(), kProgramFlags);
  ASSERT_TRUE(wait_for_file("prog-stty.txt"));
  expect_sane_modes(read_text(dir_ / "prog-stty.txt"));
  t->keys("Enter");
  ASSERT_TRUE(t->wait_for(5, "p1 l5")) << t->screen();
  EXPECT_EQ(t->flags(), viewer);
  ASSERT_TRUE(t->select(9, 11)) << t->screen();
  t->click(9, 11);
  EXPECT_TRUE(t->wait_for(5, "p2 l5")) << t->screen();
  quit_and_check(*t);
}

// The error screens, closed by Esc or the right button; a record number
// beyond the document's records does nothing, and the mouse still works.
TEST_F(TermLaunchTest, ProgramThatCannotRunShowsWhyUntilEsc) {
  std::ofstream(dir_ / "plain.sh") << "#!/bin/sh\n";
  ImageSpec doc = programs_document({program_record("NOPE.EXE", 0, "x"), program_record("plain.sh", 0, "")});
  doc.blocks[0].buttons.insert(doc.blocks[0].buttons.begin() + 2,
                               {at(9, 10), 1, 8, format::kActionRunProgram, 9});
  doc.blocks[0].buttons.back().screen_offset = at(11, 10);
  auto t = start(doc, true);
  struct Case {
    int row;
    std::string row1;
    bool right_button;
  };
  const Case cases[] = {
      {5, "NOPE.EXE est absent du répertoire courant", true},
      {7, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    if (c.row != 5) {  // button 1 is selected already
      ASSERT_TRUE(t->select(c.row, 11)) << t->screen();
    }
    t->click(c.row, 11);
    ASSERT_TRUE(t->wait_for(4, "< Pressez Esc >")) << t->screen();
    const std::vector<std::string> l = t->lines();
    ASSERT_GT(l.size(), 4u);
    EXPECT_EQ(l[1], c.row1) << t->screen();
    EXPECT_EQ(l[2], " Impossible d'exécuter le programme .") << t->screen();
    EXPECT_EQ(t->flags().substr(0, 14), "alt=1 cursor=0");
    // A left click and other keys leave it up.
    t->click(3, 3);
    t->type("a");
    EXPECT_FALSE(t->wait_for(5, "p1 l5", std::chrono::milliseconds(300))) << t->screen();
    if (c.right_button) {
      t->click(0, 0, 2);
    } else {
      t->keys("Escape");
    }
    ASSERT_TRUE(t->wait_for(5, "p1 l5")) << t->screen();
  }
  // Nothing runs and nothing covers the page: the next clicks select and
  // press the last button.
  ASSERT_TRUE(t->select(9, 11)) << t->screen();
  t->click(9, 11);
  ASSERT_TRUE(t->select(11, 11)) << t->screen();
  t->click(11, 11);
  EXPECT_TRUE(t->wait_for(5, "p2 l5")) << t->screen();
  quit_and_check(*t);
}

// Ctrl+Z while a program runs stops it with the viewer, back to the shell
// that started them; fg gives the program the terminal again, in the modes
// it had set, and then the page comes back.
TEST_F(TermLaunchTest, CtrlZStopsTheProgramAndTheViewerTogether) {
  if (access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no bash";
  write_script("ask.sh", "stty -echo -icanon min 1; printf ready; read line\n"
                         "stty -a > prog-stty.txt; echo \"got:$line\" > got.txt\n");
  const std::vector<uint8_t> image = write_image(programs_document({program_record("ask.sh", 0, "")}));
  std::ofstream(dir_ / "doc.fol", std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  Tmux t(dir_, "env -i PATH=/usr/bin:/bin TERM=screen LANG=C.UTF-8 PS1='bash$ ' bash --norc --noprofile -i");
  ASSERT_TRUE(t.wait_for(0, "bash$")) << t.screen();
  t.type("echo before");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for(1, "before")) << t.screen();
  t.type(quoted(FOLIO_BINARY) + " doc.fol");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for(5, "p1 l5")) << t.screen();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for(-1, "ready")) << t.screen();
  ASSERT_TRUE(t.wait_for_command("sh"));
  t.keys("C-z");
  ASSERT_TRUE(t.wait_for(-1, "Stopped")) << t.screen();
  ASSERT_TRUE(t.wait_for_command("bash"));
  t.type("fg");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for_command("sh"));
  t.type("hello");
  t.keys("Enter");
  ASSERT_TRUE(wait_for_file("got.txt"));
  EXPECT_EQ(read_text(dir_ / "got.txt"), "got:hello\n");
  const std::string modes = read_text(dir_ / "prog-stty.txt");
  EXPECT_NE(modes.find(" -icanon"), std::string::npos) << modes;
  EXPECT_NE(modes.find(" -echo "), std::string::npos) << modes;
  ASSERT_TRUE(t.wait_for(5, "p1 l5")) << t.screen();
  t.type("q");
  ASSERT_TRUE(t.wait_for(3, "bash$")) << t.screen();
  t.type("echo folio-ended:$?");
  t.keys("Enter");
  // On the shell's own screen, below what it showed before.
  ASSERT_TRUE(t.wait_for(4, "folio-ended:0")) << t.screen();
  EXPECT_TRUE(t.wait_for(1, "before")) << t.screen();
  EXPECT_TRUE(t.flags().starts_with("alt=0 cursor=1 mouse=000000")) << t.flags();
}

}  // namespace
}  // namespace folio::test
