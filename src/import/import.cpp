#include "import/import.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <map>

#include "host/command_line/command_line.h"
#include "host/files/files.h"
#include "host/version/version.h"
#include "import/book.h"
#include "import/characters.h"
#include "import/libraries.h"
#include "import/readers.h"
#include "compiler/commands.h"
#include "host/text/escape.h"

namespace folio::import {

namespace {

const OptionSpec kImportOptions[] = {
    {"-o", "SOURCE", "where to write the source (- for standard output)", "a file name"},
};


// Case counts: "README.MD" does not end with ".md". The length test comes first because s.size() -
// n would wrap around for a string shorter than the tail.
bool ends_with(const std::string& s, const char* tail) {
  const size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

std::string base_name(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string megabytes(size_t bytes) { return std::to_string(bytes >> 20) + " MB"; }

enum class ReadStatus { kRead, kFailed, kTooLarge };

// `n` bytes of `fd` from `at`, all of them, or false.
bool read_at(int fd, off_t at, char* to, size_t n) {
  while (n > 0) {
    const ssize_t got = ::pread(fd, to, n, at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    to += got;
    at += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

// The bytes a file will likely give: gzip data's own count of them (its
// last member's, modulo 4 GiB), else the file's size. Only a hint, so that
// the text grows once rather than by doubling.
size_t expected_size(int fd, const struct stat& st) {
  const auto size = static_cast<size_t>(st.st_size);
  char magic[2] = {0, 0}, c[4] = {0, 0, 0, 0};
  if (size < 18 || !read_at(fd, 0, magic, 2) || magic[0] != '\x1f' || magic[1] != '\x8b' ||
      !read_at(fd, static_cast<off_t>(size - 4), c, 4)) {
    return size;
  }
  const auto* count = reinterpret_cast<const unsigned char*>(c);
  return count[0] | count[1] << 8 | count[2] << 16 | static_cast<size_t>(count[3]) << 24;
}

bool gzip_magic(const char* two) {
  return static_cast<unsigned char>(two[0]) == 0x1f && static_cast<unsigned char>(two[1]) == 0x8b;
}

// A file that is not gzip data, as it is, read to its end (its size is
// only where the reading begins), at most `limit` bytes.
ReadStatus read_plain(int fd, const std::string& path, const struct stat& st, size_t limit, std::string& out,
                      std::string& error) {
  // One byte more than expected, to see the end where the size says.
  out.assign(std::min(static_cast<size_t>(st.st_size), limit) + 1, '\0');
  size_t have = 0;
  for (;;) {
    if (have == out.size()) {
      if (have > limit) break;
      out.resize(std::min(have * 2, limit + 1));
    }
    const ssize_t got = ::pread(fd, out.data() + have, out.size() - have, static_cast<off_t>(have));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = path + ": " + std::strerror(errno);
      std::string().swap(out);
      return ReadStatus::kFailed;
    }
    if (got == 0) break;
    have += static_cast<size_t>(got);
  }
  if (have > limit) {
    std::string().swap(out);
    return ReadStatus::kTooLarge;
  }
  out.resize(have);
  return ReadStatus::kRead;
}

// A gzip file of one member whose size fits `limit`, decompressed whole
// by libdeflate; false, `out` empty, for anything else, which zlib then
// reads as it always does (its messages name what is wrong).
bool inflate_at_once(int fd, const struct stat& st, size_t limit, std::string& out) {
  const Deflate* d = deflate_library();
  const auto size = static_cast<size_t>(st.st_size);
  if (d == nullptr || size < 18 || size > limit) return false;
  std::string in(size, '\0');
  char past = 0;
  const bool read = read_at(fd, 0, in.data(), size) && !read_at(fd, static_cast<off_t>(size), &past, 1);
  if (!read || !gzip_magic(in.data())) return false;
  const auto* t = reinterpret_cast<const unsigned char*>(in.data() + size - 4);
  const size_t expected = t[0] | t[1] << 8 | t[2] << 16 | static_cast<size_t>(t[3]) << 24;
  // Deflate makes at most about 1,032 bytes of a byte: a larger count is
  // a lie, not room to make.
  if (expected > limit || expected / 1032 > size) return false;
  void* dec = d->alloc_decompressor();
  if (dec == nullptr) return false;
  out.resize(expected);
  size_t taken = 0, given = 0;
  const int r = d->gzip_decompress_ex(dec, in.data(), size, out.data(), expected, &taken, &given);
  d->free_decompressor(dec);
  if (r != 0 || taken != size || given != expected) {
    std::string().swap(out);
    return false;
  }
  return true;
}

// A file's bytes, gunzipped when they are gzip data. More than `limit`
// bytes, decompressed, is kTooLarge: what the import has left of its
// limit, so that a bomb stops there.
// The name is opened once, never waiting and only as a regular file: a
// name that comes to mean a FIFO meanwhile is not opened again.
ReadStatus read_text(const std::string& path, size_t limit, std::string& out, std::string& error) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    error = path + ": " + std::strerror(errno);
    return ReadStatus::kFailed;
  }
  ReadRules regular_only;
  regular_only.pipes = false;
  const int fd = S_ISREG(st.st_mode) ? open_for_reading(path, regular_only, st, error) : -1;
  if (fd >= 0 && !S_ISREG(st.st_mode)) ::close(fd);
  if (fd < 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0 || error.empty()) error = path + ": not a regular file";
    return ReadStatus::kFailed;
  }
  char magic[2] = {0, 0};
  if (!read_at(fd, 0, magic, 2) || !gzip_magic(magic)) {
    const ReadStatus read = read_plain(fd, path, st, limit, out, error);
    ::close(fd);
    return read;
  }
  if (inflate_at_once(fd, st, limit, out)) {
    ::close(fd);
    return ReadStatus::kRead;
  }
  // zlib only now: loaded, its code takes a tenth of a large manual's size.
  if (!load_libraries(error, false)) {
    ::close(fd);
    return ReadStatus::kFailed;
  }
  const size_t expected = expected_size(fd, st);
  gzFile f = ::lseek(fd, 0, SEEK_SET) == 0 ? gzdopen(fd, "rb") : nullptr;
  if (f == nullptr) {
    error = path + ": " + std::strerror(errno ? errno : ENOMEM);
    ::close(fd);
    return ReadStatus::kFailed;
  }
  out.clear();
  out.reserve(std::min(expected, limit));
  char buf[65536];
  for (;;) {
    const int n = gzread(f, buf, sizeof buf);
    if (n < 0) {
      int code = 0;
      const char* why = gzerror(f, &code);
      std::string what = code == Z_ERRNO ? std::strerror(errno) : why;
      // zlib's messages begin with its name for the file, "<fd:N>".
      if (const size_t named = what.find(">: "); what.rfind("<fd:", 0) == 0 && named != std::string::npos) {
        what.erase(0, named + 3);
      }
      error = path + ": " + what + " (damaged compressed data?)";
      gzclose(f);
      return ReadStatus::kFailed;
    }
    if (n == 0) break;
    if (static_cast<size_t>(n) > limit - std::min(limit, out.size())) {
      gzclose(f);
      out.clear();
      return ReadStatus::kTooLarge;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  gzclose(f);
  return ReadStatus::kRead;
}

// The name decides first; otherwise a 0x1F byte and a newline before "File:" or "Indirect:" mark
// Info text under some other name. What matches neither is read as Markdown by import_files.
bool looks_like_info(const std::string& path, const std::string& text) {
  if (ends_with(path, ".info") || ends_with(path, ".info.gz") || path.find(".info-") != std::string::npos) return true;
  return text.find("\x1f\nFile:") != std::string::npos || text.find("\x1f\nIndirect:") != std::string::npos;
}

// Whether `path` (which exists) lies in folder `dir`, links followed: a
// sub-file named by a manual is read only from the manual's own folder.
bool inside(const std::string& dir, const std::string& path) {
  char* real_dir = ::realpath(dir.empty() ? "." : dir.c_str(), nullptr);
  char* real = ::realpath(path.c_str(), nullptr);
  bool in = false;
  if (real_dir != nullptr && real != nullptr) {
    const std::string d = real_dir, p = real;
    const size_t slash = p.find_last_of('/');
    in = p.substr(0, slash == 0 ? 1 : slash) == d;
  }
  std::free(real_dir);
  std::free(real);
  return in;
}

// An Info manual's text with its sub-files' nodes after it, in the order
// that its indirect table lists them. `budget` is what the import may
// still read, and shrinks by what the sub-files hold.
bool with_subfiles(const std::string& path, std::string& text, size_t limit, size_t& budget, std::string& error) {
  const size_t at = text.find("\x1f\nIndirect:\n");
  if (at == std::string::npos) return true;
  const size_t end = text.find('\x1f', at + 1);
  const std::string table = text.substr(at + 12, end == std::string::npos ? std::string::npos : end - at - 12);
  const size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  size_t pos = 0;
  while (pos < table.size()) {
    const size_t eol = std::min(table.find('\n', pos), table.size());
    const std::string entry = table.substr(pos, eol - pos);
    pos = eol + 1;
    const size_t colon = entry.find(':');
    if (colon == std::string::npos || colon == 0) continue;
    const std::string name = entry.substr(0, colon);
    if (name.find('/') != std::string::npos || name == ".." || name == ".") {
      error = path + ": its indirect table names '" + name + "', which is not a file beside it";
      return false;
    }
    std::string file = dir + name;
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) file += ".gz";
    if (::stat(file.c_str(), &st) == 0 && !inside(dir, file)) {
      error = path + ": its sub-file " + name + " leads out of the manual's folder; not read";
      return false;
    }
    std::string sub, why;
    const ReadStatus read = read_text(file, budget, sub, why);
    if (read == ReadStatus::kTooLarge) {
      error = path + ": with its sub-files, larger than " + megabytes(limit) + "; not a text to import";
      return false;
    }
    if (read == ReadStatus::kFailed) {
      error = path + ": its sub-file " + name + " cannot be read: " + why;
      return false;
    }
    budget -= sub.size();
    const size_t first = sub.find('\x1f');
    if (first != std::string::npos) text.append(sub, first);
  }
  return true;
}

// "doc/manual.info.gz" loses ".gz", then ".info", and becomes "doc/manual.txt". A dot in a
// directory name is no extension: "v1.2/notes" becomes "v1.2/notes.txt". Nor is the dot that
// begins a name after a slash: "doc/.notes" becomes "doc/.notes.txt".
std::string default_output(const std::string& first) {
  std::string out = first;
  if (ends_with(out, ".gz")) out.resize(out.size() - 3);
  const size_t slash = out.find_last_of('/');
  const size_t dot = out.find_last_of('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) out.resize(dot);
  return out + ".txt";
}

}  // namespace

bool is_importable(const std::string& path) {
  for (const char* ext : {".md", ".markdown", ".md.gz", ".markdown.gz", ".info", ".info.gz"}) {
    if (ends_with(path, ext)) return true;
  }
  const size_t dash = path.rfind(".info-");
  return dash != std::string::npos && path.find('/', dash) == std::string::npos;
}

namespace {

// The files read into one book, and the name of the whole for messages.
ImportStatus read_book(const std::vector<std::string>& paths, Book& book, std::string& origin,
                       std::vector<std::string>& warnings, std::string& error, size_t limit) {
  std::vector<FileInput> inputs;
  std::map<std::string, std::string> files;  // base name (and manual name) -> key
  size_t budget = limit;                     // for everything read, sub-files too
  for (const std::string& path : paths) {
    FileInput in;
    in.path = path;
    const ReadStatus read = read_text(path, budget, in.text, error);
    if (read == ReadStatus::kTooLarge) {
      error = path + ": larger than " + megabytes(limit) + (budget == limit ? "" : " with the files before it") +
              "; not a text to import";
    }
    if (read != ReadStatus::kRead) return ImportStatus::kUnreadable;
    budget -= in.text.size();
    in.key = "f" + std::to_string(inputs.size() + 1);
    std::string base = base_name(path);
    files.emplace(base, in.key);
    if (ends_with(base, ".gz")) base.resize(base.size() - 3);
    files.emplace(base, in.key);
    files.emplace(base.substr(0, base.find('.')), in.key);
    inputs.push_back(std::move(in));
  }
  std::vector<bool> info(inputs.size());
  for (size_t k = 0; k < inputs.size(); ++k) info[k] = looks_like_info(inputs[k].path, inputs[k].text);
  if (std::find(info.begin(), info.end(), false) != info.end() && !load_libraries(error)) {
    return ImportStatus::kUnreadable;
  }
  for (FileInput& in : inputs) {
    const bool info_text = info[static_cast<size_t>(&in - inputs.data())];
    if (info_text && !with_subfiles(in.path, in.text, limit, budget, error)) return ImportStatus::kUnreadable;
    for (const CharacterWarning& w : untranslatable_characters(in.text)) {
      warnings.push_back(in.path + ":" + std::to_string(w.line) + ":" + std::to_string(w.column) +
                         ": warning: code page 437 has no form for " + w.characters + "; shown as '?'");
    }
    if (info_text) {
      read_info(in, files, book, warnings);
      std::string().swap(in.text);
#ifdef __GLIBC__
      // What the reading let go of (the largest node's rooms, the text's
      // tables) lies in the heap among what the book keeps: handed back
      // now rather than held while the pages are planned.
      malloc_trim(0);
#endif
    } else {
      if (!read_markdown(in, files, book, warnings, error)) return ImportStatus::kTooLarge;
    }
  }
  for (const std::string& p : paths) origin += (origin.empty() ? "" : " ") + base_name(p);
  return ImportStatus::kDone;
}

}  // namespace

ImportStatus import_files(const std::vector<std::string>& paths, std::string& source,
                          std::vector<std::string>& warnings, std::string& error, size_t limit) {
  Book book;
  std::string origin;
  if (const ImportStatus s = read_book(paths, book, origin, warnings, error, limit); s != ImportStatus::kDone) return s;
  return write_book_source(std::move(book), origin, source, warnings, error) ? ImportStatus::kDone
                                                                           : ImportStatus::kTooLarge;
}

ImportStatus import_files(const std::vector<std::string>& paths, std::vector<std::string>& warnings,
                          std::string& error, const std::function<bool()>& ready,
                          const std::function<void(std::string_view)>& sink, size_t limit) {
  Book book;
  std::string origin;
  if (const ImportStatus s = read_book(paths, book, origin, warnings, error, limit); s != ImportStatus::kDone) return s;
  return write_book_source(book, origin, warnings, error, ready, sink) ? ImportStatus::kDone
                                                                      : ImportStatus::kTooLarge;
}

const folio::SourceConverter& build_converter() {
  static const folio::SourceConverter converter{
      is_importable, [](const std::string& path, const std::function<void(std::string_view)>& sink,
                        std::vector<std::string>& warnings, std::string& error, int& status) {
        const ImportStatus s = import_files({path}, warnings, error, [] { return true; }, sink);
        status = s == ImportStatus::kTooLarge ? 1 : 2;
        return s == ImportStatus::kDone;
      }};
  return converter;
}

const CommandSpec kImportCommand{
    "import", "FILE... [-o SOURCE]", "write a document source from Markdown files or Info manuals",
    "Writes a folio document source (see docs/format.md) from Markdown files\n"
    "(CommonMark with tables, footnotes, autolinks, strikethrough and task\n"
    "lists) or Info manuals (.info, gzip-compressed or not, with their\n"
    "indirect sub-files). The document gets a title page, a contents page\n"
    "(the summary, F2) with a button for each heading, a run of pages for\n"
    "each section or node turned with PgUp and PgDn, buttons for links,\n"
    "menus, cross references and Next/Prev/Up, and windows for footnotes\n"
    "and web addresses. Text is converted to code page 437; what it lacks\n"
    "is transliterated or replaced by '?', with a warning.\n"
    "Several FILEs make one document; links between them are kept.\n"
    "\n"
    "SOURCE defaults to the first FILE with its extension replaced by .txt;\n"
    "- writes to standard output. Warnings go to standard error as\n"
    "FILE:LINE:COLUMN: warning: MESSAGE. folio build FILE.md (or .md.gz,\n"
    ".info, .info.gz) imports and builds in one step.\n"
    "\n"
    "Exit status: 0 when written, 1 when the text does not fit a document\n"
    "(65,535 pages), 2 when a file cannot be read or written.\n",
    kImportOptions, Operands::kMany, "", "no FILE given"};

int import_command(int argc, char** argv) {
  Arguments args;
  if (const int status = parse_arguments(kImportCommand, argc, argv, args); status >= 0) return status;
  const std::vector<std::string>& paths = args.operands;
  std::string output = args.value("-o");
  if (output.empty()) output = default_output(paths[0]);
  for (const std::string& p : paths) {
    if (output != "-" && same_file(p, output)) {
      print_error("folio import: the source would replace " + p + "; name another with -o");
      return 2;
    }
  }
  std::string error, write_error;
  std::vector<std::string> warnings;
  // The source goes out as it is written, once every warning is told:
  // it need not be held whole.
  AtomicFileWriter file;
  bool opened = false, out_failed = false;
  const auto ready = [&] {
    for (const std::string& w : warnings) print_error(w);
    warnings.clear();
    opened = output == "-" || file.open(output, write_error);
    return opened;
  };
  const auto sink = [&](std::string_view piece) {
    if (output != "-") {
      file.write(piece.data(), piece.size());
    } else if (!out_failed) {
      errno = 0;
      out_failed = std::fwrite(piece.data(), 1, piece.size(), stdout) != piece.size();
      if (out_failed) write_error = std::string("standard output: ") + std::strerror(errno != 0 ? errno : EIO);
    }
  };
  const ImportStatus status = import_files(paths, warnings, error, ready, sink);
  for (const std::string& w : warnings) print_error(w);
  if (status != ImportStatus::kDone) {
    print_error(std::string("folio import: ") + error);
    return status == ImportStatus::kTooLarge ? 1 : 2;
  }
  bool written = opened;
  if (opened && output == "-") {
    errno = 0;
    if (!out_failed && std::fflush(stdout) != 0) {
      out_failed = true;
      write_error = std::string("standard output: ") + std::strerror(errno != 0 ? errno : EIO);
    }
    written = !out_failed;
  } else if (opened) {
    written = file.finish(write_error);
  }
  if (!written) {
    print_error(std::string("folio import: ") + write_error);
    return 2;
  }
  return 0;
}

}  // namespace folio::import
