// The MS-DOS viewer in DOSBox, run headless, against the headless viewer:
// after every step of a key script the adapter's text buffer must equal,
// byte for byte, the screen that `folio play --no-mouse` shows after the
// same steps. A resident feeder of our own (feeder.S) types the keys one
// step per wait and dumps the text buffer at each wait.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "host/text/cp437_text.h"
#include "host/document/document_file.h"
#include "host/files/files.h"
#include "host/document/session.h"
#include "play/headless.h"
#include "play/script.h"
#include "support/printers.h"
#include "support/scratch.h"
#include "packagers/dos_executable_writer.h"
#include "compiler/image_writer.h"
#include "compiler/source_parse.h"
#include "dos/dosbox_run.h"
#include "import/import.h"

namespace folio {
namespace {

using test::PrintTo;

namespace fs = std::filesystem;

std::string cp(const std::string& utf8) {
  std::string out;
  EXPECT_TRUE(utf8_to_cp437(utf8, out)) << utf8;
  return out;
}

// --- Fixtures ------------------------------------------------------------

// Four pages: buttons to pages, a window, every kind of page turn, a quit
// button, and words to search for on pages 1, 2 and 4.
ImageSpec navigation() {
  ImageSpec s;
  s.text += page_text({cp("  Sommaire"), "", cp("  Aller à la page deux"), cp("  Aller à la page trois"),
                       cp("  Une fenêtre"), cp("  Quitter"), "", cp("  Le trésor est ici.")});
  s.text += page_text({cp("  Deuxième page"), "", cp("  Retour"), "", cp("  Encore le TRÉSOR."),
                       cp("  Ligne cinq de la deuxième page")});
  s.text += page_text({cp("  Troisième page, sans voisines"), "", cp("  Retour au sommaire")});
  s.text += page_text({cp("  Quatrième page, sans liens"), "", cp("  trésor caché")});
  s.page_count = 4;
  LinkBlockSpec home{0x1F, 0x4E, format::kScrollNext, 0x30, {}};
  home.buttons = {{at(2, 2), 1, 21, format::kActionGotoPage, 2},
                  {at(3, 2), 1, 22, format::kActionGotoPage, 3},
                  {at(4, 2), 1, 12, format::kActionWindow, 1},
                  {at(5, 2), 1, 7, format::kActionQuit, 0}};
  LinkBlockSpec second{0x2E, 0x70, format::kScrollPrev | format::kScrollNext, 0x31, {}};
  second.buttons = {{at(2, 2), 1, 6, format::kActionGotoPage, 1}};
  LinkBlockSpec third{0x06, 0x0F, 0, 0x30, {}};
  third.buttons = {{at(2, 2), 1, 18, format::kActionGotoPage, 1}};
  s.blocks = {home, second, third};
  s.actions = {window_record(2, 2, 4, 3, 30, 0x4F, at(10, 20))};
  return s;
}

// One page whose buttons lead to itself, for a history at its capacity
// (4 entries a page).
ImageSpec one_page() {
  ImageSpec s;
  s.text = page_text({cp("  Page unique"), "", cp("  Encore")});
  s.page_count = 1;
  LinkBlockSpec b{0x17, 0x1E, 0, 0x30, {}};
  b.buttons = {{at(2, 2), 1, 6, format::kActionGotoPage, 1}};
  s.blocks = {b};
  return s;
}

// Buttons that start programs: the interpreter with a command, a program
// that is not there, the interpreter with no command.
ImageSpec programs() {
  ImageSpec s;
  s.text = page_text({cp("  Programmes"), "", cp("  Commande"), cp("  Absent"), cp("  Interprète")});
  s.page_count = 1;
  LinkBlockSpec b{0x17, 0x1E, 0, 0x30, {}};
  b.buttons = {{at(2, 2), 1, 8, format::kActionRunProgram, 1},
               {at(3, 2), 1, 6, format::kActionRunProgram, 2},
               {at(4, 2), 1, 10, format::kActionRunProgram, 3}};
  s.blocks = {b};
  s.actions = {program_record("", 0, "/C ECHO LANCE>LANCE.TXT"), program_record("ABSENT.EXE", 0, "X"),
               program_record("", 0, "")};
  return s;
}

// A document far beyond 64 KB, with the only occurrence of a word on its
// last page: the search must read all of it, piece by piece.
ImageSpec large(int pages) {
  ImageSpec s;
  for (int p = 1; p <= pages; ++p) {
    std::vector<std::string> lines = {"  Page " + std::to_string(p)};
    for (int l = 1; l < format::kLinesPerPage; ++l) lines.push_back(std::string(78, static_cast<char>('a' + (p + l) % 26)));
    if (p == pages) lines[12] = "  Le mot cherche : ZEBRURE";
    s.text += page_text(lines);
  }
  s.page_count = static_cast<uint16_t>(pages);
  LinkBlockSpec b{0x17, 0x1E, format::kScrollPrev | format::kScrollNext, 0x30, {}};
  s.blocks.assign(static_cast<size_t>(pages), b);
  return s;
}

// Pages of `width`-character lines, all linked, turning both ways, with a
// button on page 1 to page `link_to` and the only occurrence of a word on
// the last page: 300 short pages lie beyond 64 KB in the load image, 2,000
// long ones (3 MB) beyond conventional memory, in extended memory.
// The first `linked` pages (all, by default) have link blocks of their own.
ImageSpec many_pages(int pages, int width, uint16_t link_to, int linked = -1) {
  ImageSpec s;
  for (int p = 1; p <= pages; ++p) {
    std::vector<std::string> lines = {"  Page " + std::to_string(p)};
    for (int l = 1; l < format::kLinesPerPage; ++l) {
      lines.push_back(std::string(static_cast<size_t>(width), static_cast<char>('a' + (p + l) % 26)));
    }
    if (p == 1) lines[2] = "  Vers la page " + std::to_string(link_to);
    if (p == pages) lines[12] = "  Le mot cherche : ZEBRURE";
    s.text += page_text(lines);
  }
  s.page_count = static_cast<uint16_t>(pages);
  LinkBlockSpec b{0x17, 0x1E, format::kScrollPrev | format::kScrollNext, 0x30, {}};
  s.blocks.assign(static_cast<size_t>(linked < 0 ? pages : linked), b);
  s.blocks[0].buttons = {{at(2, 2), 1, 18, format::kActionGotoPage, link_to}};
  return s;
}

// Pages longer than the viewer's 8 KB pieces of text: lines of 700
// characters, and a line of 70,000 that the page's 65,520-byte budget cuts,
// so that the next page begins inside it and the pages after it hold
// line ends of the one before; a word to find behind them.
ImageSpec long_pages() {
  ImageSpec s;
  s.text += page_text({"  Page 1", "", "  Vers la page 4"});
  s.text += page_text(std::vector<std::string>(25, "  Page 2 " + std::string(700, 'x')));
  s.text += page_text({"  Page 3", std::string(70000, 'y'), "  la suite"});
  s.text += page_text({"  Page 5"});
  s.text += page_text({"  Page 6", "", "  Le mot cherche : ZEBRURE"});
  s.page_count = 5;
  LinkBlockSpec b{0x17, 0x1E, format::kScrollPrev | format::kScrollNext, 0x30, {}};
  s.blocks.assign(5, b);
  s.blocks[0].buttons = {{at(2, 2), 1, 14, format::kActionGotoPage, 4}};
  return s;
}

// Many short pages: a page directory of 100 paragraphs, room enough to
// limit DOS's memory to within it.
ImageSpec short_pages(int pages) {
  ImageSpec s;
  for (int p = 1; p <= pages; ++p) s.text += page_text({"  Page " + std::to_string(p)});
  s.page_count = static_cast<uint16_t>(pages);
  s.blocks.assign(static_cast<size_t>(pages), LinkBlockSpec{0x17, 0x1E, format::kScrollNext, 0x30, {}});
  return s;
}

std::vector<uint8_t> guide() {
  std::string text, error;
  EXPECT_TRUE(read_whole_file(std::string(FOLIO_SOURCE_DIR) + "/docs/guide.txt", text, error)) << error;
  std::vector<uint8_t> image;
  std::vector<SourceError> errors;
  EXPECT_TRUE(build_source(text, image, errors));
  return image;
}

// --- The two runs ----------------------------------------------------------

struct DosCase {
  const char* name;
  std::vector<uint8_t> (*document)();
  const char* keys;
  bool hercules = false;  // a monochrome machine: mode 7
  // Environment of the headless run; DOSBox's own is PATH and COMSPEC.
  std::vector<std::string> play_environment = {"COMSPEC=/bin/sh"};
  const char* before = "";  // DOS commands before the viewer starts
  const char* leaves = "";  // a file that a program of the DOS run writes
  // Memory limited: the paragraphs that DOS gives the viewer behind its
  // page directory, so less than one is the no-memory end; else all it has.
  std::optional<int> behind_directory = std::nullopt;
  bool programs_refused = false;  // too little memory left for programs
  uint8_t dos_major = 5;          // as VER SET in `before` reports it
  bool xms = true;                // DOSBox's XMS driver
  bool ems = false;               // DOSBox's EMS manager
  int memsize = 16;               // MB, for DOSBox
  // The DOS run's only output (lines in UTF-8, a * for any run of
  // characters, {kb} for the KB that the document asks for), when its start-up refuses what the headless viewer has no
  // notion of (extended memory); no screen then.
  const char* refusal = nullptr;
  // Options of the feeder (feeder.S): B and E play DOS's part where
  // DOSBox's does not check for breaks and raises no critical errors.
  const char* feeder = "";
  // What a program button's DOS call fails with, in both runs.
  std::optional<uint16_t> exec_error = std::nullopt;
};

// Whether `s` matches `pattern`, in which each * stands for any run.
bool matches(const std::string& s, const std::string& pattern) {
  const size_t star = pattern.find('*');
  if (star == std::string::npos) return s == pattern;
  if (s.compare(0, star, pattern, 0, star) != 0) return false;
  const std::string rest = pattern.substr(star + 1);
  for (size_t i = star; i <= s.size(); ++i) {
    if (matches(s.substr(i), rest)) return true;
  }
  return false;
}

std::vector<uint8_t> navigation_doc() { return write_image(navigation()); }
std::vector<uint8_t> one_page_doc() { return write_image(one_page()); }
std::vector<uint8_t> programs_doc() { return write_image(programs()); }
std::vector<uint8_t> large_doc() { return write_image(large(260)); }
std::vector<uint8_t> small_large_doc() { return write_image(large(20)); }
std::vector<uint8_t> short_pages_doc() { return write_image(short_pages(200)); }
// The coreutils manual as `folio import` reads it: 1 MB of text and a link
// area of some 66 KB. Empty where the system keeps no Info manuals.
constexpr char kCoreutilsInfo[] = "/usr/share/info/coreutils.info.gz";
std::vector<uint8_t> coreutils_doc() {
  if (!fs::exists(kCoreutilsInfo)) return {};
  std::string source, error;
  std::vector<std::string> warnings;
  EXPECT_EQ(import::import_files({kCoreutilsInfo}, source, warnings, error), import::ImportStatus::kDone) << error;
  std::vector<uint8_t> image;
  std::vector<SourceError> errors;
  EXPECT_TRUE(build_source(source, image, errors));
  return image;
}

std::vector<uint8_t> long_pages_doc() { return write_image(long_pages()); }
std::vector<uint8_t> pages_300_doc() { return write_image(many_pages(300, 30, 250)); }
// Its link area (8 bytes a linked page) stays well within what the 64 KB
// segment leaves beside the viewer.
std::vector<uint8_t> pages_2000_doc() { return write_image(many_pages(2000, 61, 1500, 1800)); }

struct Expected {
  std::vector<ScreenBuffer> screens;  // after 0, 1, ... steps, while it waits
  std::vector<int> beeps;             // so far, at each of those waits
  std::string output;                 // standard output
};

LoadedDocument load(const std::vector<uint8_t>& bytes) {
  LoadedDocument loaded;
  std::string error;
  EXPECT_TRUE(load_document_bytes(bytes, "fixture", loaded, error)) << error;
  return loaded;
}

// The headless viewer with DOS's answer about memory for programs.
class MemoryLimitedPlatform : public HeadlessPlatform {
 public:
  using HeadlessPlatform::HeadlessPlatform;
  bool reserve_program_memory(uint16_t) override { return !programs_refused; }
  bool programs_refused = false;
};

// The headless viewer after each prefix of the steps, up to the one that
// ends it.
Expected play_screens(const DosCase& c, const LoadedDocument& doc, const std::vector<ScriptStep>& steps) {
  Expected e;
  for (size_t n = 0; n <= steps.size(); ++n) {
    MemoryLimitedPlatform platform({steps.begin(), steps.begin() + static_cast<long>(n)}, c.hercules, false);
    platform.set_environment(c.play_environment);
    platform.use_system_interpreter = false;
    platform.programs_refused = c.programs_refused;
    platform.dos_major = c.dos_major;
    if (c.behind_directory) platform.memory_units = static_cast<uint16_t>(std::max(0, *c.behind_directory));
    if (c.exec_error) {
      platform.program_runner = [&c](const ProgramLaunch&, LaunchRecord&) {
        return static_cast<ExecError>(*c.exec_error);
      };
    }
    Session session(doc.image, platform);
    session.run(platform);
    e.output = platform.output;
    if (session.viewer.ended) break;
    e.screens.push_back(session.console.screen);
    e.beeps.push_back(platform.beeps);
  }
  return e;
}

// DOS gives a program the largest free block, and refuses to load one
// that would get less than its header's minimum; the environment's copy
// goes first. The feeder stays resident so large that the viewer's block
// ends `behind_directory` paragraphs behind its page directory, within a
// few paragraphs: the environment's size is only estimated.
constexpr int kEnvironmentEstimate = 8;  // paragraphs, with its block header
uint32_t paragraphs_to_leave(const std::vector<uint8_t>& exe, uint16_t page_count, int behind_directory) {
  const uint32_t image = static_cast<uint32_t>(exe.size() - 48) / 16;
  const uint32_t directory = (uint32_t{page_count} * 8 + 15) / 16;
  return static_cast<uint32_t>(16 + image + directory + behind_directory + kEnvironmentEstimate);
}

std::string row_of(const uint8_t* cells, int r) {
  std::string s;
  for (int c = 0; c < kScreenCols; ++c) s += static_cast<char>(cells[screen_offset(r, c)]);
  return cp437_to_utf8(s);
}

// The rows and attribute bytes where two screens differ.
std::string differences(const uint8_t* got, const ScreenBuffer& want) {
  std::ostringstream o;
  for (int r = 0; r < kScreenRows; ++r) {
    bool same = true;
    for (int i = screen_offset(r, 0); i < screen_offset(r + 1, 0); ++i) same = same && got[i] == want.bytes[i];
    if (same) continue;
    o << "row " << r << "\n  dos:  [" << row_of(got, r) << "]\n  play: [" << row_of(want.bytes.data(), r) << "]\n";
    for (int c = 0; c < kScreenCols; ++c) {
      const int i = screen_offset(r, c) + 1;
      if (got[i] != want.bytes[i]) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "  col %d attr dos %02X play %02X\n", c, got[i], want.bytes[i]);
        o << buf;
        break;
      }
    }
  }
  return o.str();
}

// Writes into `dir` what a run needs: FOLIO.EXE carrying `doc` (as
// `patch` leaves it), KEYS.BIN for `steps` and the feeder.
void prepare_run(const fs::path& dir, const DocumentImage& doc, const std::vector<ScriptStep>& steps,
                 const std::function<void(std::vector<uint8_t>&)>& patch = nullptr) {
  std::vector<uint8_t> exe, keys;
  std::string error;
  ASSERT_TRUE(make_dos_executable({kDosViewer, kDosViewerSize}, doc, exe, error)) << error;
  if (patch) patch(exe);
  ASSERT_TRUE(dosbox::key_file(steps, keys)) << "a step mixes mouse and keys";
  ASSERT_TRUE(dosbox::write_bytes(dir / "FOLIO.EXE", exe));
  ASSERT_TRUE(dosbox::write_bytes(dir / "KEYS.BIN", keys));
  fs::copy_file(FOLIO_DOS_FEEDER, dir / "FEEDER.COM");
}

// The same for a key script.
void prepare_run(const fs::path& dir, const DocumentImage& doc, const std::string& keys) {
  std::vector<ScriptStep> steps;
  std::string error;
  ASSERT_TRUE(parse_script(keys, steps, error)) << error;
  prepare_run(dir, doc, steps);
}

class DosBoxTest : public testing::TestWithParam<DosCase> {
 protected:
  void SetUp() override { dir_ = test::fresh_dir(std::string("dos-") + GetParam().name); }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir_);
  }
  fs::path dir_;
};

TEST_P(DosBoxTest, TextBufferMatchesTheHeadlessViewerAfterEveryStep) {
  const DosCase& c = GetParam();
  const std::vector<uint8_t> image = c.document();
  if (image.empty()) GTEST_SKIP() << "no " << kCoreutilsInfo << " (Debian's coreutils installs it)";
  const LoadedDocument doc = load(image);
  std::vector<ScriptStep> steps;
  std::string error;
  ASSERT_TRUE(parse_script(c.keys, steps, error)) << error;

  std::string feeder = std::string("FEEDER.COM ") + c.feeder;
  prepare_run(dir_, doc.image, steps, [&](std::vector<uint8_t>& exe) {
    if (!c.behind_directory) return;
    char option[16];
    std::snprintf(option, sizeof option, " M %X", paragraphs_to_leave(exe, doc.image.page_count,
                                                                     *c.behind_directory));
    feeder += option;
    // Below the header's minimum DOS would not load it at all.
    if (*c.behind_directory < 1) exe[0x0A] = exe[0x0B] = 0;
  });
  ASSERT_FALSE(HasFatalFailure());
  dosbox::Machine machine{c.hercules ? "hercules" : "svga_s3"};
  machine.xms = c.xms;
  machine.ems = c.ems;
  machine.memsize = c.memsize;
  ASSERT_TRUE(dosbox::run(dir_, machine,
                         std::string(c.before) + "\n" + feeder +
                             "\nFOLIO.EXE > OUT.TXT\nIF ERRORLEVEL 1 ECHO FAILED > STATUS.TXT"))
      << "DOSBox did not end; see " << dir_;
  const std::vector<uint8_t> dumps = dosbox::read_bytes(dir_ / "DUMP.BIN");
  const std::vector<uint8_t> out = dosbox::read_bytes(dir_ / "OUT.TXT");

  if (c.refusal != nullptr) {
    EXPECT_TRUE(dumps.empty()) << "screens before the refusal";
    // {kb}: what the text and its directory take in extended memory.
    std::string refusal = c.refusal;
    const uint64_t bytes = doc.image.text_size + uint64_t{doc.image.page_count} * format::kDirEntrySize;
    if (const size_t at = refusal.find("{kb}"); at != std::string::npos) {
      refusal.replace(at, 4, std::to_string((bytes + 1023) / 1024));
    }
    std::string want;
    std::istringstream lines(refusal);
    for (std::string line; std::getline(lines, line);) want += cp(line) + "\r\n";
    EXPECT_TRUE(matches(std::string(out.begin(), out.end()), want))
        << "standard output:\n" << std::string(out.begin(), out.end()) << "\nwanted:\n" << want;
    const std::vector<uint8_t> status = dosbox::read_bytes(dir_ / "STATUS.TXT");
    EXPECT_EQ(std::string(status.begin(), status.end()).find("FAILED"), std::string::npos) << "exit code not 0";
    return;
  }
  const fs::path old = fs::current_path();
  // The headless run's programs write elsewhere than the DOS run's.
  fs::create_directory(dir_ / "play");
  fs::current_path(dir_ / "play");
  const Expected want = play_screens(c, doc, steps);
  fs::current_path(old);

  // Each wait: the text buffer and the beeps so far (a word).
  constexpr size_t kDump = kScreenBytes + 2;
  ASSERT_EQ(dumps.size() % kDump, 0u);
  const size_t got = dumps.size() / kDump;
  for (size_t k = 0; k < got && k < want.screens.size(); ++k) {
    const uint8_t* d = dumps.data() + k * kDump;
    ASSERT_TRUE(std::equal(d, d + kScreenBytes, want.screens[k].bytes.begin()))
        << "after " << k << " steps:\n" << differences(d, want.screens[k]);
    EXPECT_EQ(d[kScreenBytes] | d[kScreenBytes + 1] << 8, want.beeps[k]) << "beeps after " << k << " steps";
  }
  EXPECT_EQ(got, want.screens.size()) << "waits in DOSBox and headless";
  EXPECT_EQ(std::string(out.begin(), out.end()), want.output) << "standard output";
  // DOSBox opens a line's redirection whether the IF holds or not.
  const std::vector<uint8_t> status = dosbox::read_bytes(dir_ / "STATUS.TXT");
  EXPECT_EQ(std::string(status.begin(), status.end()).find("FAILED"), std::string::npos) << "exit code not 0";
  if (*c.leaves != '\0') {
    const std::vector<uint8_t> left = dosbox::read_bytes(dir_ / c.leaves);
    EXPECT_EQ(std::string(left.begin(), left.end()).substr(0, 5), "LANCE") << c.leaves;
  }
}

constexpr char kLargeKeys[] = "PgDn PgDn PgUp Home Enter PgDn F3 \"zebrure\" Enter F4 Esc Esc Esc";

// Keys of both tables, the editor and every screen over the page.
const DosCase kCases[] = {
    {"guide", guide, "PgDn PgDn PgUp Down Down Right Up Left End Home Enter Esc F1 Esc F2 Esc Esc Esc"},
    {"turns_and_beeps", navigation_doc, "PgUp PgDn PgDn PgDn PgUp PgUp PgUp Esc Esc Esc Esc"},
    {"buttons_and_window", navigation_doc, "Down Down Enter Esc Up Enter Esc Down Enter Enter Tab Ins \"q\""},
    {"help_and_summary", navigation_doc, "F1 Enter Esc PgDn F2 F1 Esc Esc"},
    {"colours", navigation_doc, "F6 F6 F6 F7 F7 F8 F6 F7 F8 F5 F9 F10 Shift+F1 Del \"Q\""},
    {"search_wraps", navigation_doc, "F3 \"tr\" \"eso\" Enter F4 F4 F4 F4 Esc"},
    {"search_messages", navigation_doc, "F3 Enter Esc F4 Esc F3 \"absent\" Enter Esc F3 Esc"},
    {"editor_keys", navigation_doc,
     "F3 \"abcdef\" Left Left Backspace Del Ins Home \"X\" End Tab Ctrl+Left Ctrl+Right Right Esc F3 Ctrl+Right "
     "\"tre\" Backspace Ctrl+Enter Esc"},
    {"history_at_capacity", one_page_doc, "Enter Enter Enter Enter Enter Enter Esc Esc Esc Esc Esc Esc"},
    {"monochrome", navigation_doc, "F6 F7 Down Enter F1 Esc Esc F3 \"tr\" Enter", true},
    {"interpreter_command", programs_doc, "Enter Down Down Up Up Enter", false, {"COMSPEC=/bin/sh"}, "",
     "LANCE.TXT"},
    {"missing_program", programs_doc, "Down Enter Esc Enter"},
    {"no_interpreter", programs_doc, "Down Down Enter Esc", false, {}, "SET COMSPEC="},
    {"search_to_last_page", small_large_doc, "F3 \"zebrure\" Enter F4 PgUp PgUp F2"},
    {"large_search", large_doc, "F3 \"zebrure\" Enter F4 PgUp PgUp F2"},
    // DOS gives a program the largest free block, and refuses to load one
    // that would get less than the header's minimum; the no-memory case
    // lowers that minimum, the only way to reach the viewer's own check.
    {"no_memory", short_pages_doc, "PgDn", false, {"COMSPEC=/bin/sh"}, "", "", -50},
    {"no_memory_for_programs", programs_doc, "Enter Esc Down Enter Esc", false, {"COMSPEC=/bin/sh"}, "", "",
     1 + 0x80, true},
    // Beyond 64 KB in the load image, and in extended memory: start, page
    // turns, a link, the word on the last page, round the end, back.
    {.name = "pages_300", .document = pages_300_doc, .keys = kLargeKeys},
    {.name = "pages_300_ems", .document = pages_300_doc, .keys = kLargeKeys, .ems = true},
    {.name = "long_pages", .document = long_pages_doc,
     .keys = "PgDn PgDn PgDn PgDn PgUp PgUp Esc Home Enter F3 \"zebrure\" Enter F4 F4 F3 \"la suite\" Enter Esc"},
    {.name = "pages_2000", .document = pages_2000_doc, .keys = kLargeKeys},
    {.name = "pages_2000_ems", .document = pages_2000_doc, .keys = kLargeKeys, .ems = true},
    {.name = "pages_2000_without_xms", .document = pages_2000_doc, .keys = kLargeKeys, .xms = false,
     .refusal = "Ce document demande de la mémoire étendue (XMS) :\n"
                "chargez un gestionnaire XMS, par exemple HIMEM.SYS.\n"},
    {.name = "pages_2000_on_dos_2", .document = pages_2000_doc, .keys = kLargeKeys, .before = "VER SET 2 0",
     .dos_major = 2, .refusal = "Ce document demande DOS 3.0 ou plus récent.\n"},
    {.name = "pages_2000_with_too_little_xms", .document = pages_2000_doc, .keys = kLargeKeys, .memsize = 2,
     .refusal = "Ce document demande {kb} Ko de mémoire étendue (XMS),\nil n'en reste que * Ko.\n"},
    // An imported manual beyond conventional memory, with a link area
    // beyond the viewer's segment.
    {.name = "coreutils", .document = coreutils_doc, .keys = "PgDn Down Enter F3 \"sha512sum\" Enter F4 Esc Esc"},
    // DOS with BREAK=ON saw a Ctrl+Break at the viewer's first call after
    // it (a program button's): the viewer goes on, the program runs, the
    // viewer comes back. The handler that was there before asks for an
    // end, as a command interpreter's does.
    {.name = "break_before_program", .document = programs_doc, .keys = "0x0000 Enter Down 0x0000 Up Enter Down",
     .leaves = "LANCE.TXT", .feeder = "B K"},
    // A break that DOS noted while the program ran, and sees at the
    // viewer's next call: that call's, with the viewer's handler back.
    {.name = "break_during_program", .document = programs_doc, .keys = "Enter Down Up Enter Down",
     .leaves = "LANCE.TXT", .feeder = "B P 4B K"},
    // A break while the viewer reads its text into extended memory: the
    // start-up goes on.
    {.name = "break_while_reading_into_xms", .document = pages_2000_doc, .keys = kLargeKeys, .feeder = "B P 3F K"},
    // A critical error while DOS loads a program fails the load: the error
    // screen, then the page. DOS 3.0 has no Fail: the handler returns to
    // the viewer's call itself, with the error (21, drive not ready).
    {.name = "critical_error_at_program", .document = programs_doc, .keys = "Enter Esc Down", .feeder = "E 4B",
     .exec_error = 0x53},
    {.name = "critical_error_at_program_on_dos_3_0", .document = programs_doc, .keys = "Enter Esc Down",
     .before = "VER SET 3 0", .dos_major = 3, .feeder = "E 4B", .exec_error = 0x15},
    // DOS 1: the viewer ends at once through the prefix, showing nothing.
    {"dos_1", navigation_doc, "Enter", false, {"COMSPEC=/bin/sh"}, "VER SET 1 0", "", std::nullopt, false, 1},
};
INSTANTIATE_TEST_SUITE_P(DosBox, DosBoxTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<DosCase>& i) { return std::string(i.param.name); });

// The extended memory goes back when the viewer quits: in 4 MB, there is
// room for one copy of the text, and the second run needs it too. (Ended
// from outside, by the feeder once its keys are used up, the viewer would
// keep it: the second run's own end shows that.)
TEST(DosBox, GivesTheExtendedMemoryBackWhenItQuits) {
  const fs::path dir = test::fresh_dir("dos-xms-back");
  const LoadedDocument doc = load(write_image(many_pages(1800, 61, 2)));
  prepare_run(dir, doc.image, "\"q\"");
  ASSERT_FALSE(HasFatalFailure());
  dosbox::Machine m;
  m.memsize = 4;
  ASSERT_TRUE(dosbox::run(dir, m, "FEEDER.COM\nFOLIO.EXE > FIRST.TXT\nFOLIO.EXE > SECOND.TXT"))
      << "DOSBox did not end; see " << dir;
  EXPECT_EQ(dosbox::read_bytes(dir / "DUMP.BIN").size(), 2 * (kScreenBytes + 2u)) << "a first screen of each run";
  EXPECT_TRUE(dosbox::read_bytes(dir / "FIRST.TXT").empty());
  const std::vector<uint8_t> second = dosbox::read_bytes(dir / "SECOND.TXT");
  EXPECT_TRUE(second.empty()) << std::string(second.begin(), second.end());
  fs::remove_all(dir);
}

// A critical error while the viewer reads its text into extended memory
// (the feeder raises it, as DOS would, at the open of its file or the
// first read): the call fails,
// and the viewer ends with its message and exit code 0, as its other
// start-up refusals, having given the block back: in 4 MB, the next run
// finds room for its copy. On DOS 3.0, which has no Fail, the same.
TEST(DosBox, CriticalErrorAtStartUpGivesTheMessageAndTheMemoryBack) {
  struct Run {
    const char* before;
    const char* call;  // the function that meets the error: open, read
  };
  for (const Run& run : {Run{"", "3D"}, Run{"", "3F"}, Run{"VER SET 3 0", "3D"}, Run{"VER SET 3 0", "3F"}}) {
    const char* before = run.before;
    SCOPED_TRACE(std::string(*before == '\0' ? "DOS 5" : before) + ", function " + run.call);
    const fs::path dir = test::fresh_dir("dos-critical-start");
    const LoadedDocument doc = load(write_image(many_pages(1800, 61, 2)));
    prepare_run(dir, doc.image, "\"q\"");
    ASSERT_FALSE(HasFatalFailure());
    dosbox::Machine m;
    m.memsize = 4;
    ASSERT_TRUE(dosbox::run(dir, m,
                            std::string(before) +
                                "\nFEEDER.COM E " + run.call + "\nFOLIO.EXE > FIRST.TXT\nIF ERRORLEVEL 1 ECHO FAILED > STATUS.TXT\n"
                                "FOLIO.EXE > SECOND.TXT"))
        << "DOSBox did not end; see " << dir;
    const std::vector<uint8_t> first = dosbox::read_bytes(dir / "FIRST.TXT");
    EXPECT_EQ(std::string(first.begin(), first.end()), cp("Ce document n'a pas pu être relu dans son fichier.") + "\r\n");
    // DOSBox opens a line's redirection whether the IF holds or not.
    const std::vector<uint8_t> status = dosbox::read_bytes(dir / "STATUS.TXT");
    EXPECT_EQ(std::string(status.begin(), status.end()).find("FAILED"), std::string::npos) << "exit code not 0";
    EXPECT_EQ(dosbox::read_bytes(dir / "DUMP.BIN").size(), kScreenBytes + 2u) << "the second run's first screen";
    const std::vector<uint8_t> second = dosbox::read_bytes(dir / "SECOND.TXT");
    EXPECT_TRUE(second.empty()) << std::string(second.begin(), second.end());
    if (!HasFailure()) fs::remove_all(dir);
  }
}

// With a mouse driver: a Ctrl+Break that DOS sees at a program button's
// first call, with a handler before the viewer's that asks for an end,
// leaves the viewer running; the program runs, the viewer comes
// back and ends with Q, and no routine of the viewer stays with the driver
// (whose next event would run whatever took the viewer's memory).
TEST(DosBox, BreakLeavesNoMouseRoutineBehind) {
  const fs::path dir = test::fresh_dir("dos-break-mouse");
  const LoadedDocument doc = load(programs_doc());
  prepare_run(dir, doc.image, "0x0000 Enter \"q\"");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(dosbox::run(dir, {}, "FEEDER.COM R B K\nFOLIO.EXE\nFEEDER.COM Q")) << "DOSBox did not end; see " << dir;
  const std::vector<uint8_t> left = dosbox::read_bytes(dir / "LANCE.TXT");
  EXPECT_EQ(std::string(left.begin(), left.end()).substr(0, 5), "LANCE") << "the program did not run";
  EXPECT_EQ(dosbox::read_bytes(dir / "DUMP.BIN").size(), 3 * (kScreenBytes + 2u)) << "a wait before each key";
  const std::vector<uint8_t> held = dosbox::read_bytes(dir / "MOUSE.BIN");
  EXPECT_EQ(std::string(held.begin(), held.end()), "0") << "a routine left with the mouse driver";
  if (!HasFailure()) fs::remove_all(dir);
}

// A program's own critical errors go to the handler that was there before
// the viewer, which answers them (here the feeder's, which notes it and
// fails the call), not to the viewer's: the program is the feeder's query,
// and the error comes at its first file it creates.
TEST(DosBox, AProgramsCriticalErrorGoesToTheHandlerBeforeTheViewer) {
  const fs::path dir = test::fresh_dir("dos-critical-child");
  ImageSpec s;
  s.text = page_text({cp("  Programme"), "", cp("  Lancer")});
  s.page_count = 1;
  LinkBlockSpec b{0x17, 0x1E, 0, 0x30, {}};
  b.buttons = {{at(2, 2), 1, 6, format::kActionRunProgram, 1}};
  s.blocks = {b};
  s.actions = {program_record("FEEDER.COM", 0, "Q")};
  const LoadedDocument doc = load(write_image(s));
  prepare_run(dir, doc.image, "Enter \"q\"");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(dosbox::run(dir, {}, "FEEDER.COM H C 3C\nFOLIO.EXE\nFEEDER.COM Q")) << "DOSBox did not end; see " << dir;
  EXPECT_EQ(dosbox::read_bytes(dir / "DUMP.BIN").size(), 2 * (kScreenBytes + 2u)) << "the page before and after";
  const std::vector<uint8_t> seen = dosbox::read_bytes(dir / "CRIT.BIN");
  EXPECT_EQ(std::string(seen.begin(), seen.end()), "1") << "the program's error did not reach the handler";
  if (!HasFailure()) fs::remove_all(dir);
}

// --- The mouse: DOSBox in an X server of its own, clicked by xdotool ------

// Xvfb on a display that it picks itself; stopped with the object.
class XServer {
 public:
  XServer() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x600x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~XServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// Where the pointer goes in DOSBox's 640 x 400 window for a driver
// position: DOSBox maps the window's width to 720 driver units in its VGA
// text mode, and its height to 200.
std::string window_point(const ScriptEvent& e) {
  const int x = (8 * (e.x + 4) + 4) / 9;
  const int y = 2 * (e.y + 4);
  return std::to_string(x) + " " + std::to_string(y);
}

int xdotool_button(uint16_t buttons) { return buttons == 1 ? 1 : 3; }

// Runs DOSBox on `display` and performs each mouse step once the feeder
// dumped the screen before it. False when DOSBox did not end by itself.
bool run_once_with_mouse(const fs::path& dir, const std::string& display, const std::vector<ScriptStep>& steps) {
  const pid_t pid = fork();
  if (pid == 0) {
    const std::string cmd = "cd '" + dir.string() + "' && DISPLAY=" + display +
                            " SDL_AUDIODRIVER=dummy exec timeout 120 dosbox -conf dosbox.conf -exit -noconsole "
                            ">dosbox.log 2>&1";
    execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  size_t next = 0;  // the step to look at
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::error_code ec;
    const auto size = fs::file_size(dir / "DUMP.BIN", ec);
    const size_t dumps = ec ? 0 : size / (kScreenBytes + 2);
    while (next < steps.size() && dumps > next) {
      const ScriptStep& s = steps[next];
      if (s.events.size() == 1 && s.events[0].is_mouse && dumps == next + 1) {
        const ScriptEvent& e = s.events[0];
        const std::string x = "DISPLAY=" + display + " xdotool ";
        // Moved first, then pressed: the driver reports the two apart.
        std::system((x + "search --sync --class dosbox mousemove --window %1 " + window_point(e)).c_str());
        usleep(100000);
        std::system((x + "click " + std::to_string(xdotool_button(e.buttons))).c_str());
      }
      if (dumps == next + 1) break;
      ++next;
    }
    if (next < steps.size() && dumps == next + 1 && steps[next].events[0].is_mouse) ++next;
    usleep(20000);
  }
}

// run_once_with_mouse, again when DOSBox could not open the display.
bool run_with_mouse(const fs::path& dir, const std::string& display, const std::vector<ScriptStep>& steps) {
  dosbox::write_config(dir, {"svga_s3", "fixed 20000", true}, "FEEDER.COM R\nFOLIO.EXE");
  // SDL now and then fails to open a display that is there; DOSBox then
  // ends before it ran anything.
  for (int attempt = 0; attempt < 5; ++attempt) {
    const bool ended = run_once_with_mouse(dir, display, steps);
    if (fs::exists(dir / "DUMP.BIN")) return ended;
    usleep(200000);
  }
  return false;
}

struct MouseCase {
  const char* name;
  std::vector<uint8_t> (*document)();
  const char* keys;  // every click names its cell
};
void PrintTo(const MouseCase& c, std::ostream* os) { *os << c.name; }

class DosBoxMouseTest : public testing::TestWithParam<MouseCase> {};

// DOSBox's driver shows a cursor of its own in the text buffer (the
// hardware cursor that the viewer asks for is not in the buffer), and
// puts back what it covered when it moves: the cells where the pointer has
// been are not compared.
TEST_P(DosBoxMouseTest, ClicksActAsInTheHeadlessViewer) {
  if (std::system("command -v Xvfb >/dev/null && command -v xdotool >/dev/null") != 0) {
    GTEST_SKIP() << "Xvfb or xdotool missing: tools/setup.sh installs them";
  }
  const MouseCase& c = GetParam();
  const fs::path dir = test::fresh_dir(std::string("dos-mouse-") + c.name);
  const LoadedDocument doc = load(c.document());
  std::vector<ScriptStep> steps;
  std::string error;
  ASSERT_TRUE(parse_script(c.keys, steps, error)) << error;
  prepare_run(dir, doc.image, steps);
  ASSERT_FALSE(HasFatalFailure());
  // A loaded machine has seen an X server that no client could open: a
  // fresh one is started for the next try.
  bool ended = false;
  for (int server = 0; server < 3 && !ended; ++server) {
    XServer x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    ended = run_with_mouse(dir, x.display(), steps);
    if (!ended && fs::exists(dir / "DUMP.BIN")) break;  // DOSBox ran and did not end: no X fault
  }
  ASSERT_TRUE(ended) << "DOSBox did not end; see " << dir;
  const std::vector<uint8_t> dumps = dosbox::read_bytes(dir / "DUMP.BIN");

  constexpr size_t kDump = kScreenBytes + 2;
  std::vector<uint16_t> visited = {at(12, 39)};  // where mouse_setup puts it
  size_t waits = 0;  // headless
  for (size_t k = 0; k <= steps.size(); ++k, ++waits) {
    if (k > 0 && steps[k - 1].events[0].is_mouse) {
      const ScriptEvent& e = steps[k - 1].events[0];
      visited.push_back(at(e.y / 8, e.x / 8));
    }
    HeadlessPlatform platform({steps.begin(), steps.begin() + static_cast<long>(k)}, false, true);
    platform.set_environment({"COMSPEC=/bin/sh"});
    Session session(doc.image, platform);
    session.run(platform);
    if (session.viewer.ended) break;
    ASSERT_LE((k + 1) * kDump, dumps.size()) << "no dump after " << k << " steps";
    ScreenBuffer want = session.console.screen;
    std::vector<uint8_t> got(dumps.begin() + static_cast<long>(k * kDump),
                             dumps.begin() + static_cast<long>(k * kDump + kScreenBytes));
    for (uint16_t v : visited) {
      got[v] = want.bytes[v];
      got[v + 1] = want.bytes[v + 1];
    }
    ASSERT_TRUE(std::equal(got.begin(), got.end(), want.bytes.begin()))
        << "after " << k << " steps:\n" << differences(got.data(), want);
    EXPECT_EQ(dumps[k * kDump + kScreenBytes] | dumps[k * kDump + kScreenBytes + 1] << 8, platform.beeps)
        << "beeps after " << k << " steps";
  }
  EXPECT_EQ(dumps.size(), waits * kDump) << "waits in DOSBox and headless";
  fs::remove_all(dir);
}

// A first click selects, a second presses; the right button is Esc; the
// arrows' cells turn pages. DOSBox 0.74 passes no middle button on, and two
// buttons pressed together reach the driver as two events: F2 from the
// mouse is left to the headless suite, on the same code.
const MouseCase kMouseCases[] = {
    {"guide", guide, "click@18,28 click@18,28 right@5,5 Esc"},
    {"navigation", navigation_doc, "click@3,5 click@3,5 right@0,0 click@24,79 click@0,78 click@5,4 click@5,4"},
};
INSTANTIATE_TEST_SUITE_P(DosBoxMouse, DosBoxMouseTest, testing::ValuesIn(kMouseCases),
                         [](const testing::TestParamInfo<MouseCase>& i) { return std::string(i.param.name); });

// The viewer never leaves interrupts off: with them off the BIOS clock and
// the mouse driver stop. The feeder, in its timing mode, keeps the FLAGS of
// each of the viewer's calls at a wait.
TEST(DosBox, InterruptsStayOnWhileTheViewerRuns) {
  const fs::path dir = test::fresh_dir("dos-interrupts");
  const std::vector<uint8_t> image = guide();
  const LoadedDocument doc = load(image);
  std::vector<ScriptStep> steps;
  std::string error;
  ASSERT_TRUE(parse_script("PgDn F1 Esc F3 \"cran\" Enter Down Enter Esc", steps, error)) << error;
  prepare_run(dir, doc.image, steps);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(dosbox::run(dir, {}, "FEEDER.COM T\nFOLIO.EXE")) << "DOSBox did not end; see " << dir;
  const std::vector<uint8_t> times = dosbox::read_bytes(dir / "TICKS.BIN");
  constexpr size_t kRecord = 10;  // the FLAGS word last
  ASSERT_EQ(times.size(), (steps.size() + 2) * kRecord) << "the install and every wait";
  for (size_t i = kRecord; i < times.size(); i += kRecord) {
    const uint16_t flags = static_cast<uint16_t>(times[i + 8] | times[i + 9] << 8);
    EXPECT_NE(flags & 0x0200, 0) << "wait " << i / kRecord - 1 << ": FLAGS " << std::hex << flags;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace folio
