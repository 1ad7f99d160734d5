// What folio reads: a file larger than what it can be is refused before it
// is read, a FIFO never makes it wait, and a watched source that a save
// turned into either leaves the previous version shown.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "compiler/commands.h"
#include "doc/image_format.h"
#include "host/files/files.h"
#include "packagers/live_source.h"
#include "support/command.h"
#include "support/sanitized.h"
#include "support/scratch.h"

namespace folio {
namespace {

using test::kSanitized;

// A sparse file of `size` bytes that begins with `head`: no disk is used.
void sparse(const std::string& path, const std::string& head, off_t size) {
  test::write_file(path, head);
  ASSERT_EQ(::truncate(path.c_str(), size), 0) << path;
}

// An image header whose areas make a 48-byte file.
std::string small_image_header() {
  std::string h = "FOLIODOC";
  h += std::string("\x01\x00\x01\x00\x01\x00\x00\x00", 8);  // version 1, one page, one linked
  h += std::string("\x10\x00\x00\x00\x00\x00\x00\x00", 8);  // 16 bytes of text, no link area
  h += std::string(8, '\0');
  return h;
}

class InputFiles : public test::InScratchDir {
 protected:
  InputFiles() : InScratchDir("input-files") {}
  // `folio ARGS` from the test's folder, killed after 60 seconds (a wait on
  // a FIFO shows as status 124) and, unsanitized, refused more than 1 GiB
  // of address space, so that reading a 2 GB file whole fails the case.
  static test::CommandResult folio(const std::string& args) {
    const std::string limit = kSanitized ? "" : "ulimit -v 1048576; ";
    return test::run_command("sh -c '" + limit + "exec timeout 60 " + FOLIO_BINARY + " " + args + "' </dev/null");
  }
};

TEST_F(InputFiles, TooLargeOrNoDocumentIsToldBeforeItIsRead) {
  const off_t two_gb = off_t{2} << 30;
  sparse("big.txt", "page a\n|x\n", two_gb);
  sparse("big.fol", small_image_header(), two_gb);
  sparse("large.txt", "page a\n|x\n", off_t{600} << 20);
  ASSERT_EQ(::mkfifo("pipe.txt", 0600), 0);
  const struct {
    const char* args;
    int status;
    const char* error;  // a part of what is printed (check's report goes to standard output)
  } cases[] = {
      {"play --text big.txt", 2, "big.txt: not a folio document"},
      {"play --text big.fol", 2, "big.fol: the header's area sizes make 48 bytes, not the file's length"},
      {"check big.fol", 2, "big.fol: the header's area sizes make 48 bytes"},
      {"build large.txt", 2, "large.txt: larger than 512 MB, more than any document source holds"},
      {"build big.txt", 2, "big.txt: larger than 512 MB"},
      {"play --keys-file big.txt big.fol", 2, "big.txt: larger than 16 MB, more than a key script holds"},
      // A FIFO that the user names is read as a pipe: with no writer, it
      // is empty at once.
      {"play --text pipe.txt", 1, "a document needs at least one page"},
      {"check pipe.txt", 1, "a document needs at least one page"},
      {"play --keys-file pipe.txt pipe.txt", 1, "pipe.txt"},
  };
  for (const auto& c : cases) {
    const test::CommandResult r = folio(c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
    EXPECT_NE((r.out + r.err).find(c.error), std::string::npos) << c.args << "\n" << r.out << r.err;
  }
}

TEST_F(InputFiles, EachKindOfFileIsOpenedOrRefusedByTheRules) {
  test::write_file("file.txt", "text");
  sparse("big.txt", "x", 1000);
  ASSERT_EQ(::mkdir("folder", 0755), 0);
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  ASSERT_EQ(::symlink("file.txt", "link-to-file"), 0);
  ASSERT_EQ(::symlink("fifo", "link-to-fifo"), 0);
  ReadRules user;  // a name the user gave
  ReadRules implied;
  implied.pipes = false;
  ReadRules small;
  small.largest = 999;
  small.too_large = "too large for the test";
  const struct {
    const char* path;
    const ReadRules* rules;
    const char* error;  // "" when it opens
  } cases[] = {
      {"file.txt", &implied, ""},
      {"link-to-file", &implied, ""},
      {"big.txt", &user, ""},
      {"big.txt", &small, "big.txt: too large for the test"},
      {"file.txt", &small, ""},
      // With no writer, a FIFO opens at once and reads as empty.
      {"fifo", &user, ""},
      {"fifo", &implied, "fifo: not a regular file"},
      {"link-to-fifo", &implied, "link-to-fifo: not a regular file"},
      {"folder", &user, "folder: is a directory"},
      {"/dev/null", &user, "/dev/null: not a file or a pipe"},
      {"missing", &user, "missing: No such file or directory"},
  };
  for (const auto& c : cases) {
    struct stat st {};
    std::string error;
    const int fd = open_for_reading(c.path, *c.rules, st, error);
    EXPECT_EQ(error, c.error) << c.path;
    EXPECT_EQ(fd >= 0, *c.error == '\0') << c.path;
    if (fd < 0) continue;
    // A pipe it hands back waits for its writer again, as a shell's would.
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << c.path;
    char byte;
    EXPECT_GE(::read(fd, &byte, 1), 0) << c.path;
    ::close(fd);
  }
}

// Replaces `path` as an editor's save does, by renaming a new file over it.
void save(const std::string& path, const std::string& text) {
  test::write_file(path + ".new", text);
  ::rename((path + ".new").c_str(), path.c_str());
}

// A source compiled to be shown is written into the document and opened
// there: the bytes that build writes, whatever the document held before
// (nothing, a mapped image file, an earlier build).
TEST_F(InputFiles, ASourceCompiledIntoADocumentHoldsTheImageBuildWrites) {
  test::write_file("two.txt", "page a\n|A\n^a\nbutton a page b\npage b\n|B\n");
  test::write_file("one.txt", "page only\n|x\n");
  const CompiledSource image = compile_file("one.txt", nullptr, false);
  ASSERT_EQ(image.status, 0);
  std::string error;
  ASSERT_TRUE(write_file_atomically("one.fol", image.image, error)) << error;
  const struct {
    const char* what;
    const char* before;  // what the document holds first: a file opened, or nothing
    const char* source;
    uint16_t pages;
  } cases[] = {
      {"empty document", nullptr, "two.txt", 2},
      {"after a mapped image", "one.fol", "two.txt", 2},
      {"after another build", "one.txt", "two.txt", 2},
      {"a larger one after a smaller one", "two.txt", "one.txt", 1},
  };
  for (const auto& c : cases) {
    LoadedDocument doc;
    if (c.before != nullptr) {
      const std::string before = c.before;
      ASSERT_EQ(open_input(&before, {}, "test", doc), 0) << c.what;
    }
    const CompiledSource built = compile_file(c.source, nullptr, false, {}, &doc);
    ASSERT_EQ(built.status, 0) << c.what << ": " << built.failure;
    const CompiledSource alone = compile_file(c.source, nullptr, false);
    ASSERT_EQ(alone.status, 0) << c.what;
    EXPECT_TRUE(built.image.empty()) << c.what;
    EXPECT_EQ(std::vector<uint8_t>(doc.bytes.data(), doc.bytes.data() + doc.bytes.size()), alone.image) << c.what;
    EXPECT_FALSE(doc.bytes.mapped()) << c.what;
    EXPECT_EQ(doc.links.size(), 0u) << c.what;
    EXPECT_TRUE(doc.directory.empty()) << c.what;
    EXPECT_EQ(doc.image.page_count, c.pages) << c.what;
    EXPECT_EQ(doc.image.text, doc.bytes.data() + format::kFileHeaderSize) << c.what;
  }
  // Nor is one that fails after it parsed: its image would not open, or a
  // warning of the check fails it.
  test::write_file("overrun.txt", "action-count 3\npage p\n");
  test::write_file("warned.txt", "page a\n|A\n^a\nbutton a page 9\n");
  const struct {
    const char* source;
    bool strict;
    const char* failure;
  } failing[] = {
      {"overrun.txt", false, "1 error"},
      {"warned.txt", true, "1 warning with --strict"},
  };
  for (const auto& c : failing) {
    LoadedDocument doc;
    const CompiledSource bad = compile_file(c.source, nullptr, c.strict, {}, &doc);
    EXPECT_EQ(bad.status, 1) << c.source;
    EXPECT_EQ(bad.failure, c.failure) << c.source;
  }
}

TEST_F(InputFiles, AWatchedSourceTurnedHugeOrAFifoKeepsThePreviousVersion) {
  const std::string good = "page a\n|first version\n";
  test::write_file("doc.txt", good);
  LoadedDocument first;
  const std::string path = "doc.txt";
  ASSERT_EQ(open_input(&path, {}, "test", first), 0);
  // In a child: a reload that waits on a FIFO ends there by the alarm, one
  // that reads 2 GB whole by the memory limit; each fails the case.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(60);
    if (!kSanitized) {
      const rlimit as{rlim_t{1} << 30, rlim_t{1} << 30};
      ::setrlimit(RLIMIT_AS, &as);
    }
    LiveSource live("doc.txt", nullptr, std::move(first));
    const auto kept = [&] { return live.image().page_count == 1 && live.image().text[0] == 'f'; };
    const struct {
      const char* what;
      void (*replace)();
    } cases[] = {
        {"2 GB", [] {
           sparse("doc.txt.new", "page a\n|x\n", off_t{2} << 30);
           ::rename("doc.txt.new", "doc.txt");
         }},
        {"2 GB image", [] {
           sparse("doc.txt.new", small_image_header(), off_t{2} << 30);
           ::rename("doc.txt.new", "doc.txt");
         }},
        {"FIFO", [] {
           ::unlink("doc.txt");
           ::mkfifo("doc.txt", 0600);
         }},
        {"error", [] {
           ::unlink("doc.txt");
           save("doc.txt", "page a\nbutton a quit\n|x\n");
         }},
    };
    int failed = 0;
    for (const auto& c : cases) {
      c.replace();
      const Reload r = live.reload();
      if (r.image != nullptr || r.failure == nullptr || !kept()) {
        std::fprintf(stderr, "%s: the reload did not fail or lost the previous version\n", c.what);
        ++failed;
      }
    }
    ::unlink("doc.txt");
    save("doc.txt", "page a\n|second version\n");
    const Reload r = live.reload();
    if (r.image == nullptr || r.image->text[0] != 's') {
      std::fprintf(stderr, "the good save after them was not shown\n");
      ++failed;
    }
    std::fflush(stderr);
    ::_exit(failed);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status)) << (WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status)) : "");
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace folio
