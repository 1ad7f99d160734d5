// Every program of the project that writes a file the user or the build
// names (the tools, the guide's build steps, the benchmarks' documents)
// against every kind of path it may be given: a regular file is replaced
// whole, a symlink's target is written and the link kept, what is not a
// regular file is written into (never replaced), and what cannot take the
// bytes is an error that leaves it as it was, with no temporary file left.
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

enum class Kind {
  kRegular,
  kSymlink,
  kDanglingSymlink,
  kLinkLoop,
  kDevice,
  kFifo,
  kDirectory,
  kInput,
  kFullDevice,
  kFullDisk,
  kReadOnlyFolder,
};
constexpr Kind kKinds[] = {Kind::kRegular, Kind::kSymlink,    Kind::kDanglingSymlink, Kind::kLinkLoop,
                           Kind::kDevice,  Kind::kFifo,       Kind::kDirectory,       Kind::kInput,
                           Kind::kFullDevice, Kind::kFullDisk, Kind::kReadOnlyFolder};
const char* const kKindNames[] = {"regular file", "symlink",   "dangling symlink", "symlink loop",
                                  "device",       "FIFO",      "directory",        "the input by another name",
                                  "full device",  "full disk", "read-only folder"};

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
};

TEST(OutputPaths, EveryWriterTreatsEveryKindOfPath) {
  const std::string dir = test::fresh_dir("outputs");
  const std::string source = dir + "/doc.txt", image = dir + "/doc.fol", markdown = dir + "/doc.md";
  write_text(source, source_text());
  write_text(markdown, markdown_text());
  ASSERT_EQ(test::run_folio("build " + source + " -o " + image).status, 0);
  const std::string image_bytes = read_text(image);
  const auto original = [&](const std::string& input) {
    return input == source ? source_text() : input == image ? image_bytes : markdown_text();
  };
  // Devices of our own where we may make them, so that a writer that
  // replaced one would not replace the system's.
  std::string null_device = "/dev/null", full_device = "/dev/full";
  if (::mknod((dir + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) null_device = dir + "/null";
  if (::mknod((dir + "/full").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0) full_device = dir + "/full";
  const std::string locked = dir + "/locked";
  ASSERT_EQ(::mkdir(locked.c_str(), 0555), 0);
  const std::string folio = FOLIO_BINARY;
  const Writer writers[] = {
      {folio + " build " + source + " -o OUTPUT", source, image_bytes, 2, "", false},
      {folio + " build --exe " + source + " -o OUTPUT", source, image_bytes, 2, "", false},
      {folio + " build --dos " + source + " -o OUTPUT", source, "MZ", 2, "", false},
      {folio + " unbuild " + image + " -o OUTPUT", image, "|Sommaire", 2, "", false},
      {folio + " import " + markdown + " -o OUTPUT", markdown, "Titre", 2, "", false},
      {folio + " check " + image + " >OUTPUT", image, "0 errors", 2, "", true},
      {folio + " export --html " + image + " -o OUTPUT", image, "<html", 1, "index.html", false},
      {folio + " export --web " + image + " -o OUTPUT", image, "<html", 1, "", false},
      // The guide's build steps.
      {std::string(FOLIO_COMPILE_BINARY) + " " + source + " -o OUTPUT", source, image_bytes, 2, "", false},
      {std::string(FOLIO_EMBED_BINARY) + " " + image + " OUTPUT", image, "kBuiltinDocumentSize = ", 1, "", false},
      {std::string(FOLIO_BENCH_DOCUMENTS) + " OUTPUT", "", "FOLIODOC", 1, "builtin.fol", false},
  };
  int n = 0;
  for (const Writer& w : writers) {
    for (Kind kind : kKinds) {
      if (kind == Kind::kInput && (w.input.empty() || w.redirected)) continue;
      const std::string what = w.command + " (" + kKindNames[static_cast<int>(kind)] + ")";
      SCOPED_TRACE(what);
      // The path's folder and name: a folder of the case's own for a
      // writer of a fixed name.
      std::string folder = dir, base = "out" + std::to_string(++n);
      if (!w.fixed_name.empty()) {
        folder = dir + "/" + base;
        base = w.fixed_name;
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
      }
      const std::string name = folder + "/" + base;
      // Other files of the case: beside the path, or alone in its folder.
      const std::string other = w.fixed_name.empty() ? base + "-" : "";
      std::string path = name;
      std::string written_to = name;  // where the bytes must land, or "" for nowhere
      std::string kept;               // what a file the write failed on still holds
      int status = 0;
      std::string message;
      const auto fails = [&](const char* why) {
        written_to = "";
        status = w.fails_with;
        message = why;
      };
      switch (kind) {
        case Kind::kRegular:
          write_text(name, "old");
          break;
        case Kind::kSymlink:
          write_text(folder + "/" + other + "target", "old");
          ASSERT_EQ(::symlink((other + "target").c_str(), name.c_str()), 0);
          written_to = folder + "/" + other + "target";
          break;
        case Kind::kDanglingSymlink:
          ASSERT_EQ(::symlink((other + "new").c_str(), name.c_str()), 0);
          written_to = folder + "/" + other + "new";
          break;
        case Kind::kLinkLoop:
          ASSERT_EQ(::symlink((other + "loop").c_str(), name.c_str()), 0);
          ASSERT_EQ(::symlink(base.c_str(), (folder + "/" + other + "loop").c_str()), 0);
          fails("Too many levels of symbolic links");
          break;
        case Kind::kDevice:
        case Kind::kFullDevice: {
          const std::string& device = kind == Kind::kDevice ? null_device : full_device;
          // A fixed name reaches the device through a link.
          if (w.fixed_name.empty()) {
            path = device;
          } else {
            ASSERT_EQ(::symlink(device.c_str(), name.c_str()), 0);
          }
          written_to = "";
          if (kind == Kind::kFullDevice) fails("No space left on device");
          break;
        }
        case Kind::kFifo:
          ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0);
          written_to = "";
          break;
        case Kind::kDirectory:
          ASSERT_EQ(::mkdir(name.c_str(), 0755), 0);
          fails("Is a directory");
          break;
        case Kind::kInput:
          ASSERT_EQ(::symlink(w.input.c_str(), name.c_str()), 0);
          fails("would ");
          status = 2;  // refused as a command line is, before any work
          break;
        case Kind::kFullDisk:
          // Files may not grow past 512 bytes: longer than any message,
          // shorter than any output but a check's report.
          write_text(name, "old");
          fails("File too large");
          kept = "old";
          if (w.redirected) {
            // The shell cuts the file first; a report is shorter than the limit.
            status = 0;
            message = kept = "";
            written_to = name;
          }
          break;
        case Kind::kReadOnlyFolder:
          // Root writes anywhere: then the folder is only another folder.
          path = locked + "/" + base;
          written_to = path;
          if (geteuid() != 0) fails("Permission denied");
          break;
      }
      if (w.redirected && status != 0 && kind != Kind::kFullDevice) message = "";  // the shell's words
      std::string command = w.command;
      command.replace(command.find("OUTPUT"), 6, w.fixed_name.empty() ? path : path.substr(0, path.rfind('/')));
      if (kind == Kind::kFullDisk) command = "ulimit -f 1; trap '' XFSZ; " + command;
      // A FIFO's bytes go to whoever reads it; here a reader that counts them.
      std::atomic<bool> done{false};
      size_t fifo_bytes = 0;
      std::thread reader;
      if (kind == Kind::kFifo) {
        const int fd = ::open(name.c_str(), O_RDWR | O_NONBLOCK);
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
      const bool existed = ::lstat(path.c_str(), &before) == 0;
      const test::CommandResult r = test::run_command(command);
      done = true;
      if (reader.joinable()) reader.join();
      EXPECT_EQ(r.status, status) << r.err;
      if (!message.empty()) {
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
      }
      // The path is what it was: the same kind of file, the same inode.
      struct stat after {};
      if (existed) {
        ASSERT_EQ(::lstat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
        if (kind != Kind::kRegular && kind != Kind::kReadOnlyFolder) {
          EXPECT_EQ(after.st_ino, before.st_ino);
        }
      }
      if (!written_to.empty()) {
        EXPECT_NE(read_text(written_to).find(w.gives), std::string::npos);
      }
      if (!kept.empty()) {
        EXPECT_EQ(read_text(name), kept);
      }
      if (kind == Kind::kFifo) {
        EXPECT_GT(fifo_bytes, 0u);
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
  ::chmod(locked.c_str(), 0755);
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
