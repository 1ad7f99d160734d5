// What must hold of an opened document and of a running viewer, whatever
// the document's bytes.
#pragma once

#include <cstdint>

#include "doc/image.h"
#include "fuzz_input.h"
#include "viewer/viewer.h"

namespace folio::fuzz {

// The range is half-open: a block whose last byte is the last byte of the link area passes, one
// byte more fails.
inline bool in_link_area(const DocumentImage& img, const uint8_t* p, uint32_t size) {
  return p >= img.link && p + size <= img.link + img.link_size;
}

// The directory and the record lookup of a document that start-up built.
inline void check_document(const Document& doc) {
  const DocumentImage& img = doc.image;
  uint32_t last = 0;
  // The counter is wider than a page number, so the loop still ends for a document of 65,535
  // pages, where a 16-bit one would wrap to 0.
  for (uint32_t p = 1; p <= img.page_count; ++p) {
    const PageEntry& e = doc.entry(static_cast<uint16_t>(p));
    FUZZ_CHECK(e.text_start < img.text_size);
    // Starts strictly increase, so no two pages share one and every page but the last has at least
    // one byte of text.
    if (p > 1) FUZZ_CHECK(e.text_start > last);
    last = e.text_start;
    if (p <= img.linked_page_count) {
      // The header must lie inside before the button count is read from it. The whole block is
      // then measured as n + 1 units of kButtonSize, so 2 buttons need 3 units.
      FUZZ_CHECK(in_link_area(img, e.link_block, format::kBlockHeaderSize));
      const uint16_t n = format::get16(e.link_block + format::kBlkButtonCount);
      FUZZ_CHECK(in_link_area(img, e.link_block, (n + 1u) * format::kButtonSize));
    } else {
      FUZZ_CHECK(e.link_block == kDefaultLinkBlock);
    }
  }
  FUZZ_CHECK(doc.start_page >= 1 && doc.start_page <= img.page_count);
  FUZZ_CHECK(doc.summary_page >= 1 && doc.summary_page <= img.page_count);
  // Records are numbered from 1, and 0 finds none.
  FUZZ_CHECK(find_action_record(doc, 0) == nullptr);
  for (uint32_t k = 1; k <= doc.action_record_count; ++k) {
    const uint8_t* r = find_action_record(doc, static_cast<uint16_t>(k));
    // The smallest record must fit before its tail length byte can be read to check the full size.
    FUZZ_CHECK(r != nullptr && in_link_area(img, r, format::kActionMinSize));
    FUZZ_CHECK(in_link_area(img, r, format::kActionMinSize + r[format::kActTailLength]));
  }
  // At 0xFFFF the next number would wrap to 0 in the cast, so there is none to try.
  if (doc.action_record_count < 0xFFFF) {
    FUZZ_CHECK(find_action_record(doc, static_cast<uint16_t>(doc.action_record_count + 1)) == nullptr);
  }
}

// The viewer's state whenever the main loop waits for a key.
inline void check_viewer(const Viewer& v) {
  const ViewerState& st = v.state;
  const Document& doc = v.doc;
  FUZZ_CHECK(st.current_page >= 1 && st.current_page <= doc.image.page_count);
  const PageEntry& e = doc.entry(st.current_page);
  // The state holds copies of the current page's directory entry and button count, which must
  // agree with the page number.
  FUZZ_CHECK(st.page_link_block == e.link_block);
  FUZZ_CHECK(st.page_text == e.text_start);
  FUZZ_CHECK(st.button_count == format::get16(e.link_block + format::kBlkButtonCount));
  if (st.button_count == 0) {
    FUZZ_CHECK(st.current_button == 0);
  } else {
    FUZZ_CHECK(st.current_button >= 1 && st.current_button <= st.button_count);
  }
  // The action expected is that of the selected button, read afresh from its record; with no
  // selection, or a button that fails validation, both values must be 0.
  uint16_t kind = 0;
  uint16_t arg = 0;
  if (st.current_button != 0) {
    const ButtonRecord b = read_button(st.page_link_block, st.current_button);
    if (is_valid(validate_button(b))) {
      kind = b.action_kind;
      arg = b.action_arg;
    }
  }
  FUZZ_CHECK(st.action_kind == kind);
  FUZZ_CHECK(st.action_arg == arg);

  const HistoryStack& h = v.history;
  FUZZ_CHECK(h.capacity <= 4 * kMaxHistoryUnits);
  // This bound comes first because the loop below indexes entries up to depth.
  FUZZ_CHECK(h.depth <= h.capacity);
  for (uint16_t i = 0; i < h.depth; ++i) {
    const HistoryEntry& he = h.entries[i];
    FUZZ_CHECK(he.page >= 1 && he.page <= doc.image.page_count);
    // The count is that of the remembered page, not the current one: with 3 buttons there the
    // entry may hold 1 to 3, with none only 0.
    const uint16_t n = format::get16(doc.entry(he.page).link_block + format::kBlkButtonCount);
    if (n == 0) {
      FUZZ_CHECK(he.button == 0);
    } else {
      FUZZ_CHECK(he.button >= 1 && he.button <= n);
    }
  }
}

}  // namespace folio::fuzz
