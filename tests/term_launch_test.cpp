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
  bool wait_for(int row, const std::string& text) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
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
  std::string screen() const {
    std::string s;
    for (const std::string& l : lines()) s += l + "\n";
    return s;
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
  std::unique_ptr<Tmux> start(const ImageSpec& doc) {
    const std::vector<uint8_t> image = write_image(doc);
    std::ofstream(dir_ / "doc.fol", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    write_script("viewer.sh", "export LANG=C.UTF-8 HOME=" + quoted(dir_.string()) +
                                  " SHELL=/bin/sh ENV='$HOME/.shrc'\n" + quoted(FOLIO_BINARY) +
                                  " --no-mouse doc.fol\necho \"folio-ended:$?\"\nstty -a > after-stty.txt\n"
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

}  // namespace
}  // namespace folio::test
