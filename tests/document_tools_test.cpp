// folio build, unbuild and check as a user runs them: files in, files and
// messages out, exit statuses.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/command.h"
#include "support/scratch.h"

namespace folio {
namespace {

using test::run_folio;

std::string temp_dir(const std::string& name) { return test::fresh_dir("tools_" + name); }

void write_text(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string read_text(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  while (dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

const char kSource[] =
    "start home\n"
    "colour white on blue\n"
    "page home\n"
    "|                                 Sommaire\n"
    "|\n"
    "|  La suite\n"
    "^  aaaaaaaa\n"
    "|  Quitter\n"
    "^  qqqqqqq\n"
    "button a page next\n"
    "button q quit\n"
    "page next\n"
    "scroll prev\n"
    "|Suite\n"
    "|  Retour\n"
    "^  rrrrrr\n"
    "button r page home\n";

TEST(DocumentTools, BuildWritesAnImageTheViewerShows) {
  const std::string dir = temp_dir("build");
  write_text(dir + "/doc.txt", kSource);
  const test::CommandResult r = run_folio("build " + dir + "/doc.txt -o " + dir + "/doc.fol");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(files_in(dir), (std::vector<std::string>{"doc.fol", "doc.txt"}));
  const test::CommandResult play = run_folio("play --text --keys 'Enter' " + dir + "/doc.fol");
  EXPECT_EQ(play.status, 0) << play.err;
  EXPECT_EQ(play.out.substr(0, 5), "Suite");
  // Without -o the image goes beside the source.
  EXPECT_EQ(run_folio("build " + dir + "/doc.txt").status, 0);
  EXPECT_EQ(read_text(dir + "/doc.fol").substr(0, 8), "FOLIODOC");
}

TEST(DocumentTools, BuildWithErrorsWritesNothingAndKeepsTheOldImage) {
  const std::string dir = temp_dir("build_errors");
  write_text(dir + "/doc.txt", kSource);
  ASSERT_EQ(run_folio("build " + dir + "/doc.txt -o " + dir + "/doc.fol").status, 0);
  const std::string before = read_text(dir + "/doc.fol");
  write_text(dir + "/doc.txt", std::string(kSource) + "button z page nowhere\n|x€\n");
  const test::CommandResult r = run_folio("build " + dir + "/doc.txt -o " + dir + "/doc.fol");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(dir + "/doc.txt:18:1: error: button z is not marked on the page"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find(dir + "/doc.txt:19:3: error: '€' (U+20AC) is not in code page 437"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("no page is named 'nowhere'"), std::string::npos) << r.err;
  EXPECT_EQ(read_text(dir + "/doc.fol"), before);
  EXPECT_EQ(files_in(dir), (std::vector<std::string>{"doc.fol", "doc.txt"}));
}

// What check finds in a source that compiles is a warning: the image is
// written all the same, unless --strict makes warnings errors.
TEST(DocumentTools, BuildWarnsOfCheckFindingsAndStrictFailsOnThem) {
  const std::string dir = temp_dir("build_warnings");
  const std::string wide(85, 'x');
  write_text(dir + "/doc.txt", std::string(kSource) + "|" + wide + "\nwindow w\nat 2,2\nsize 30x10\nsource home\n");
  const test::CommandResult strict = run_folio("build --strict " + dir + "/doc.txt");
  EXPECT_EQ(strict.status, 1);
  EXPECT_NE(strict.err.find(dir + "/doc.txt:18:1: warning: page 'next', line 2: is 85 columns wide"),
            std::string::npos)
      << strict.err;
  EXPECT_NE(strict.err.find(dir + "/doc.txt:19:1: warning: window 'w': no button opens it"),
            std::string::npos)
      << strict.err;
  EXPECT_NE(strict.err.find("warnings with --strict; " + dir + "/doc.fol not written"), std::string::npos)
      << strict.err;
  EXPECT_EQ(files_in(dir), std::vector<std::string>{"doc.txt"});
  const test::CommandResult loose = run_folio("build " + dir + "/doc.txt");
  EXPECT_EQ(loose.status, 0) << loose.err;
  EXPECT_EQ(loose.err, strict.err.substr(0, strict.err.rfind("folio build:"))) << loose.err;
  EXPECT_EQ(files_in(dir), (std::vector<std::string>{"doc.fol", "doc.txt"}));
  // A sound source builds in silence, strict or not.
  write_text(dir + "/doc.txt", kSource);
  const test::CommandResult sound = run_folio("build --strict " + dir + "/doc.txt");
  EXPECT_EQ(sound.status, 0);
  EXPECT_EQ(sound.err, "");
}

// What is plainly no source is refused with its reason, not with a screen of
// UTF-8 errors, and nothing is written.
TEST(DocumentTools, BuildRefusesWhatIsNoSource) {
  const std::string dir = temp_dir("build_no_source");
  write_text(dir + "/doc.txt", kSource);
  ASSERT_EQ(run_folio("build " + dir + "/doc.txt -o " + dir + "/doc.fol").status, 0);
  ASSERT_EQ(run_folio("build --exe " + dir + "/doc.txt -o " + dir + "/doc").status, 0);
  std::string binary;
  for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 151 + 7) % 256);
  write_text(dir + "/binary.txt", binary);
  std::string latin1 = "page p\n|caf\xE9 cr\xE8me\n";  // another encoding: its own errors, not refused
  write_text(dir + "/latin1.txt", latin1);
  write_text(dir + "/text.fol", kSource);
  struct Case {
    std::string file;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {"doc.fol", 2, "doc.fol: is a folio document or a program, not a source; folio unbuild writes its source"},
      {"doc", 2, "doc: is a folio document or a program, not a source"},
      {"binary.txt", 2, "binary.txt: holds binary data (a NUL byte), not a document source"},
      {"latin1.txt", 1, "latin1.txt:2:5: error:"},
      // Its image would be doc.fol again: refused, rather than written elsewhere.
      {"text.fol", 2, "the image would replace the source " + dir + "/text.fol; name another with -o"},
  };
  for (const Case& c : cases) {
    const test::CommandResult r = run_folio("build " + dir + "/" + c.file);
    EXPECT_EQ(r.status, c.status) << c.file << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.file << ": " << r.err;
    EXPECT_LT(std::count(r.err.begin(), r.err.end(), '\n'), 4) << c.file << ": " << r.err;
  }
  EXPECT_EQ(files_in(dir), (std::vector<std::string>{"binary.txt", "doc", "doc.fol", "doc.txt", "latin1.txt",
                                                     "text.fol"}));
  EXPECT_EQ(read_text(dir + "/text.fol"), kSource);
}

TEST(DocumentTools, BuildRefusesBadCommandLines) {
  const std::string dir = temp_dir("build_usage");
  EXPECT_EQ(run_folio("build").status, 2);
  EXPECT_EQ(run_folio("build --frob x").status, 2);
  const test::CommandResult missing = run_folio("build " + dir + "/none.txt");
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("none.txt: No such file or directory"), std::string::npos) << missing.err;
  const test::CommandResult device = run_folio("build /dev/null -o " + dir + "/out.fol");
  EXPECT_EQ(device.status, 2);
  EXPECT_NE(device.err.find("/dev/null: not a file or a pipe"), std::string::npos) << device.err;
  const test::CommandResult help = run_folio("build --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: folio build SOURCE"), std::string::npos);
  EXPECT_TRUE(files_in(dir).empty());
}

TEST(DocumentTools, NeitherToolWritesOverTheFileItReads) {
  const std::string dir = temp_dir("over_input");
  write_text(dir + "/doc.txt", kSource);
  ASSERT_EQ(run_folio("build " + dir + "/doc.txt -o " + dir + "/doc.fol").status, 0);
  const std::string image = read_text(dir + "/doc.fol");
  ASSERT_EQ(::link((dir + "/doc.txt").c_str(), (dir + "/source-link").c_str()), 0);
  ASSERT_EQ(::symlink("doc.fol", (dir + "/image-link").c_str()), 0);
  struct Case {
    std::string args;
    std::string message;
  };
  const Case cases[] = {
      {"build " + dir + "/doc.txt -o " + dir + "/doc.txt", "the image would replace the source"},
      {"build " + dir + "/doc.txt -o " + dir + "/./doc.txt", "the image would replace the source"},
      {"build " + dir + "/doc.txt -o " + dir + "/source-link", "the image would replace the source"},
      {"unbuild " + dir + "/doc.fol -o " + dir + "/doc.fol", "the source would replace the image"},
      {"unbuild " + dir + "/doc.fol -o " + dir + "/image-link", "the source would replace the image"},
  };
  for (const Case& c : cases) {
    const test::CommandResult r = run_folio(c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << " -> " << r.err;
  }
  EXPECT_EQ(read_text(dir + "/doc.txt"), kSource);
  EXPECT_EQ(read_text(dir + "/doc.fol"), image);
}

TEST(DocumentTools, UnbuildWritesASourceThatBuildsTheSameImage) {
  const std::string dir = temp_dir("unbuild");
  write_text(dir + "/doc.txt", kSource);
  ASSERT_EQ(run_folio("build " + dir + "/doc.txt -o " + dir + "/doc.fol").status, 0);
  const test::CommandResult r = run_folio("unbuild " + dir + "/doc.fol -o " + dir + "/back.txt");
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string source = read_text(dir + "/back.txt");
  EXPECT_NE(source.find("|  La suite\n^  aaaaaaaa\n"), std::string::npos) << source;
  EXPECT_NE(source.find("button a page suite\n"), std::string::npos) << source;
  ASSERT_EQ(run_folio("build " + dir + "/back.txt -o " + dir + "/back.fol").status, 0);
  EXPECT_EQ(read_text(dir + "/back.fol"), read_text(dir + "/doc.fol"));
  // To standard output, and by default beside the image.
  EXPECT_EQ(run_folio("unbuild " + dir + "/doc.fol -o -").out, source);
  EXPECT_EQ(run_folio("unbuild " + dir + "/doc.fol").status, 0);
  EXPECT_EQ(read_text(dir + "/doc.txt"), source);
}

TEST(DocumentTools, UnbuildRefusesWhatIsNotADocument) {
  const std::string dir = temp_dir("unbuild_bad");
  write_text(dir + "/junk.fol", "not a document at all, just text");
  const test::CommandResult r = run_folio("unbuild " + dir + "/junk.fol -o " + dir + "/junk.txt");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("junk.fol: not a folio document"), std::string::npos) << r.err;
  EXPECT_EQ(run_folio("unbuild " + dir + "/junk.fol -o " + dir + "/junk.fol").status, 2);
  // A source given by mistake is no document, whatever it would be written as.
  write_text(dir + "/doc.txt", kSource);
  const test::CommandResult source = run_folio("unbuild " + dir + "/doc.txt");
  EXPECT_EQ(source.status, 2);
  EXPECT_NE(source.err.find("doc.txt: not a folio document"), std::string::npos) << source.err;
  EXPECT_EQ(files_in(dir), (std::vector<std::string>{"doc.txt", "junk.fol"}));
  EXPECT_EQ(read_text(dir + "/doc.txt"), kSource);
  EXPECT_EQ(run_folio("unbuild").status, 2);
}

TEST(DocumentTools, OutputThatCannotBeWrittenIsAnError) {
  const std::string dir = temp_dir("full");
  write_text(dir + "/doc.txt", kSource);
  ASSERT_EQ(run_folio("build " + dir + "/doc.txt -o " + dir + "/doc.fol").status, 0);
  for (const std::string& args : {"unbuild " + dir + "/doc.fol -o -", "check " + dir + "/doc.txt",
                                 "check " + dir + "/doc.fol"}) {
    const test::CommandResult r = run_folio(args + " >/dev/full");
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_NE(r.err.find("standard output: No space left on device"), std::string::npos)
        << args << " -> " << r.err;
  }
}

// Default output names: the extension replaced, and a hidden file's
// leading dot is no extension.
TEST(DocumentTools, DefaultOutputNamesKeepAHiddenFilesName) {
  const std::string dir = temp_dir("names");
  ASSERT_EQ(::mkdir((dir + "/sub").c_str(), 0755), 0);
  struct Case {
    std::string source;
    std::string option;
    std::string output;
  };
  const Case cases[] = {
      {"doc.txt", "", "doc.fol"},
      {".hidden", "", ".hidden.fol"},
      {"sub/.hidden", "", "sub/.hidden.fol"},
      {".hidden.txt", "", ".hidden.fol"},
      {"doc.txt", "--exe ", "doc"},
      {".hidden", "--exe ", ".hidden.run"},
      {"sub/.hidden", "--exe ", "sub/.hidden.run"},
  };
  // Names as given on the command line, from the folder they are in.
  for (const Case& c : cases) {
    write_text(dir + "/" + c.source, kSource);
    const test::CommandResult r = run_folio("build " + c.option + c.source, dir);
    EXPECT_EQ(r.status, 0) << c.source << " -> " << r.err;
    EXPECT_FALSE(read_text(dir + "/" + c.output).empty()) << c.option << c.source << " -> " << c.output;
    std::remove((dir + "/" + c.output).c_str());
  }
  EXPECT_FALSE(std::ifstream(dir + "/.fol").good());
}

// Every writer of the tools against every kind of output path: a regular
// file is replaced whole, a symlink's target is written and the link kept,
// what is not a regular file is written into (never replaced), and what
// cannot take the bytes is an error that leaves it as it was.
TEST(DocumentTools, EveryWriterTreatsEveryKindOfOutputPath) {
  const std::string dir = temp_dir("outputs");
  write_text(dir + "/doc.txt", kSource);
  ASSERT_EQ(run_folio("build " + dir + "/doc.txt -o " + dir + "/doc.fol").status, 0);
  const std::string image = read_text(dir + "/doc.fol");
  // A device of our own where we may make one, so that a writer that
  // replaced it would not replace the system's.
  std::string null_device = "/dev/null", full_device = "/dev/full";
  if (::mknod((dir + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) null_device = dir + "/null";
  if (::mknod((dir + "/full").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0) full_device = dir + "/full";
  const std::string locked = dir + "/locked";
  ASSERT_EQ(::mkdir(locked.c_str(), 0555), 0);
  enum class Gives { kImage, kProgram, kSource };
  struct Writer {
    std::string args;  // OUTPUT stands for the path
    std::string input;
    Gives gives;
  };
  const Writer writers[] = {
      {"build " + dir + "/doc.txt -o OUTPUT", dir + "/doc.txt", Gives::kImage},
      {"build --exe " + dir + "/doc.txt -o OUTPUT", dir + "/doc.txt", Gives::kProgram},
      {"unbuild " + dir + "/doc.fol -o OUTPUT", dir + "/doc.fol", Gives::kSource},
  };
  enum class Kind { kRegular, kSymlink, kDanglingSymlink, kDevice, kFifo, kDirectory, kInput, kFull, kReadOnlyFolder };
  const Kind kinds[] = {Kind::kRegular,   Kind::kSymlink, Kind::kDanglingSymlink, Kind::kDevice, Kind::kFifo,
                        Kind::kDirectory, Kind::kInput,   Kind::kFull,            Kind::kReadOnlyFolder};
  int n = 0;
  for (const Writer& w : writers) {
    for (Kind kind : kinds) {
      const std::string name = dir + "/out" + std::to_string(++n);
      std::string path = name;
      std::string written_to = name;  // where the bytes must land, or "" for nowhere
      int status = 0;
      std::string message;
      switch (kind) {
        case Kind::kRegular:
          write_text(name, "old");
          break;
        case Kind::kSymlink:
          write_text(name + "-target", "old");
          ASSERT_EQ(::symlink((name + "-target").c_str(), name.c_str()), 0);
          written_to = name + "-target";
          break;
        case Kind::kDanglingSymlink:
          ASSERT_EQ(::symlink(("out" + std::to_string(n) + "-new").c_str(), name.c_str()), 0);
          written_to = name + "-new";
          break;
        case Kind::kDevice:
          path = null_device;
          written_to = "";
          break;
        case Kind::kFifo:
          ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0);
          written_to = "";
          break;
        case Kind::kDirectory:
          ASSERT_EQ(::mkdir(name.c_str(), 0755), 0);
          written_to = "";
          status = 2;
          message = "Is a directory";
          break;
        case Kind::kInput:
          ASSERT_EQ(::symlink(w.input.c_str(), name.c_str()), 0);
          written_to = "";
          status = 2;
          message = "would replace";
          break;
        case Kind::kFull:
          path = full_device;
          written_to = "";
          status = 2;
          message = "No space left on device";
          break;
        case Kind::kReadOnlyFolder:
          // Root writes anywhere: then the folder is only another folder.
          path = locked + "/out" + std::to_string(n);
          written_to = geteuid() == 0 ? path : "";
          status = geteuid() == 0 ? 0 : 2;
          message = geteuid() == 0 ? "" : "Permission denied";
          break;
      }
      std::string args = w.args;
      args.replace(args.find("OUTPUT"), 6, path);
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
      const test::CommandResult r = run_folio(args);
      done = true;
      if (reader.joinable()) reader.join();
      const std::string what = args + " (case " + std::to_string(static_cast<int>(kind)) + ")";
      EXPECT_EQ(r.status, status) << what << " -> " << r.err;
      if (!message.empty()) EXPECT_NE(r.err.find(message), std::string::npos) << what << " -> " << r.err;
      // The path is what it was: the same kind of file, the same inode.
      struct stat after {};
      if (existed) {
        ASSERT_EQ(::lstat(path.c_str(), &after), 0) << what;
        EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT) << what;
        if (kind != Kind::kRegular) EXPECT_EQ(after.st_ino, before.st_ino) << what;
      }
      if (!written_to.empty()) {
        const std::string got = read_text(written_to);
        switch (w.gives) {
          case Gives::kImage:
            EXPECT_EQ(got, image) << what;
            break;
          case Gives::kProgram:
            EXPECT_GT(got.size(), image.size()) << what;
            EXPECT_NE(got.find(image), std::string::npos) << what;
            break;
          case Gives::kSource:
            EXPECT_NE(got.find(" quit\n"), std::string::npos) << what;
            break;
        }
      }
      if (kind == Kind::kFifo) EXPECT_GT(fifo_bytes, 0u) << what;
      if (kind == Kind::kInput) EXPECT_EQ(read_text(w.input), w.input.ends_with(".txt") ? kSource : image);
      // No temporary file left behind: only the names the cases made.
      for (const std::string& folder : {dir, locked}) {
        for (const std::string& f : files_in(folder)) {
          EXPECT_TRUE(f.find('.') == std::string::npos || f.starts_with("doc.")) << what << ": " << f;
        }
      }
    }
  }
  ::chmod(locked.c_str(), 0755);
}

}  // namespace
}  // namespace folio
