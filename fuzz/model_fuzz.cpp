// The tools' model of a document (unbuild and check) on images whose
// counters may stand at the format's limits: 65,535 pages, buttons on one
// page or action records, or a page of the whole budget. A few pages,
// buttons and records made from the input are repeated up to the count.
// The model gives back the image's bytes; its source, written and built
// again, gives the same bytes; the checker ends, on the image and on its
// source alike, with the same faults, each of which says what is wrong.
#include <cstdint>
#include <string>
#include <vector>

#include "compiler/check.h"
#include "compiler/image_writer.h"
#include "compiler/source_model.h"
#include "compiler/source_parse.h"
#include "compiler/source_write.h"
#include "doc/image_format.h"
#include "documents.h"
#include "fuzz_input.h"
#include "host/document/document_file.h"

namespace folio::fuzz {
namespace {

using namespace format;

enum Limit { kNone, kPages, kButtons, kRecords, kPageBytes };

ImageSpec make_document(Input& in) {
  // A document at a limit takes the tools seconds: one setup in sixteen.
  const uint8_t setup = in.byte();
  const auto limit = static_cast<Limit>(setup >= 0xF0 ? 1 + (setup & 3) : kNone);
  // The limit itself, or just below it.
  const unsigned below = (setup >> 2) & 3;
  const unsigned at_limit = 0xFFFFu - below;
  ImageSpec s;
  const unsigned pages = limit == kPages ? at_limit : 1 + in.below(6);
  const unsigned records = limit == kRecords ? at_limit : in.below(6);
  const uint8_t linking = in.byte();
  const unsigned linked = linking % 3 == 0 ? pages : linking % 3 == 1 ? in.below(pages + 1) : 0;

  // A few pages of text, repeated. Pages of any bytes (LF, CR and TAB
  // included) then enough line ends, short when there are many.
  std::vector<std::string> texts(1 + in.below(4));
  for (std::string& t : texts) {
    t = in.bytes(limit == kPages ? in.below(8) : in.byte());
    t.append(kLinesPerPage, '\n');
  }
  if (limit == kPageBytes) {
    // The first page fills the budget, or falls a few bytes short of it.
    std::string& t = texts[0];
    t.insert(0, kPageBudget - t.size() - below, 'a');
  }
  for (unsigned p = 0; p < pages; ++p) s.text += texts[p % texts.size()];
  s.page_count = static_cast<uint16_t>(pages);

  std::vector<LinkBlockSpec> blocks(1 + in.below(3));
  for (LinkBlockSpec& b : blocks) {
    b.text_attr = in.byte();
    b.title_attr = in.byte();
    b.scroll_flags = in.byte();
    b.help_attr = in.byte();
    b.reserved = in.byte() < 16 ? in.u16() : 0;
    const unsigned n = in.below(7);
    for (unsigned k = 0; k < n; ++k) b.buttons.push_back(make_button(in, pages, records));
  }
  for (unsigned p = 0; p < linked; ++p) s.blocks.push_back(blocks[p % blocks.size()]);
  if (limit == kButtons && !s.blocks.empty()) {
    // The first page's buttons, repeated over every cell of the screen in turn.
    LinkBlockSpec& b = s.blocks[0];
    if (b.buttons.empty()) b.buttons.push_back(make_button(in, pages, records));
    const std::vector<ButtonRecord> some = b.buttons;
    b.buttons.clear();
    for (unsigned k = 0; k < at_limit; ++k) {
      ButtonRecord button = some[k % some.size()];
      button.screen_offset = static_cast<uint16_t>(button.screen_offset + 2 * (k / some.size() % 2000));
      b.buttons.push_back(button);
    }
  }

  std::vector<std::string> actions(1 + in.below(4));
  for (std::string& a : actions) a = make_action(in, pages);
  for (unsigned k = 0; k < records; ++k) s.actions.push_back(actions[k % actions.size()]);

  const uint8_t header = in.byte();
  s.start_page = (header & 1) ? in.u16() : in.below(pages + 2 > 256 ? 256 : pages + 2);
  s.summary_page = (header & 2) ? in.u16() : in.below(pages + 2 > 256 ? 256 : pages + 2);
  if (header & 4) s.action_record_count = (header & 8) ? in.u16() : in.below(records + 1 > 256 ? 256 : records + 1);
  if (header & 16) s.linked_copy = in.u16();
  if (header & 32) s.link_reserved = in.bytes(8);
  if (header & 64) s.header_reserved = in.bytes(10);
  if (header & 128) {
    s.trailing_lines = (in.byte() & 1) != 0;
    s.text_filler = in.bytes(in.below(16));
    s.link_filler = in.bytes(in.below(16));
  }
  return s;
}

struct Tally {
  int errors = 0;
  int warnings = 0;
  bool operator==(const Tally&) const = default;
};

Tally tally(const std::vector<Finding>& findings) {
  Tally t;
  for (const Finding& f : findings) {
    FUZZ_CHECK(!f.message.empty());
    FUZZ_CHECK(f.count >= 1);
    (f.error() ? t.errors : t.warnings) += f.count;
  }
  return t;
}

}  // namespace
}  // namespace folio::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace folio;
  fuzz::Input in(data, size);
  const std::vector<uint8_t> bytes = write_image(fuzz::make_document(in));
  LoadedDocument doc;
  std::string error;
  if (!load_document_bytes(bytes, "fuzz", doc, error)) {
    FUZZ_CHECK(!error.empty());
    return 0;
  }
  // unbuild
  const Model model = model_from_document(doc);
  FUZZ_CHECK(write_image(to_image_spec(model)) == bytes);
  const std::string source = write_source(model, "fuzz");
  std::vector<uint8_t> rebuilt;
  std::vector<SourceError> errors;
  Model built;
  const bool ok = build_source(source, rebuilt, errors, &built);
  for (const SourceError& e : errors) std::fprintf(stderr, "%d:%d: %s\n", e.line, e.column, e.message.c_str());
  FUZZ_CHECK(ok);
  FUZZ_CHECK(rebuilt == bytes);
  // check, on the image and on its source
  FUZZ_CHECK(fuzz::tally(check_document(model, "")) == fuzz::tally(check_document(built, "")));
  return 0;
}
