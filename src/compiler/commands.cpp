#include "compiler/commands.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include "compiler/check.h"
#include "compiler/source_model.h"
#include "compiler/source_parse.h"
#include "compiler/source_write.h"
#include "console/cp437.h"
#include "doc/executable.h"
#include "doc/image_format.h"
#include "host/command_line/command_line.h"
#include "host/document/document_file.h"
#include "host/files/files.h"
#include "host/version/version.h"
#include "host/text/escape.h"

namespace folio {

namespace {

const OptionSpec kBuildOptions[] = {
    {"--exe", nullptr,
     "write a program instead: this folio with the document in\n"
     "it, which opens its own document when run and keeps it\n"
     "through strip (OUTPUT defaults to SOURCE without its\n"
     "extension)"},
    {"--dos", nullptr,
     "write an MS-DOS program (for a 386 or later, DOS 2 or\n"
     "later) that carries the document; SOURCE may also be an\n"
     "image or a program that carries one (OUTPUT defaults to\n"
     "SOURCE with the extension .EXE)"},
    {"--strict", nullptr, "take warnings as errors: write nothing and exit with 1"},
    {"-o", "OUTPUT", "the file to write", "a file name"},
};

const OptionSpec kUnbuildOptions[] = {
    {"-o", "SOURCE", "the source to write (- for standard output)", "a file name"},
};

}  // namespace

const CommandSpec kBuildCommand{
    "build", "SOURCE [--exe | --dos] [--strict] [-o OUTPUT]",
    "compile a document source (or a Markdown or Info file) into\nan image",
    "Compiles a document source (man 5 folio-source) into a folio image.\n"
    "OUTPUT defaults to SOURCE with its extension replaced by .fol. Errors\n"
    "name FILE:LINE:COLUMN; when there is one, nothing is written. What\n"
    "folio check finds in a source that builds is printed as warnings,\n"
    "FILE:LINE:COLUMN: warning: MESSAGE, as check prints them, and the\n"
    "image is written all the same (unless --strict).\n",
    kBuildOptions, Operands::kOne, "only one SOURCE", "no SOURCE given"};

const CommandSpec kUnbuildCommand{
    "unbuild", "IMAGE [-o SOURCE]", "write the source of an image",
    "Writes a document source (man 5 folio-source) that folio build turns\n"
    "into the same image file again, byte for byte. IMAGE may also be a\n"
    "program that carries a document; its source then builds an image file.\n"
    "SOURCE defaults to IMAGE with its extension replaced by .txt; - writes\n"
    "to standard output.\n",
    kUnbuildOptions, Operands::kOne, "only one file", "no file given"};

namespace {

// Why a file is plainly no source: a document already, told by its first
// bytes or its last, or binary data, told by its first 64 KB, which would
// otherwise get a screenful of UTF-8 errors.
constexpr size_t kSourceHead = 65536;
constexpr const char* kIsDocument = "is a folio document or a program, not a source; folio unbuild writes its source";

bool document_head(std::string_view head) {
  return head.substr(0, sizeof format::kMagic) ==
             std::string_view(reinterpret_cast<const char*>(format::kMagic), sizeof format::kMagic) ||
         head.substr(0, 2) == "MZ" || head.substr(0, 2) == "ZM" || head.substr(0, 4) == "\x7F" "ELF";
}

// `head`: the text's first kSourceHead bytes, or all of a shorter one.
const char* not_text(std::string_view head) {
  if (head.substr(0, 2) == "\xFF\xFE" || head.substr(0, 2) == "\xFE\xFF") {
    return "is UTF-16 text; a source is UTF-8 (save it again as UTF-8)";
  }
  const auto* raw = reinterpret_cast<const uint8_t*>(head.data());
  int malformed = 0;
  for (size_t i = 0; i < head.size();) {
    if (head[i] == '\0') return "holds binary data (a NUL byte), not a document source";
    char32_t c;
    const int n = utf8_decode(raw + i, head.size() - i, &c);
    if (n == 0 && head.size() - i >= 4) ++malformed;
    i += n == 0 ? 1 : static_cast<size_t>(n);
  }
  // A text in another encoding has some; binary data has them everywhere.
  if (malformed > 64 || (malformed > 8 && malformed * 16 > static_cast<int>(head.size()))) {
    return "holds binary data (bytes that are not UTF-8 text), not a document source";
  }
  return nullptr;
}

// Reads a source file under `rules`, handing its text to `text` in blocks
// as they are read: a source is never held whole. Nothing is handed until
// its head shows it to be text; false, with `failure`, when it cannot be
// read, is too large or is plainly no source, and then what was handed
// is to be dropped (a carried document shows itself only at the end).
// The reasons are those of the whole file read first, in the same order.
bool read_source(const std::string& path, const ReadRules& rules, const std::function<void(std::string_view)>& text,
                 std::string& failure) {
  struct stat st {};
  const int fd = open_for_reading(path, rules, st, failure);
  if (fd < 0) return false;
  std::string block(size_t{256} << 10, '\0'), head;
  char tail[format::kTrailerSize];  // the last bytes read, for a trailer
  size_t total = 0;
  bool judged = false;    // whether the head has been looked at
  const char* why = nullptr;  // then: why it is no source, or null
  const auto judge = [&] {
    judged = true;
    why = document_head(head) ? kIsDocument : not_text(head);
    if (why == nullptr) text(head);
    std::string().swap(head);
  };
  int err = 0;
  for (;;) {
    const ssize_t n = ::read(fd, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = errno;
    if (n <= 0) break;
    std::string_view got(block.data(), static_cast<size_t>(n));
    // A pipe is not refused by its size before it is read, so it is here.
    if ((total += got.size()) > rules.largest) {
      ::close(fd);
      failure = path + ": " + rules.too_large;
      return false;
    }
    const size_t kept = std::min(got.size(), sizeof tail);
    std::memmove(tail, tail + kept, sizeof tail - kept);
    std::memcpy(tail + sizeof tail - kept, got.data() + got.size() - kept, kept);
    if (!judged) {
      const size_t take = std::min(kSourceHead - head.size(), got.size());
      head.append(got.substr(0, take));
      got.remove_prefix(take);
      if (head.size() < kSourceHead) continue;
      judge();
    }
    // No source after all: read on to the end all the same, where a read
    // that fails or a size past the limit is what the whole read said.
    if (why == nullptr && !got.empty()) text(got);
  }
  ::close(fd);
  if (err != 0) {
    failure = path + ": " + std::strerror(err);
    return false;
  }
  if (!judged) judge();
  if (total >= sizeof tail && has_trailer(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(tail), sizeof tail))) {
    why = kIsDocument;
  }
  if (why != nullptr) failure = path + ": " + why;
  return why == nullptr;
}

bool named_as_image(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == "fol";
}

// The dot that starts a hidden file's name (.hidden) starts no extension.
std::string replace_extension(const std::string& path, const char* ext) {
  const size_t slash = path.find_last_of('/');
  const size_t base = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = path.find_last_of('.');
  if (dot != std::string::npos && dot > base) return path.substr(0, dot) + ext;
  return path + ext;
}

std::string default_output(const std::string& source) { return replace_extension(source, ".fol"); }

// Reads `source` as a source to compile into `image`, through `converter`
// when it takes that file; prints the errors. Returns 0, or the exit status.
// compile_file with its messages on standard error, as build prints them;
// the image is written into `image`'s bytes, around the pages' text.
int compile_source(const std::string& source, const std::string& output, const SourceConverter* converter,
                   bool strict, LoadedDocument& image) {
  CompiledSource built = compile_file(source, converter, strict, {}, &image);
  for (const std::string& m : built.messages) print_error(m);
  if (built.status != 0) {
    std::string line = "folio build: " + built.failure;
    if (built.errors > 0 || built.warnings > 0) line += "; " + output + " not written";
    print_error(line);
    return built.status;
  }
  return 0;
}

int build_dos(const std::string& source, const std::string& output, const SourceConverter* converter,
              bool strict, const ProgramWriters& writers);

}  // namespace

namespace {

// The "# from FILE:LINE" comments of a converted source, by the line that
// each stands at, gathered as the source goes by: each FILE once while it
// stays the same, the rest of each end to end.
class ConvertedPlaces {
 public:
  void read(std::string_view piece) {
    lines_.read(piece, [&](std::string_view line) { this->line(line); });
  }
  void finish() {
    lines_.finish([&](std::string_view line) { this->line(line); });
  }
  // The place that line `line` of the source came from, or nothing.
  std::optional<std::string> of(int line) const {
    const auto after = std::upper_bound(places_.begin(), places_.end(), line,
                                        [](int l, const Place& p) { return l < p.line; });
    if (after == places_.begin()) return std::nullopt;
    const size_t begin = after - 1 == places_.begin() ? 0 : (after - 2)->end;
    return files_[(after - 1)->file] + rest_.substr(begin, (after - 1)->end - begin);
  }

 private:
  struct Place {
    int line;
    uint32_t file;  // in files_
    uint32_t end;   // of what follows the file, in rest_ (a few digits a line)
  };
  void line(std::string_view text) {
    ++line_;
    const std::string_view prefix = kConvertedFrom;
    if (text.substr(0, prefix.size()) != prefix) return;
    text.remove_prefix(prefix.size());
    const size_t colon = text.rfind(':');
    const std::string_view file = colon == std::string_view::npos ? std::string_view() : text.substr(0, colon + 1);
    if (files_.empty() || files_.back() != file) files_.emplace_back(file);
    rest_ += text.substr(file.size());
    places_.push_back({line_, static_cast<uint32_t>(files_.size() - 1), static_cast<uint32_t>(rest_.size())});
  }
  LineSplitter lines_;
  int line_ = 0;
  std::vector<std::string> files_;  // each "FILE:" as it changes
  std::string rest_;
  std::vector<Place> places_;
};

// A message about line `line` of a converted source, at the input's place
// that the line came from; `message` as it is where none says.
std::string at_input(const ConvertedPlaces& places, int line, const std::string& message, const std::string& path) {
  const std::optional<std::string> place = places.of(line);
  if (!place || message.rfind(path + ":", 0) != 0) return message;
  const size_t rest = message.find(": ", path.size() + 1);
  if (rest == std::string::npos) return message;
  return *place + message.substr(rest) + " (line " + std::to_string(line) + " of the source imported)";
}

}  // namespace

namespace {

// Memory freed but still held by the allocator, given back to the system:
// the pages of a heap that a text's reading left full of holes.
void give_back_free_memory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

// Writes the image of a model that parsed into `document`'s bytes, around
// the pages' text where the model laid it, and opens it there; false with
// the error when it would not open, or with `failure` when there is no
// memory for it. The model's pages' text then lies in `document`.
bool write_document(Model& model, LoadedDocument& document, std::vector<SourceError>& errors,
                    std::string& failure) {
  document.links = DocumentBytes();
  document.directory.clear();
  if (!write_image_in_place(model, document.bytes)) {
    const size_t size = image_file_size(model);
    document.bytes.resize(0);
    if (!document.bytes.reserve(size)) {
      failure = std::strerror(ENOMEM);
      return false;
    }
    write_image(model, document.bytes.data());
    document.bytes.resize(size);
  }
  return open_built_image(model, document.bytes.span(), document.image, errors);
}

}  // namespace

CompiledSource compile_file(const std::string& path, const SourceConverter* converter, bool strict,
                            const ReadRules& rules, LoadedDocument* document) {
  CompiledSource out;
  std::vector<SourceError> errors;
  SourceReader reader(errors);
  ConvertedPlaces places;
  if (converter != nullptr && converter->accepts(path)) {
    // Read as it is written, never held whole.
    int status = 0;
    bool first = true;
    const auto piece = [&](std::string_view text) {
      // What the converter freed once it had read its input (a parser's
      // tree, the input itself) goes back to the system before the model
      // and the image grow beside what it keeps for writing.
      if (first) give_back_free_memory(), first = false;
      places.read(text);
      reader.read(text);
    };
    if (!converter->convert(path, piece, out.messages, out.failure, status)) {
      out.status = status;
      return out;
    }
    places.finish();
  } else {
    ReadRules source_rules = rules;
    source_rules.largest = std::min(rules.largest, kLargestSource);
    source_rules.too_large = "larger than 512 MB, more than any document source holds";
    if (!read_source(path, source_rules, [&](std::string_view text) { reader.read(text); }, out.failure)) {
      return out;
    }
  }
  Model model;
  bool built = reader.finish(model);
  if (built && document != nullptr) {
    // What the converter and the parser held until the end is free now:
    // back to the system before the image grows by its link area and the
    // check runs beside the model.
    give_back_free_memory();
    if (!write_document(model, *document, errors, out.failure)) {
      if (errors.empty()) {
        out.failure = path + ": " + out.failure;
        return out;
      }
      built = false;
    }
  } else if (built) {
    std::vector<uint8_t> bytes = write_image(model);
    DocumentImage opened;
    built = open_built_image(model, bytes, opened, errors);
    if (built) out.image = std::move(bytes);
  }
  if (!built) {
    for (const SourceError& e : errors) out.messages.push_back(at_input(places, e.line, format_error(path, e), path));
    out.errors = errors.size();
    if (!errors.empty()) {
      const SourceError& first = errors.front();
      out.error_line = first.line, out.error_column = first.column;
      out.error_text = french_text(first.fault, first.subject, first.suggestion);
    }
    out.failure = std::to_string(errors.size()) + (errors.size() == 1 ? " error" : " errors");
    out.image.clear();
    out.status = 1;
    return out;
  }
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  // Each finding as grave as check calls it: one that the table calls an
  // error stops the build as the source's own errors do. Its words go once
  // its message is made, which a document of many pages has many of.
  std::vector<Finding> findings = check_document(model, folder);
  out.messages.reserve(out.messages.size() + findings.size());
  for (Finding& f : findings) {
    out.messages.push_back(f.place ? at_input(places, f.place.line, format_finding(path, f), path)
                                   : format_finding(path, f));
    std::string().swap(f.where);
    std::string().swap(f.message);
    if (!f.error()) {
      out.warnings += f.count;
      continue;
    }
    if (out.errors == 0) {
      out.error_line = f.place.line, out.error_column = f.place.column;
      out.error_text = french_text(f.fault, "", "");
    }
    out.errors += static_cast<size_t>(f.count);
  }
  const auto counted = [](size_t n, const char* one, const char* more) {
    return std::to_string(n) + (n == 1 ? one : more);
  };
  if (out.errors > 0) {
    out.failure = counted(out.errors, " error", " errors");
  } else if (strict && out.warnings > 0) {
    out.failure = counted(out.warnings, " warning", " warnings") + " with --strict";
  } else {
    out.status = 0;
    return out;
  }
  out.image.clear();
  out.status = 1;
  return out;
}

int open_input(const std::string* path, const DocumentInputs& inputs, const char* tool, LoadedDocument& out) {
  std::string error;
  if (path == nullptr) {
    if (load_default_document(inputs.builtin, out, error)) return 0;
    print_error(std::string(tool) + ": " + error);
    return 2;
  }
  if (load_document_file(*path, out, error)) return 0;
  if (named_as_image(*path)) {
    // What build writes is never taken for a source, whatever it holds.
    print_error(std::string(tool) + ": " + error);
    return 2;
  }
  const SourceConverter* converter = inputs.converter;
  const bool converted = converter != nullptr && converter->accepts(*path);
  CompiledSource built = compile_file(*path, converter, false, {}, &out);
  // What the reading, import's book and the model took is free now, in a
  // heap full of holes: the viewer runs without it.
  give_back_free_memory();
  for (const std::string& m : built.messages) print_error(m);
  if (built.status == 2 && !converted) {
    // Neither a document nor a source: what is wrong with it as a document.
    print_error(std::string(tool) + ": " + error);
    return 2;
  }
  if (built.status != 0) {
    print_error(std::string(tool) + ": " + built.failure);
    return built.status;
  }
  return 0;
}

int build_command(int argc, char** argv, const SourceConverter* converter, const ProgramWriters* writers) {
  Arguments args;
  if (const int status = parse_arguments(kBuildCommand, argc, argv, args); status >= 0) return status;
  const std::string source = args.operands[0];
  std::string output = args.value("-o");
  const bool exe = args.has("--exe"), dos = args.has("--dos"), strict = args.has("--strict");
  if (exe && dos) return usage_error(kBuildCommand, "--exe and --dos exclude each other");
  if (dos && (writers == nullptr || !writers->dos)) {
    print_error("folio build: this folio was built without the MS-DOS viewer; --dos is not available");
    return 2;
  }
  if (exe && (writers == nullptr || !writers->executable)) {
    print_error("folio build: this program writes images only; --exe is not available");
    return 2;
  }
  const bool imported = converter != nullptr && converter->accepts(source);
  if (output.empty()) {
    std::string stem = source;
    if (imported && stem.size() > 3 && stem.compare(stem.size() - 3, 3, ".gz") == 0) stem.resize(stem.size() - 3);
    output = exe ? replace_extension(stem, "") : dos ? replace_extension(stem, ".EXE") : default_output(stem);
    // A program named as its source without an extension; an image named
    // so is an image given to build, refused below.
    if ((exe || dos) && output == source) output += ".run";
  }
  const auto would_replace = [&] {
    if (!same_file(source, output)) return false;
    print_error("folio build: the image would replace the source " + source + "; name another with -o");
    return true;
  };
  if (dos) return would_replace() ? 2 : build_dos(source, output, converter, strict, *writers);
  // Compiled first, so that an image given by mistake is told it is no
  // source rather than that its image would replace it.
  std::string error;
  LoadedDocument compiled;
  if (int status = compile_source(source, output, converter, strict, compiled)) return status;
  if (would_replace()) return 2;
  const std::span<const uint8_t> image = compiled.bytes.span();
  bool written;
  if (exe) {
    written = writers->executable(std::vector<uint8_t>(image.begin(), image.end()), output, error);
  } else {
    // Written from where it was laid out, not copied again first.
    AtomicFileWriter file;
    written = file.open(output, error);
    if (written) {
      file.write(image.data(), image.size());
      written = file.finish(error);
    }
  }
  if (!written) {
    print_error(std::string("folio build: ") + error);
    return 2;
  }
  return 0;
}

namespace {

// A document that already opens is carried as it is; anything else is a
// source to compile.
int build_dos(const std::string& source, const std::string& output, const SourceConverter* converter,
              bool strict, const ProgramWriters& writers) {
  LoadedDocument loaded;
  std::string error;
  if (!load_document_file(source, loaded, error)) {
    if (int status = compile_source(source, output, converter, strict, loaded)) return status;
  }
  if (!writers.dos(loaded.image, output, error)) {
    print_error(std::string("folio build: ") + error);
    return 2;
  }
  return 0;
}

}  // namespace

int unbuild_command(int argc, char** argv) {
  Arguments args;
  if (const int status = parse_arguments(kUnbuildCommand, argc, argv, args); status >= 0) return status;
  const std::string image = args.operands[0];
  std::string output = args.value("-o");
  // Read first: a text file given by mistake is told it is no document,
  // before its name is found to collide with the source's.
  LoadedDocument doc;
  std::string error;
  if (!load_document_file(image, doc, error)) {
    print_error(std::string("folio unbuild: ") + error);
    return 2;
  }
  if (output.empty()) output = replace_extension(image, ".txt");
  if (output != "-" && same_file(image, output)) {
    print_error("folio unbuild: the source would replace the image " + image + "; name another with -o");
    return 2;
  }
  const Model model = model_from_document(doc);
  const size_t slash = image.find_last_of('/');
  const std::string text = write_source(model, slash == std::string::npos ? image : image.substr(slash + 1));
  const bool written =
      output == "-" ? write_standard_output(text, error)
                    : write_file_atomically(output, std::vector<uint8_t>(text.begin(), text.end()), error);
  if (!written) {
    print_error(std::string("folio unbuild: ") + error);
    return 2;
  }
  return 0;
}

}  // namespace folio
