/*
 * Carries out the build and unbuild commands: source text to an image, an image to source text, or
 * a document into a program. Each command settles its arguments and output name first, then
 * refuses an output that is the input itself, and only then loads or compiles. The finished bytes
 * are complete in memory before an output is touched, so a source with errors leaves an existing
 * output as it was. Helpers pass errors up as text and the commands print them to stderr. Status 1
 * reports errors in the source, 2 bad usage or a failed read or write, and a converter supplies
 * its own status.
 */
#include "doctools/commands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "doctools/dos_executable_writer.h"
#include "doctools/executable_writer.h"
#include "doctools/source_model.h"
#include "doctools/source_parse.h"
#include "doctools/source_write.h"
#include "host/document_file.h"
#include "host/files.h"
#include "host/version.h"

namespace folio {

namespace {

// Goes to stdout for --help, and to stderr below the message for a usage error. The default names
// given here must match those that build_command derives.
const char kBuildUsage[] =
    "usage: folio build SOURCE [--exe | --dos] [-o OUTPUT]\n"
    "\n"
    "Compiles a document source (man 5 folio-source) into a folio image.\n"
    "OUTPUT defaults to SOURCE with its extension replaced by .fol. Errors\n"
    "name FILE:LINE:COLUMN; when there is one, nothing is written.\n"
    "\n"
    "  --exe   write a program instead: this folio with the document in it,\n"
    "          which opens its own document when run and keeps it through\n"
    "          strip (OUTPUT defaults to SOURCE without its extension)\n"
    "  --dos   write an MS-DOS program (for a 386 or later, DOS 2 or later)\n"
    "          that carries the document; SOURCE may also be an image or a\n"
    "          program that carries one (OUTPUT defaults to SOURCE with the\n"
    "          extension .EXE)\n"
    "  --version   print the version\n";

// The - for standard output works only as the value of -o; as IMAGE it is taken for an unknown
// option.
const char kUnbuildUsage[] =
    "usage: folio unbuild IMAGE [-o SOURCE]\n"
    "\n"
    "Writes a document source (man 5 folio-source) that folio build turns\n"
    "into the same image file again, byte for byte. IMAGE may also be a\n"
    "program that carries a document; its source then builds an image file.\n"
    "SOURCE defaults to IMAGE with its extension replaced by .txt; - writes\n"
    "to standard output.\n"
    "\n"
    "  --version   print the version\n";

// The dot that starts a hidden file's name (.hidden) starts no extension.
std::string replace_extension(const std::string& path, const char* ext) {
  const size_t slash = path.find_last_of('/');
  const size_t base = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = path.find_last_of('.');
  // The dot counts only inside the last path component. In docs.d/guide the dot is at 4 and the
  // name starts at 7, so .fol is appended to the whole path; guide.txt becomes guide.fol.
  if (dot != std::string::npos && dot > base) return path.substr(0, dot) + ext;
  return path + ext;
}

std::string default_output(const std::string& source) { return replace_extension(source, ".fol"); }

// Whether writing `output` would replace `input`: the same name, or another
// name (./x, a link) of the same file.
bool same_file(const std::string& input, const std::string& output) {
  // Equal names count as the same file even when nothing exists there yet. Otherwise both must
  // exist, and device and inode together identify the file; an output still to be created fails
  // its stat and so cannot clash.
  if (input == output) return true;
  struct stat a {}, b {};
  return ::stat(input.c_str(), &a) == 0 && ::stat(output.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

// The one file argument and -o OUTPUT of a tool; 0 when they are fine, else
// the exit status.
int file_and_output(const char* tool, const char* usage, int argc, char** argv, std::string& file,
                    std::string* output) {
  // A result of -1 means that the request was answered (help or version) and the tool should stop
  // with status 0; the caller does that mapping, since 0 here means carry on.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(usage, stdout);
      return -1;
    } else if (a == "--version") {
      return print_version() == 0 ? -1 : 1;
    } else if (a == "-o" && output != nullptr) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "folio %s: -o needs a file name\n%s", tool, usage);
        return 2;
      }
      *output = argv[++i];
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "folio %s: unknown option %s\n%s", tool, a.c_str(), usage);
      return 2;
    } else if (!file.empty()) {
      std::fprintf(stderr, "folio %s: only one file\n%s", tool, usage);
      return 2;
    } else {
      file = a;
    }
  }
  // An empty string as an argument also ends here, because an empty `file` is what marks that none
  // was given.
  if (file.empty()) {
    std::fprintf(stderr, "folio %s: no file given\n%s", tool, usage);
    return 2;
  }
  return 0;
}

// Reads `source` as a source to compile into `image`, through `converter`
// when it takes that file; prints the errors. Returns 0, or the exit status.
int compile_source(const std::string& source, const std::string& output, const SourceConverter* converter,
                   std::vector<uint8_t>& image) {
  std::string text, error;
  // A converter that accepts the file replaces the plain read. Its warnings are printed whether or
  // not it succeeds, and on failure its own status becomes the exit status.
  if (converter != nullptr && converter->accepts(source)) {
    std::vector<std::string> warnings;
    int status = 0;
    const bool ok = converter->convert(source, text, warnings, error, status);
    for (const std::string& w : warnings) std::fprintf(stderr, "%s\n", w.c_str());
    if (!ok) {
      std::fprintf(stderr, "folio build: %s\n", error.c_str());
      return status;
    }
  } else if (!read_whole_file(source, text, error)) {
    std::fprintf(stderr, "folio build: %s\n", error.c_str());
    return 2;
  }
  std::vector<SourceError> errors;
  // All the collected errors are printed, not just the first. `output` serves only for the closing
  // message; writing is left to the caller, which must stop on a nonzero status.
  if (!build_source(text, image, errors)) {
    for (const SourceError& e : errors) std::fprintf(stderr, "%s\n", format_error(source, e).c_str());
    std::fprintf(stderr, "folio build: %zu error%s; %s not written\n", errors.size(),
                 errors.size() == 1 ? "" : "s", output.c_str());
    return 1;
  }
  return 0;
}

// Declared ahead because build_command calls it and its body comes later; both unnamed namespaces
// are the same one within a source file.
int build_dos(const std::string& source, const std::string& output, const SourceConverter* converter);

}  // namespace

namespace {

// The path that writing to `path` reaches: a symlink's target, link after
// link (relative targets from the link's own folder). A loop is left to
// the system, which reports it when the path is opened.
std::string follow_links(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    // One byte more than the link's reported length, so that a full buffer reveals a target that
    // did not fit. A 5-byte target gets 6 bytes: a result of 5 is whole, a result of 6 may be cut
    // and is not followed. A reported size of 0 gets room for 4096.
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<size_t>(n) >= target.size()) return path;
    target.resize(static_cast<size_t>(n));
    const size_t slash = path.find_last_of('/');
    // From docs/a.fol a target of ../b.fol becomes docs/../b.fol. A link named without a folder
    // needs no prefix, as its target is already relative to the working directory.
    if (!target.starts_with('/') && slash != std::string::npos) target = path.substr(0, slash + 1) + target;
    path = std::move(target);
  }
  return path;
}

// A write may take only part of the bytes, so the loop resumes at `done`. An interrupted call is
// repeated. A result of 0 becomes EIO, which keeps the loop from spinning without progress. `err`
// is set only on failure.
bool write_all(int fd, const std::vector<uint8_t>& bytes, int& err) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      err = n < 0 ? errno : EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Into a device, a FIFO or a socket, as a shell's redirection writes:
// replacing one with a file would break whatever else uses it.
bool write_into(const std::string& path, const std::string& shown, const std::vector<uint8_t>& bytes,
                std::string& error) {
  // No O_CREAT: the caller has already found something here. O_NOCTTY keeps a terminal device from
  // becoming the controlling terminal.
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  int err = 0;
  if (fd < 0) {
    err = errno;
  } else {
    write_all(fd, bytes, err);
    // Close can report a write error that came late, but an earlier error is kept, being nearer
    // the cause.
    if (::close(fd) != 0 && err == 0) err = errno;
  }
  if (err != 0) error = shown + ": " + std::strerror(err);
  return err == 0;
}

}  // namespace

bool write_file_atomically(const std::string& shown, const std::vector<uint8_t>& bytes, std::string& error,
                           std::optional<mode_t> mode) {
  // Following links first lets the final rename replace the file that a link leads to and leave
  // the link in place. Messages still use `shown`, the name the user gave.
  const std::string path = follow_links(shown);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      error = shown + ": " + std::strerror(EISDIR);
      return false;
    }
    if (!S_ISREG(st.st_mode)) return write_into(path, shown, bytes, error);
  }
  // The temporary file sits beside its target because rename cannot cross file systems. Until that
  // rename the old content stays under its name, and each failure after mkstemp removes the
  // temporary file. mkstemp fills in the X characters, so `temp` then holds the real name.
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    error = shown + ": " + std::strerror(errno);
    return false;
  }
  int err = 0;
  if (!write_all(fd, bytes, err)) {
    error = shown + ": " + std::strerror(err);
    ::close(fd);
    ::unlink(temp.c_str());
    return false;
  }
  // mkstemp makes the file 0600.
  if (!mode) {
    // The umask can be read only by setting it, so it is put back at once. A mask of 022 gives
    // 0644, as an ordinary newly created file would get.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  // The mode is set before the rename, so the file never appears under its final name with the
  // temporary one's permissions. The first error of the three steps is the one reported, and the
  // rename is tried only when the others succeeded.
  err = ::fchmod(fd, *mode) != 0 ? errno : 0;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(temp.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    error = shown + ": " + std::strerror(err);
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

// Options and SOURCE may come in any order, and a repeated -o lets the last one win. Names are
// derived after the loop, since they depend on --exe and --dos.
int build_command(int argc, char** argv, const SourceConverter* converter) {
  std::string source, output;
  bool exe = false, dos = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kBuildUsage, stdout);
      return 0;
    } else if (a == "--version") {
      return print_version();
    } else if (a == "--exe") {
      exe = true;
    } else if (a == "--dos") {
      dos = true;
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
  if (exe && dos) {
    std::fprintf(stderr, "folio build: --exe and --dos exclude each other\n%s", kBuildUsage);
    return 2;
  }
  const bool imported = converter != nullptr && converter->accepts(source);
  if (output.empty()) {
    std::string stem = source;
    // A converter's compressed input loses .gz first, so that guide.1.gz gives guide.fol rather
    // than guide.1.fol.
    if (imported && stem.size() > 3 && stem.compare(stem.size() - 3, 3, ".gz") == 0) stem.resize(stem.size() - 3);
    output = exe ? replace_extension(stem, "") : dos ? replace_extension(stem, ".EXE") : default_output(stem);
    // The derived name can equal the source: `notes` with --exe has no extension to drop, so the
    // program becomes notes.run.
    if (output == source) output += ".run";
  }
  if (same_file(source, output)) {
    std::fprintf(stderr, "folio build: the image would replace the source %s; name another with -o\n",
                 source.c_str());
    return 2;
  }
  if (dos) return build_dos(source, output, converter);
  std::string error;
  std::vector<uint8_t> image;
  // Compiling comes before either writer, so a nonzero status returns with the output untouched.
  if (int status = compile_source(source, output, converter, image)) return status;
  // The running program is itself the template for --exe, reached through /proc whatever name it
  // was started by.
  const bool written = exe ? write_executable("/proc/self/exe", image, output, error)
                           : write_file_atomically(output, image, error);
  if (!written) {
    std::fprintf(stderr, "folio build: %s\n", error.c_str());
    return 2;
  }
  return 0;
}

namespace {

// A document that already opens is carried as it is; anything else is a
// source to compile.
int build_dos(const std::string& source, const std::string& output, const SourceConverter* converter) {
  LoadedDocument loaded;
  std::string error;
  std::vector<uint8_t> compiled;
  // Loading is tried first, and its failure only means that the file is treated as a source; the
  // message it left in `error` is not printed. A compiled image then goes through the loader as
  // well, so both routes hand over a LoadedDocument.
  if (!load_document_file(source, loaded, error)) {
    if (int status = compile_source(source, output, converter, compiled)) return status;
    if (!load_document_bytes(compiled, source, loaded, error)) {
      std::fprintf(stderr, "folio build: %s\n", error.c_str());
      return 2;
    }
  }
  std::vector<uint8_t> exe;
  // The program is built whole in memory first; if that fails, the write is skipped and `error`
  // holds the reason.
  if (!make_dos_executable({kDosViewer, kDosViewerSize}, loaded.image, exe, error) ||
      !write_file_atomically(output, exe, error)) {
    std::fprintf(stderr, "folio build: %s\n", error.c_str());
    return 2;
  }
  return 0;
}

}  // namespace

int unbuild_command(int argc, char** argv) {
  std::string image, output;
  if (int status = file_and_output("unbuild", kUnbuildUsage, argc, argv, image, &output)) {
    // Turns the -1 of an answered --help or --version into success.
    return status < 0 ? 0 : status;
  }
  if (output.empty()) output = replace_extension(image, ".txt");
  // Standard output has no file to compare, so - skips the check, even if a file of that name
  // exists.
  if (output != "-" && same_file(image, output)) {
    std::fprintf(stderr, "folio unbuild: the source would replace the image %s; name another with -o\n",
                 image.c_str());
    return 2;
  }
  LoadedDocument doc;
  std::string error;
  if (!load_document_file(image, doc, error)) {
    std::fprintf(stderr, "folio unbuild: %s\n", error.c_str());
    return 2;
  }
  const Model model = model_from_document(doc);
  const size_t slash = image.find_last_of('/');
  // Only the last path component is passed on, so the text does not depend on the folder that
  // IMAGE was named through.
  const std::string text = write_source(model, slash == std::string::npos ? image : image.substr(slash + 1));
  const bool written =
      output == "-" ? write_standard_output(text, error)
                    : write_file_atomically(output, std::vector<uint8_t>(text.begin(), text.end()), error);
  if (!written) {
    std::fprintf(stderr, "folio unbuild: %s\n", error.c_str());
    return 2;
  }
  return 0;
}

}  // namespace folio
