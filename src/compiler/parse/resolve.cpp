#include "compiler/parse/parser.h"

#include <algorithm>


namespace folio::parse {

using namespace format;

// Unresolved names past this many get no "did you mean": each suggestion
// compares the name with every name of its kind, and a source of many
// pages that all lead to one missing page would otherwise take time that
// grows with the square of its size.
constexpr int kSuggestedNames = 20;

void Parser::resolve(Model& out) {
  // The names of each kind, gathered at the first suggestion that needs
  // them, copied end to end: each suggestion reads them all, and reading
  // them from the map's scattered nodes missed the cache at every name.
  std::string arena_of[3];
  std::vector<std::string_view> names_of[3];
  bool gathered[3] = {};
  int suggested = 0;
  const auto find = [&](const Ref& r, Kind want) -> std::optional<uint16_t> {
    if (r.is_number) return static_cast<uint16_t>(r.number);
    const Definition* d = names_.find(r.name);
    if (d == nullptr) {
      std::string maybe;
      if (suggested++ < kSuggestedNames) {
        const auto k = static_cast<size_t>(want);
        if (!gathered[k]) {
          // In the order of their bytes, which decides between names as
          // close as each other.
          std::vector<std::string_view> sorted;
          size_t bytes = 0;
          names_.each([&](std::string_view name, const Definition& def) {
            if (def.kind != want) return;
            sorted.push_back(name);
            bytes += name.size();
          });
          std::sort(sorted.begin(), sorted.end());
          arena_of[k].reserve(bytes);
          std::vector<size_t> ends;
          for (const std::string_view name : sorted) {
            arena_of[k] += name;
            ends.push_back(arena_of[k].size());
          }
          const std::string_view all(arena_of[k]);
          size_t from = 0;
          for (const size_t end : ends) {
            names_of[k].push_back(all.substr(from, end - from));
            from = end;
          }
          gathered[k] = true;
        }
        maybe = hint(r.name, names_of[k]);
      }
      error(Fault::kUnknownName, r.place, std::string("no ") + kind_name(want) + " is named '" + std::string(r.name) + "'" + maybe,
            std::string(r.name));
      return std::nullopt;
    }
    if (d->kind != want) {
      error(Fault::kWrongKind, r.place, "'" + std::string(r.name) + "' is a " + kind_name(d->kind) + " (line " +
                         std::to_string(d->line) + "), not a " + kind_name(want),
            std::string(r.name));
      return std::nullopt;
    }
    return static_cast<uint16_t>(d->index + 1);
  };
  Model& m = model_;
  if (start_) {
    m.start_place = start_->place;
    if (auto n = find(*start_, Kind::kPage)) m.start_page = *n;
  }
  if (summary_) {
    m.summary_place = summary_->place;
    if (auto n = find(*summary_, Kind::kPage)) m.summary_page = *n;
  }
  // The pages' text where the store now lies.
  size_t at = kFileHeaderSize;
  for (ModelPage& p : m.pages) {
    const size_t size = p.text.size();
    if (size != 0) p.text = std::string_view(reinterpret_cast<const char*>(m.text_store.data()) + at, size);
    at += size;
  }
  for (const PendingTarget& t : targets_) {
    Ref r;
    r.name = names_.name(t.name);
    r.place = t.place;
    if (auto n = find(r, target_kind(t.action))) m.pages[t.page].buttons[t.button].record.action_arg = *n;
  }
  for (const auto& [record, source] : sources_) {
    if (auto n = find(source, Kind::kPage)) put16(reinterpret_cast<uint8_t*>(m.records[record].bytes.data()) + kWinSourcePage, *n);
  }
  m.name_bytes = names_.release_bytes();
  out = std::move(m);
}

}  // namespace folio::parse
