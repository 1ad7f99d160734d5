/*
 * Compiles a document source into an image and writes it to disk for the build subcommand.
 * build_command settles the arguments, reads the source whole, hands the text to build_source and
 * writes the result only once that has succeeded. The two file helpers return false with a
 * one-line message in `error`, which the command prints behind its own prefix.
 */
#include "tools/commands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/source_parse.h"

namespace folio {

namespace {

const char kBuildUsage[] =
    "usage: folio build SOURCE [-o OUTPUT]\n"
    "\n"
    "Compiles a document source (see docs/format.md) into a folio image.\n"
    "OUTPUT defaults to SOURCE with its extension replaced by .fol. Errors\n"
    "name FILE:LINE:COLUMN; when there is one, nothing is written.\n";

std::string default_output(const std::string& source) {
  const size_t slash = source.find_last_of('/');
  const size_t dot = source.find_last_of('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) {
    return source.substr(0, dot) + ".fol";
  }
  return source + ".fol";
}

}  // namespace

// `out` keeps its old contents when the file cannot be opened, but holds whatever had arrived when
// a read fails part way.
bool read_whole_file(const std::string& path, std::string& out, std::string& error) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  // fopen can open a directory for reading and fail only at the first read, so it is turned away
  // here.
  if (S_ISDIR(st.st_mode)) {
    error = path + ": is a directory";
    return false;
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  out.clear();
  char chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.append(chunk, n);
  const bool failed = std::ferror(f) != 0;
  // Saved before fclose, which may set errno itself.
  const int err = errno;
  std::fclose(f);
  if (failed) {
    error = path + ": " + std::strerror(err);
    return false;
  }
  return true;
}

bool write_file_atomically(const std::string& path, const std::vector<uint8_t>& bytes,
                           std::string& error, bool executable) {
  // In the target's own directory, so that rename stays within one file system; mkstemp fills in
  // the six X's in place.
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = path + ": " + std::strerror(errno);
      ::close(fd);
      ::unlink(temp.c_str());
      return false;
    }
    done += static_cast<size_t>(n);
  }
  // mkstemp makes the file 0600; give it the mode a new file would get.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, (executable ? 0777 : 0666) & ~mask);
  // close can report a write error that came late, so the rename that replaces the target waits
  // for its success.
  if (::close(fd) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
    error = path + ": " + std::strerror(errno);
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

// Exit status: 0 when built or when help was asked for, 1 for errors in the source, 2 for bad
// arguments or file trouble.
int build_command(int argc, char** argv) {
  std::string source, output;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kBuildUsage, stdout);
      return 0;
    } else if (a == "-o") {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "folio build: -o needs a file name\n%s", kBuildUsage);
        return 2;
      }
      output = argv[++i];
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "folio build: unknown option %s\n%s", a.c_str(), kBuildUsage);
      return 2;
    } else if (!source.empty()) {
      std::fprintf(stderr, "folio build: only one SOURCE\n%s", kBuildUsage);
      return 2;
    } else {
      source = a;
    }
  }
  if (source.empty()) {
    std::fprintf(stderr, "folio build: no SOURCE given\n%s", kBuildUsage);
    return 2;
  }
  // Settled after the loop, so -o may stand before or after SOURCE.
  if (output.empty()) output = default_output(source);
  std::string text, error;
  if (!read_whole_file(source, text, error)) {
    std::fprintf(stderr, "folio build: %s\n", error.c_str());
    return 2;
  }
  std::vector<uint8_t> image;
  std::vector<SourceError> errors;
  if (!build_source(text, image, errors)) {
    for (const SourceError& e : errors) std::fprintf(stderr, "%s\n", format_error(source, e).c_str());
    std::fprintf(stderr, "folio build: %zu error%s; %s not written\n", errors.size(),
                 errors.size() == 1 ? "" : "s", output.c_str());
    return 1;
  }
  if (!write_file_atomically(output, image, error)) {
    std::fprintf(stderr, "folio build: %s\n", error.c_str());
    return 2;
  }
  return 0;
}

}  // namespace folio
