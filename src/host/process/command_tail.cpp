/*
 * Turns the raw bytes of a program record into what a launch needs: a path on this system and
 * arguments in UTF-8. The tail is decoded by tail_text first, and its result goes either to
 * tail_words, for a program run directly, or to interpreter_command, for a shell. The name goes
 * through program_file_name and then resolve_program, the one step here that looks at the file
 * system. No state is kept between calls.
 */
#include "host/process/command_tail.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "console/cp437.h"

namespace folio {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// Record bytes are code page 437; ASCII passes unchanged.
std::string record_text(const uint8_t* p, size_t n) {
  std::string out;
  char buf[4];
  for (size_t i = 0; i < n; ++i) {
    if (p[i] < 0x80) {
      out += static_cast<char>(p[i]);
    } else {
      out.append(buf, static_cast<size_t>(utf8_encode(cp437_to_unicode(p[i]), buf)));
    }
  }
  return out;
}

}  // namespace

std::string tail_text(const uint8_t* tail) {
  // The length byte bounds the scan, so a tail without a CR still ends.
  const size_t n = tail[0];
  size_t end = 0;
  while (end < n && tail[1 + end] != '\r' && tail[1 + end] != '\0') ++end;
  return record_text(tail + 1, end);
}

std::vector<std::string> tail_words(std::string_view text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_blank(text[i])) ++i;
    if (i == text.size()) break;
    std::string w;
    bool quoted = false;
    for (; i < text.size() && (quoted || !is_blank(text[i])); ++i) {
      if (text[i] == '"') {
        quoted = !quoted;
      } else {
        w += text[i];
      }
    }
    // Pushed even when empty, so "" gives an empty argument; quotes inside a word join its parts:
    // a"b c"d is the one word ab cd.
    words.push_back(std::move(w));
  }
  return words;
}

std::string interpreter_command(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && is_blank(text[i])) ++i;
  // Only as a word of its own: /cdrom/install.sh is a command.
  if (i + 1 < text.size() && text[i] == '/' && (text[i + 1] == 'C' || text[i + 1] == 'c') &&
      (i + 2 == text.size() || is_blank(text[i + 2]))) {
    i += 2;
    while (i < text.size() && is_blank(text[i])) ++i;
    return std::string(text.substr(i));
  }
  // Without the switch the text goes back whole, leading blanks included.
  return std::string(text);
}

std::string program_file_name(std::string_view record_name) {
  std::string name = record_text(reinterpret_cast<const uint8_t*>(record_name.data()), record_name.size());
  // Safe after the conversion, since UTF-8 uses no byte below 0x80 inside a longer character.
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

std::optional<std::string> resolve_program(const std::string& name, const std::string& from) {
  struct stat st;
  const bool absolute = !name.empty() && name[0] == '/';
  std::string path = absolute ? name : from + "/" + name;
  // lstat, so a link counts as existing even when its target does not.
  if (lstat(path.c_str(), &st) == 0) return path;
  // Part by part, from where the name starts.
  std::string built = absolute ? "" : from;
  size_t i = 0;
  while (i < name.size()) {
    const size_t slash = name.find('/', i);
    const size_t end = slash == std::string::npos ? name.size() : slash;
    const std::string part = name.substr(i, end - i);
    i = end + 1;
    if (part.empty() || part == ".") continue;
    const std::string dir = built.empty() ? "/" : built;
    std::string candidate = built + "/" + part;
    // An exact match wins over other spellings, and the folder is read only when there is none;
    // ".." is taken as it stands.
    if (part != ".." && lstat(candidate.c_str(), &st) != 0) {
      DIR* d = opendir(dir.c_str());
      if (d == nullptr) return std::nullopt;
      std::vector<std::string> matches;
      while (const dirent* e = readdir(d)) {
        if (same_ignoring_case(e->d_name, part)) matches.emplace_back(e->d_name);
      }
      closedir(d);
      if (matches.empty()) return std::nullopt;
      // In byte order capitals come first: for TOOL, Tool is picked before tool.
      std::sort(matches.begin(), matches.end());  // the same pick every time
      candidate = built + "/" + matches.front();
    }
    built = std::move(candidate);
  }
  return built;
}

}  // namespace folio
