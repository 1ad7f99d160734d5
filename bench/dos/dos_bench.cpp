// The MS-DOS viewer measured in DOSBox: its code and data against the one
// 64 KB segment, how deep its stack goes, and the time of a page change, of
// a search through the largest document DOS can hold and of the start-up,
// at cycles=fixed 3000 (about a 16 MHz 386SX) and as a ratio to the same
// steps at cycles=max. Times are the emulated machine's: the feeder reads
// the BIOS tick count and the timer within the tick at each wait.
// A document of 3 MB, in extended memory, is measured at fixed 3000 too;
// with PEER_FOLIO, the same steps on that folio's DOS viewer, side by side.
//   folio_bench_dos FEEDER.COM VIEWER.ELF WORKDIR [PEER_FOLIO]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../viewer/documents.h"
#include "compiler/image_writer.h"
#include "doc/image_format.h"
#include "dos/dosbox_run.h"
#include "dos/settings.h"
#include "host/document/document_file.h"
#include "packagers/dos_executable_writer.h"
#include "play/script.h"

namespace fs = std::filesystem;
using namespace folio;

namespace {

constexpr double kTimerHz = 1193182.0;  // the PC's timer input
const char* kFeeder = nullptr;          // FEEDER.COM
constexpr size_t kTimeRecord = 10;      // TICKS.BIN, see feeder.S
constexpr uint16_t kInterruptFlag = 0x0200;
constexpr uint16_t kHugePages = 2200;    // about 3 MB of text

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "folio_bench_dos: %s\n", why.c_str());
  std::exit(1);
}

struct Carrier {
  std::string name;
  DocumentImage image;
  LoadedDocument loaded;  // keeps the bytes
  std::vector<uint8_t> exe;
};

Carrier carrying(const std::string& name, const std::vector<uint8_t>& bytes) {
  Carrier d;
  d.name = name;
  std::string error;
  if (!load_document_bytes(bytes, name, d.loaded, error)) fail(error);
  d.image = d.loaded.image;
  if (!make_dos_executable({kDosViewer, kDosViewerSize}, d.image, d.exe, error)) fail(name + ": " + error);
  return d;
}

uint16_t word_at(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The largest generated document that DOS holds in conventional memory.
Carrier largest() {
  for (uint16_t pages = 600; pages > 1; pages -= 5) {
    const std::vector<uint8_t> bytes = write_image(bench::generated_document(pages));
    LoadedDocument loaded;
    std::string error;
    std::vector<uint8_t> exe;
    if (!load_document_bytes(bytes, "generated", loaded, error)) fail(error);
    // In the load image: a text behind it goes to extended memory.
    if (make_dos_executable({kDosViewer, kDosViewerSize}, loaded.image, exe, error) &&
        word_at(exe.data() + 48 + word_at(exe.data() + 0x10) + dos_settings::kOffFarTextSize) == 0) {
      return carrying(std::to_string(pages) + " generated pages", bytes);
    }
  }
  fail("no generated document fits");
}

// The same document carried by another folio's DOS viewer (`build --dos`
// of the image).
Carrier carried_by(const fs::path& folio, const fs::path& work, const Carrier& d) {
  Carrier c;  // its image points into d's bytes
  c.name = d.name;
  c.image = d.image;
  const fs::path image = work / "peer.fol", exe = work / "PEER.EXE";
  const std::vector<uint8_t> bytes(d.loaded.bytes.data(), d.loaded.bytes.data() + d.loaded.bytes.size());
  if (!dosbox::write_bytes(image, bytes)) fail("cannot write " + image.string());
  const std::string cmd = "'" + folio.string() + "' build '" + image.string() + "' --dos -o '" + exe.string() + "'";
  if (std::system(cmd.c_str()) != 0) fail(cmd);
  c.exe = dosbox::read_bytes(exe);
  return c;
}

// The largest generated document that another folio's `build --dos`
// writes (into the load image: it refuses more), carried by it.
Carrier largest_with(const fs::path& folio, const fs::path& work) {
  const fs::path image = work / "peer.fol", exe = work / "PEER.EXE";
  for (uint16_t pages = 600; pages > 1; pages -= 5) {
    const std::vector<uint8_t> bytes = write_image(bench::generated_document(pages));
    if (!dosbox::write_bytes(image, bytes)) fail("cannot write " + image.string());
    fs::remove(exe);
    const std::string cmd = "'" + folio.string() + "' build '" + image.string() + "' --dos -o '" + exe.string() +
                            "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) continue;
    const std::vector<uint8_t> built = dosbox::read_bytes(exe);
    if (word_at(built.data() + 48 + word_at(built.data() + 0x10) + dos_settings::kOffFarTextSize) != 0) continue;
    Carrier c = carrying(std::to_string(pages) + " generated pages", bytes);
    c.exe = built;
    return c;
  }
  fail("no generated document fits the peer");
}

std::vector<ScriptStep> script(const std::string& keys) {
  std::vector<ScriptStep> steps;
  std::string error;
  if (!parse_script(keys, steps, error)) fail(error);
  return steps;
}

// Seconds of each wait since the feeder was installed: entry 0 is the
// install, entry k + 1 the wait before step k.
std::vector<double> waits(const fs::path& ticks_file) {
  const std::vector<uint8_t> b = dosbox::read_bytes(ticks_file);
  std::vector<double> t;
  for (size_t i = 0; i + kTimeRecord <= b.size(); i += kTimeRecord) {
    uint32_t ticks = b[i] | b[i + 1] << 8 | b[i + 2] << 16 | uint32_t{b[i + 3]} << 24;
    const uint32_t count = b[i + 4] | b[i + 5] << 8;
    const bool pending = b[i + 6] != 0;
    const uint16_t flags = static_cast<uint16_t>(b[i + 8] | b[i + 9] << 8);
    // With interrupts off the BIOS clock stops, and so would this clock.
    if (i != 0 && (flags & kInterruptFlag) == 0) fail("the viewer waits with interrupts off");
    // The count wrapped to a new tick whose interrupt had not come yet.
    if (pending && count > 0x8000) ++ticks;
    const uint32_t within = 0x10000 - (count == 0 ? 0x10000 : count);
    t.push_back((double(ticks) * 65536.0 + within) / kTimerHz);
  }
  if (t.size() < 2) fail("no waits in " + ticks_file.string());
  const double install = t[0];
  for (double& x : t) x -= install;
  return t;
}

std::vector<double> run_timed(const fs::path& work, const Carrier& d, const dosbox::Machine& m,
                              const std::vector<ScriptStep>& steps) {
  const fs::path dir = work / "timed";
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::vector<uint8_t> keys;
  if (!dosbox::key_file(steps, keys)) fail("mouse events in a script");
  dosbox::write_bytes(dir / "FOLIO.EXE", d.exe);
  dosbox::write_bytes(dir / "KEYS.BIN", keys);
  fs::copy_file(kFeeder, dir / "FEEDER.COM");
  const bool max = m.cycles == "max";
  if (!dosbox::run(dir, m, max ? "FEEDER.COM W T\nFOLIO.EXE" : "FEEDER.COM T\nFOLIO.EXE")) fail("DOSBox did not end, see " + dir.string());
  std::vector<double> t = waits(dir / "TICKS.BIN");
  if (t.size() != steps.size() + 2) fail("waits missing in " + dir.string());
  return t;
}

struct Times {
  double page_change = 0, search = 0, startup_guide = 0, startup_largest = 0;
};

// Alternating page turns: the time from a key to the next wait.
constexpr int kTurnsFixed = 40, kTurnsMax = 400;
// Searches from the summary for the title of the last page.
constexpr int kSearchesFixed = 2, kSearchesMax = 20;

Times measure(const fs::path& work, const Carrier& guide, const Carrier& big, const dosbox::Machine& m,
              bool fast) {
  Times r;
  std::string turns;
  const int n = fast ? kTurnsMax : kTurnsFixed;
  for (int i = 0; i < n / 2; ++i) turns += "PgDn PgUp ";
  std::vector<double> t = run_timed(work, big, m, script(turns));
  r.startup_largest = t[1];
  r.page_change = (t[t.size() - 1] - t[1]) / n;

  t = run_timed(work, guide, m, script("Esc"));
  r.startup_guide = t[1];

  const std::string word = "chapitre " + std::to_string(big.image.page_count) + " :";
  std::string typing;
  for (char c : word) typing += c == ' ' ? "Space " : std::string("\"") + c + "\" ";
  const int searches = fast ? kSearchesMax : kSearchesFixed;
  std::string keys;
  for (int i = 0; i < searches; ++i) keys += "F2 F3 " + typing + "Enter ";
  const std::vector<ScriptStep> steps = script(keys);
  t = run_timed(work, big, m, steps);
  // Step k runs from wait k + 1 to wait k + 2; each search's Enter is the
  // last step of its group.
  const size_t group = steps.size() / searches;
  double sum = 0;
  for (int i = 0; i < searches; ++i) {
    const size_t k = group * (i + 1) - 1;
    sum += t[k + 2] - t[k + 1];
  }
  r.search = sum / searches;
  return r;
}

// How deep the stack went: the viewer's stack is filled with a pattern in
// the file, and the feeder writes it back at the end.
int stack_depth(const fs::path& work, const Carrier& d, const std::string& keys, uint32_t stack_top) {
  const fs::path dir = work / "stack";
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::vector<uint8_t> exe = d.exe;
  for (uint32_t i = 0; i < stack_top; ++i) exe[48 + i] = 0xA5;
  std::vector<uint8_t> bytes;
  if (!dosbox::key_file(script(keys), bytes)) fail("mouse events in a script");
  dosbox::write_bytes(dir / "FOLIO.EXE", exe);
  dosbox::write_bytes(dir / "KEYS.BIN", bytes);
  fs::copy_file(kFeeder, dir / "FEEDER.COM");
  if (!dosbox::run(dir, {}, "FEEDER.COM S\nFOLIO.EXE")) fail("DOSBox did not end, see " + dir.string());
  const std::vector<uint8_t> stack = dosbox::read_bytes(dir / "STACK.BIN");
  if (stack.size() < stack_top) fail("no stack written in " + dir.string());
  uint32_t untouched = 0;
  while (untouched < stack_top && stack[untouched] == 0xA5) ++untouched;
  return static_cast<int>(stack_top - untouched);
}

// Section sizes of the linked viewer, from binutils' size.
struct Sizes {
  long text = 0, rodata = 0, data = 0, bss = 0;
};
Sizes sections(const char* elf) {
  Sizes s;
  const std::string cmd = std::string("size -A '") + elf + "'";
  std::FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) fail("size");
  char name[64];
  long size = 0, addr = 0;
  char line[256];
  while (std::fgets(line, sizeof line, p) != nullptr) {
    if (std::sscanf(line, "%63s %ld %ld", name, &size, &addr) != 3) continue;
    const std::string n = name;
    if (n == ".text") s.text = size;
    else if (n == ".rodata") s.rodata = size;
    else if (n == ".data" || n == ".init_array") s.data += size;
    else if (n == ".bss") s.bss = size;
  }
  pclose(p);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: folio_bench_dos FEEDER.COM VIEWER.ELF WORKDIR [PEER_FOLIO]\n");
    return 2;
  }
  kFeeder = argv[1];
  const fs::path work = argv[3];
  fs::create_directories(work);

  const uint32_t stack_top = word_at(kDosViewer + dos_settings::kOffStackTop);
  const uint32_t image_end = word_at(kDosViewer + dos_settings::kOffImageEnd);
  const Sizes s = sections(argv[2]);
  std::printf("## MS-DOS viewer: one segment of 65,536 bytes\n\n");
  std::printf("| part | bytes |\n|---|---:|\n");
  std::printf("| stack (start-up, and every call but the mouse routine's) | %u |\n", stack_top);
  std::printf("| code (.text) | %ld |\n| constants (.rodata) | %ld |\n", s.text, s.rodata);
  std::printf("| data (.data, constructors) | %ld |\n| zeroed data (.bss) | %ld |\n", s.data, s.bss);
  std::printf("| the segment in use | %u (%.1f %% of 65,536) |\n\n", image_end, 100.0 * image_end / 65536.0);

  const auto builtin = bench::builtin_document();
  const Carrier guide = carrying("the guide", {builtin.begin(), builtin.end()});
  const Carrier big = largest();
  std::printf("Largest generated document DOS holds: %s, %u KB of text (the executable %zu KB).\n\n",
              big.name.c_str(), big.image.text_size / 1024, big.exe.size() / 1024);

  const int depth_guide =
      stack_depth(work, guide, "PgDn Down Enter Esc F1 Esc F3 \"cran\" Enter F4 F4 Esc F6 F7 F8 F5 Esc Esc", stack_top);
  const int depth_search = stack_depth(work, big, "F3 \"chapitre\" Enter F4 F4 F4 PgDn PgUp", stack_top);
  std::printf("Stack used: %d bytes over the guide's windows, help, search and colours; %d over searches of "
              "the largest document (of %u).\n\n",
              depth_guide, depth_search, stack_top);

  // FOLIO_BENCH_DOS_QUICK=1: the VGA at fixed 3000 alone, the CGA and
  // cycles=max rows as the same figures.
  const bool quick = std::getenv("FOLIO_BENCH_DOS_QUICK") != nullptr;
  const Times slow = measure(work, guide, big, {"svga_s3", "fixed 3000"}, false);
  const Times cga = quick ? slow : measure(work, guide, big, {"cga", "fixed 3000"}, false);
  const Times fast = quick ? slow : measure(work, guide, big, {"svga_s3", "max"}, true);
  std::printf("| step | VGA, fixed 3000 | CGA, fixed 3000 | VGA, max | fixed 3000 / max |\n|---|---:|---:|---:|---:|\n");
  auto row = [](const char* what, double a, double c, double b) {
    std::printf("| %s | %.1f ms | %.1f ms | %.2f ms | %.1f |\n", what, a * 1000, c * 1000, b * 1000, a / b);
  };
  row("page change (largest document)", slow.page_change, cga.page_change, fast.page_change);
  row(("F3 search, summary to the last page (" + big.name + ")").c_str(), slow.search, cga.search, fast.search);
  row("start-up, the guide", slow.startup_guide, cga.startup_guide, fast.startup_guide);
  row(("start-up, " + big.name).c_str(), slow.startup_largest, cga.startup_largest, fast.startup_largest);

  // A document far beyond conventional memory, which the viewer reads into
  // extended memory at start.
  const Carrier huge = carrying(std::to_string(kHugePages) + " generated pages",
                                write_image(bench::generated_document(kHugePages)));
  const Times xms = measure(work, guide, huge, {"svga_s3", "fixed 3000"}, false);
  std::printf("\n%s: %u KB of text, in extended memory (the executable %zu KB).\n\n", huge.name.c_str(),
              huge.image.text_size / 1024, huge.exe.size() / 1024);
  std::printf("| step | VGA, fixed 3000 |\n|---|---:|\n");
  std::printf("| page change | %.1f ms |\n| F3 search, summary to the last page | %.0f ms |\n", xms.page_change * 1000,
              xms.search * 1000);
  std::printf("| start-up (the text read into extended memory) | %.0f ms |\n", xms.startup_largest * 1000);

  // Against another folio's DOS viewer (the build before a change), on the
  // same documents in the same run; fixed-cycle times are the same in
  // every run.
  if (argc == 5) {
    const fs::path peer = argv[4];
    const Carrier peer_guide = carried_by(peer, work, guide);
    const Carrier peer_big = carried_by(peer, work, big);
    const Times before = measure(work, peer_guide, peer_big, {"svga_s3", "fixed 3000"}, false);
    // The largest document that the peer held before a change may be
    // another than this build's: it is measured on both.
    const Carrier peer_largest = largest_with(peer, work);
    const Carrier same = carrying(peer_largest.name, write_image(bench::generated_document(peer_largest.image.page_count)));
    const Times same_here = measure(work, guide, same, {"svga_s3", "fixed 3000"}, false);
    const Times same_peer = measure(work, peer_guide, peer_largest, {"svga_s3", "fixed 3000"}, false);
    std::printf("\nAgainst %s, VGA, fixed 3000:\n\n", peer.c_str());
    std::printf("| step | this build | the peer | this / the peer |\n|---|---:|---:|---:|\n");
    auto against = [](const char* what, double a, double b) {
      std::printf("| %s | %.1f ms | %.1f ms | %.3f |\n", what, a * 1000, b * 1000, a / b);
    };
    against("page change (largest document)", slow.page_change, before.page_change);
    against("F3 search, summary to the last page", slow.search, before.search);
    against("start-up, the guide", slow.startup_guide, before.startup_guide);
    against("start-up, the largest document", slow.startup_largest, before.startup_largest);
    const std::string peers = " (" + same.name + ", " + std::to_string(same.image.text_size / 1024) +
                              " KB: the peer's largest; here " + (word_at(same.exe.data() + 48 + word_at(same.exe.data() + 0x10) + dos_settings::kOffFarTextSize) != 0
                                   ? "in extended memory"
                                   : "in the load image") + ")";
    against(("page change" + peers).c_str(), same_here.page_change, same_peer.page_change);
    against(("F3 search, summary to the last page" + peers).c_str(), same_here.search, same_peer.search);
    against(("start-up" + peers).c_str(), same_here.startup_largest, same_peer.startup_largest);
  }
  return 0;
}
