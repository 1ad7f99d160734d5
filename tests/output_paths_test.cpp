// Every program of the project that writes a file the user or the build
// names (the tools, the guide's build steps, the benchmarks' documents)
// against every kind of path it may be given: a regular file is replaced
// whole, a symlink's target is written and the link kept, what is not a
// regular file is written into (never replaced), and what cannot take the
// bytes is an error that leaves it as it was, with no temporary file left.
// The files of a folder that a writer fills by names of its own (a static
// site's pages) are another matter: whatever stands at such a name is
// replaced by a regular file, never followed nor opened.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/command.h"
#include "support/scratch.h"

namespace folio {
namespace {

void write_text(const std::string& path, const std::string& text) { test::write_file(path, text); }

std::string read_text(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// A page of text, so that every output but a check's report is longer than
// the file size that stands for a full disk.
std::string source_text() {
  std::string s = "start home\npage home\n|Sommaire\n|  Quitter\n^  qqqqqqq\nbutton q quit\n";
  for (int i = 0; i < 22; ++i) s += "|" + std::string(70, static_cast<char>('a' + i)) + "\n";
  return s;
}

std::string markdown_text() {
  std::string s = "# Titre\n";
  for (int i = 0; i < 22; ++i) s += "\n" + std::string(70, static_cast<char>('a' + i)) + "\n";
  return s;
}

// A manual whose source is written in several pieces: a write that fails
// after the first must still leave the path as it was.
std::string info_text() {
  std::string s;
  for (int n = 0; n < 60; ++n) {
    s += "\x1f\nFile: doc.info,  Node: N" + std::to_string(n) + ",  Up: Top\n\nTitre\n";
    for (int i = 0; i < 40; ++i) s += std::string(70, static_cast<char>('a' + i % 26)) + "\n";
  }
  return s + "Fin du manuel\n";
}

struct Writer {
  std::string command;  // OUTPUT stands for the path, or its folder with a fixed name
  std::string input;    // the file it reads, if any
  std::string gives;    // bytes its output holds
  int fails_with;       // its exit status for a path it cannot write (2 for its own input)
  // The name it writes in the folder given, when it takes no file name.
  std::string fixed_name;
  // The shell opens the path for it (a redirection): what the shell
  // refuses is the shell's, and it cuts a file before anything is written.
  bool redirected = false;
  // Its fixed name is replaced by a regular file, whatever stands there.
  bool replaces = false;
};

// Where one case writes, and what it must find once the writer has run.
struct Target {
  std::string folder, base, name;  // the path's folder, its name there, and both
  std::string other;               // the start of the names of the case's other files
  std::string path;                // what the writer is given: name, unless the kind says
  std::string written_to;          // where the bytes must land, or "" for nowhere
  std::string kept;                // what a file the write failed on still holds
  std::string untouched;           // a file that must still hold "old", if any
  std::string absent;              // a name that must not have been made, if any
  bool replaced = false;           // the path must end as a regular file of its own
  int status = 0;
  std::string message;
  int fails_with = 0;       // the writer's status for a path it cannot write
  bool redirected = false;  // the shell opens the path for the writer

  std::string beside(const std::string& file) const { return folder + "/" + other + file; }
  // The path cannot take the bytes; a redirection fails in the shell's words.
  void fails(const char* why) {
    written_to = "";
    status = fails_with;
    message = redirected ? "" : why;
  }
  // The path is opened, the bytes are refused: the writer's own words.
  void write_fails(const char* why) {
    fails(why);
    message = why;
  }
  // For a writer that replaces its fixed names: the bytes land at the
  // name itself, which becomes a regular file.
  void replace() {
    written_to = name;
    status = 0;
    message = "";
    replaced = true;
  }
};

// Files of the system's kinds, made for the test where it may.
struct Places {
  std::string null_device, full_device, locked;
};

struct PathKind {
  const char* name;
  // Makes the path of `t` for writer `w` and says what must come of it.
  void (*make)(Target& t, const Writer& w, const Places& places);
  bool names_the_input = false;  // only for a writer that opens a file it reads
  bool keeps_inode = true;       // the path is the same file afterwards
  bool fifo = false;             // something must read what is written
  const char* shell_limit = "";  // run before the writer, in its shell
};

// A fixed name reaches a device through a link.
void to_device(Target& t, const Writer& w, const std::string& device) {
  if (w.fixed_name.empty()) {
    t.path = device;
  } else {
    ASSERT_EQ(::symlink(device.c_str(), t.name.c_str()), 0);
  }
  t.written_to = "";
}

const PathKind kPathKinds[] = {
    {"regular file", [](Target& t, const Writer&, const Places&) { write_text(t.name, "old"); }, false, false},
    {"symlink",
     [](Target& t, const Writer& w, const Places&) {
       write_text(t.beside("target"), "old");
       ASSERT_EQ(::symlink((t.other + "target").c_str(), t.name.c_str()), 0);
       t.written_to = t.beside("target");
       if (w.replaces) t.replace(), t.untouched = t.beside("target");
     }},
    {"dangling symlink",
     [](Target& t, const Writer& w, const Places&) {
       ASSERT_EQ(::symlink((t.other + "new").c_str(), t.name.c_str()), 0);
       t.written_to = t.beside("new");
       if (w.replaces) t.replace(), t.absent = t.beside("new");
     }},
    {"symlink loop",
     [](Target& t, const Writer& w, const Places&) {
       ASSERT_EQ(::symlink((t.other + "loop").c_str(), t.name.c_str()), 0);
       ASSERT_EQ(::symlink(t.base.c_str(), t.beside("loop").c_str()), 0);
       t.fails("Too many levels of symbolic links");
       if (w.replaces) t.replace();
     }},
    {"device",
     [](Target& t, const Writer& w, const Places& places) {
       to_device(t, w, places.null_device);
       if (w.replaces) t.replace();
     }},
    {"FIFO",
     [](Target& t, const Writer& w, const Places&) {
       ASSERT_EQ(::mkfifo(t.name.c_str(), 0600), 0);
       t.written_to = "";
       if (w.replaces) t.replace();
     },
     false, true, true},
    {"directory",
     [](Target& t, const Writer&, const Places&) {
       ASSERT_EQ(::mkdir(t.name.c_str(), 0755), 0);
       t.fails("Is a directory");
     }},
    {"the input by another name",
     [](Target& t, const Writer& w, const Places&) {
       ASSERT_EQ(::symlink(w.input.c_str(), t.name.c_str()), 0);
       t.fails("would ");
       t.status = 2;  // refused as a command line is, before any work
     },
     true},
    {"full device",
     [](Target& t, const Writer& w, const Places& places) {
       to_device(t, w, places.full_device);
       t.write_fails("No space left on device");
       if (w.replaces) t.replace();
     }},
    {"full disk",
     // Files may not grow past 512 bytes: longer than any message, shorter
     // than any output but a check's report.
     [](Target& t, const Writer&, const Places&) {
       write_text(t.name, "old");
       t.fails("File too large");
       t.kept = "old";
       if (t.redirected) {
         // The shell cuts the file first; a report is shorter than the limit.
         t.status = 0;
         t.message = t.kept = "";
         t.written_to = t.name;
       }
     },
     false, true, false, "ulimit -f 1; trap '' XFSZ; "},
    {"read-only folder",
     [](Target& t, const Writer&, const Places& places) {
       t.path = places.locked + "/" + t.base;
       t.written_to = t.path;
       // Root writes anywhere: then the folder is only another folder.
       if (geteuid() != 0) t.fails("Permission denied");
     },
     false, false},
};

TEST(OutputPaths, EveryWriterTreatsEveryKindOfPath) {
  const std::string dir = test::fresh_dir("outputs");
  const std::string source = dir + "/doc.txt", image = dir + "/doc.fol", markdown = dir + "/doc.md";
  const std::string info = dir + "/doc.info";
  write_text(source, source_text());
  write_text(markdown, markdown_text());
  write_text(info, info_text());
  ASSERT_EQ(test::run_folio("build " + source + " -o " + image).status, 0);
  const std::string image_bytes = read_text(image);
  const auto original = [&](const std::string& input) {
    return input == source ? source_text() : input == image ? image_bytes : input == info ? info_text() : markdown_text();
  };
  // Devices of our own where we may make them, so that a writer that
  // replaced one would not replace the system's.
  Places places{"/dev/null", "/dev/full", dir + "/locked"};
  if (::mknod((dir + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) places.null_device = dir + "/null";
  if (::mknod((dir + "/full").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0) places.full_device = dir + "/full";
  ASSERT_EQ(::mkdir(places.locked.c_str(), 0555), 0);
  const std::string folio = FOLIO_BINARY;
  const Writer writers[] = {
      {folio + " build " + source + " -o OUTPUT", source, image_bytes, 2, "", false},
      {folio + " build --exe " + source + " -o OUTPUT", source, image_bytes, 2, "", false},
      {folio + " build --dos " + source + " -o OUTPUT", source, "MZ", 2, "", false},
      {folio + " unbuild " + image + " -o OUTPUT", image, "|Sommaire", 2, "", false},
      {folio + " import " + markdown + " -o OUTPUT", markdown, "Titre", 2, "", false},
      {folio + " import " + info + " -o OUTPUT", info, "|   Fin du manuel", 2, "", false},
      {folio + " check " + image + " >OUTPUT", image, "0 errors", 2, "", true},
      {folio + " export --html " + image + " -o OUTPUT", image, "<html", 1, "index.html", false, true},
      {folio + " export --web " + image + " -o OUTPUT", image, "<html", 1, "", false},
      // The guide's build steps.
      {std::string(FOLIO_COMPILE_BINARY) + " " + source + " -o OUTPUT", source, image_bytes, 2, "", false},
      {std::string(FOLIO_EMBED_BINARY) + " " + image + " OUTPUT", image, "kBuiltinDocumentSize = ", 1, "", false},
      {std::string(FOLIO_BENCH_DOCUMENTS) + " OUTPUT", "", "FOLIODOC", 1, "builtin.fol", false},
  };
  int n = 0;
  for (const Writer& w : writers) {
    for (const PathKind& kind : kPathKinds) {
      if (kind.names_the_input && (w.input.empty() || w.redirected)) continue;
      SCOPED_TRACE(w.command + " (" + kind.name + ")");
      // The path's folder and name: a folder of the case's own for a
      // writer of a fixed name. Other files of the case: beside the path,
      // or alone in its folder.
      Target t;
      t.folder = dir;
      t.base = "out" + std::to_string(++n);
      if (!w.fixed_name.empty()) {
        t.folder = dir + "/" + t.base;
        t.base = w.fixed_name;
        ASSERT_EQ(::mkdir(t.folder.c_str(), 0755), 0);
      }
      t.name = t.path = t.written_to = t.folder + "/" + t.base;
      t.other = w.fixed_name.empty() ? t.base + "-" : "";
      t.fails_with = w.fails_with;
      t.redirected = w.redirected;
      ASSERT_NO_FATAL_FAILURE(kind.make(t, w, places));
      std::string command = w.command;
      command.replace(command.find("OUTPUT"), 6, w.fixed_name.empty() ? t.path : t.path.substr(0, t.path.rfind('/')));
      command = kind.shell_limit + command;
      // A FIFO's bytes go to whoever reads it; here a reader that counts them.
      std::atomic<bool> done{false};
      size_t fifo_bytes = 0;
      std::thread reader;
      if (kind.fifo) {
        const int fd = ::open(t.name.c_str(), O_RDWR | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        reader = std::thread([&, fd] {
          char buf[65536];
          for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
              const ssize_t got = ::read(fd, buf, sizeof buf);
              if (got > 0) fifo_bytes += static_cast<size_t>(got);
            } else if (done) {
              break;
            }
          }
          ::close(fd);
        });
      }
      struct stat before {};
      const bool existed = ::lstat(t.path.c_str(), &before) == 0;
      const test::CommandResult r = test::run_command(command);
      done = true;
      if (reader.joinable()) reader.join();
      EXPECT_EQ(r.status, t.status) << r.err;
      if (!t.message.empty()) {
        EXPECT_NE(r.err.find(t.message), std::string::npos) << r.err;
      }
      // The path is what it was: the same kind of file, the same inode;
      // or, replaced, a regular file.
      struct stat after {};
      if (t.replaced) {
        ASSERT_EQ(::lstat(t.path.c_str(), &after), 0);
        EXPECT_TRUE(S_ISREG(after.st_mode)) << std::oct << after.st_mode;
      } else if (existed) {
        ASSERT_EQ(::lstat(t.path.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
        if (kind.keeps_inode) {
          EXPECT_EQ(after.st_ino, before.st_ino);
        }
      }
      if (!t.written_to.empty()) {
        // Only a file is read back: opening a FIFO left there would wait.
        struct stat got {};
        ASSERT_EQ(::stat(t.written_to.c_str(), &got), 0) << t.written_to;
        ASSERT_TRUE(S_ISREG(got.st_mode)) << t.written_to << " is no regular file";
        EXPECT_NE(read_text(t.written_to).find(w.gives), std::string::npos);
      }
      if (!t.kept.empty()) {
        EXPECT_EQ(read_text(t.name), t.kept);
      }
      if (kind.fifo) {
        EXPECT_EQ(fifo_bytes > 0, !t.replaced) << fifo_bytes << " bytes through the FIFO";
      }
      if (!t.untouched.empty()) {
        EXPECT_EQ(read_text(t.untouched), "old");
      }
      if (!t.absent.empty()) {
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(t.absent))) << t.absent;
      }
      if (!w.input.empty()) {
        EXPECT_EQ(read_text(w.input), original(w.input));
      }
      // No temporary file left behind: NAME.XXXXXX.
      for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        const std::string f = e.path().filename();
        EXPECT_FALSE(f.size() > 7 && f.find('.') == f.size() - 7) << f;
      }
    }
  }
  ::chmod(places.locked.c_str(), 0755);
  std::filesystem::remove_all(dir);
}

// The tests' own writer of fixtures fails the test on what cannot take
// the bytes, instead of leaving a cut fixture to be read.
TEST(OutputPaths, TheTestsWriterFailsOnWhatCannotTakeTheBytes) {
  const std::string dir = test::fresh_dir("test-writer");
  struct Case {
    std::string path;
    const char* message;
  };
  const Case cases[] = {{"/dev/full", "No space left on device"},
                        {dir, "Is a directory"},
                        {dir + "/none/file", "No such file or directory"}};
  for (const Case& c : cases) {
    EXPECT_NONFATAL_FAILURE(test::write_file(c.path, std::string(100000, 'x')), c.message);
  }
  EXPECT_TRUE(test::write_file(dir + "/file", "bytes"));
  EXPECT_EQ(read_text(dir + "/file"), "bytes");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace folio
