#include "packagers/live_source.h"

#include <cctype>
#include <cstdio>
#include <utility>

#include "console/cp437.h"
#include "console/screen.h"
#include "host/text/escape.h"

namespace folio {

namespace {

// UTF-8 text in code page 437, what it lacks as '?'.
std::string cp437(const std::string& utf8) {
  std::string out;
  const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
  size_t i = 0;
  while (i < utf8.size()) {
    char32_t c = 0;
    const int n = utf8_decode(s + i, utf8.size() - i, &c);
    const int b = n > 0 ? unicode_to_cp437(c) : -1;
    out += b >= 0x20 ? static_cast<char>(b) : '?';
    i += n > 0 ? static_cast<size_t>(n) : 1;
  }
  return out;
}

}  // namespace

LiveSource::LiveSource(std::string path, const SourceConverter* converter, LoadedDocument first)
    : path_(std::move(path)), converter_(converter) {
  versions_[0].document = std::move(first);
}

Reload LiveSource::reload() {
  Version& next = versions_[1 - current_];
  std::string error;
  // An image may be watched too, as `folio build` writes it again.
  // The watched name is read again on its own: a FIFO or a device put in
  // the source's place is refused, not waited on.
  ReadRules rules;
  rules.pipes = false;
  if (!load_document_file(path_, next.document, error, rules)) {
    CompiledSource built = compile_file(path_, converter_, false, rules, &next.document);
    if (built.status != 0) {
      failure_ = reload_failure_row(path_, built);
      return {nullptr, {}, failure_.c_str()};
    }
  }
  next.directory.assign(next.document.image.page_count, PageEntry{});
  current_ = 1 - current_;
  return {&next.document.image, next.directory, nullptr};
}

std::string reload_failure_row(const std::string& path, const CompiledSource& built) {
  const size_t slash = path.find_last_of('/');
  std::string name = cp437(slash == std::string::npos ? path : path.substr(slash + 1));
  // A long name leaves room for the error, losing its end.
  constexpr size_t kLongestName = 32;
  if (name.size() > kLongestName) name = name.substr(0, kLongestName - 1) + "~";
  std::string row = name;
  if (built.errors > 0) {
    row += ", ligne " + std::to_string(built.error_line) + ", colonne " + std::to_string(built.error_column) +
           " : " + cp437(built.error_text);
    if (built.errors > 1) row += " ; " + std::to_string(built.errors) + " erreurs";
  } else {
    row += cp437(" : source illisible");
  }
  row += cp437(" ; version précédente affichée");
  // Cut at the end: the place and the first error come first.
  return row.substr(0, kScreenCols);
}

}  // namespace folio
