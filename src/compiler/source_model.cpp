/*
 * Converts between a Model and the bytes of a document image, in both directions. On the way out,
 * image_head gives the settings, while text and link blocks are either copied into an ImageSpec or
 * read where they lie through ModelPieces. write_image_in_place builds the file around text
 * already in the model's store. On the way in, model_from_image walks the text and then the link
 * area with running offsets, and keeps reserved and filler bytes as well. Page text is a view, so
 * the bytes behind it must stay alive.
 */
#include "compiler/source_model.h"
#include "host/document/document_file.h"

#include <cstring>

namespace folio {

using namespace format;

uint16_t Model::linked_page_count() const {
  uint16_t n = 0;
  for (const ModelPage& p : pages) n = static_cast<uint16_t>(n + (p.linked ? 1 : 0));
  return n;
}

namespace {

// All of the ImageSpec but its text and blocks.
ImageSpec image_head(const Model& m) {
  ImageSpec s;
  s.page_count = static_cast<uint16_t>(m.pages.size());
  for (const ModelRecord& r : m.records) s.actions.push_back(r.bytes);
  s.start_page = m.start_page;
  s.summary_page = m.summary_page;
  s.action_record_count = m.action_record_count;
  s.link_filler = m.link_filler;
  s.text_filler = m.text_filler;
  s.trailing_lines = m.trailing_lines;
  s.linked_copy = m.linked_copy;
  s.link_reserved = m.link_reserved;
  s.header_reserved = m.header_reserved;
  return s;
}

// A model's pages as the pieces of its image.
class ModelPieces final : public ImagePieces {
 public:
  explicit ModelPieces(const Model& m) : m_(m) {
    linked_.reserve(m.pages.size());
    for (size_t i = 0; i < m.pages.size(); ++i) {
      // With pages 0 and 2 linked and page 1 not, linked_ is {0, 2}, and block 1 belongs to page
      // 2.
      if (m.pages[i].linked) linked_.push_back(static_cast<uint32_t>(i));
    }
  }
  size_t text_pieces() const override { return m_.pages.size(); }
  std::string_view text_piece(size_t i) const override { return m_.pages[i].text; }
  size_t blocks() const override { return linked_.size(); }
  BlockSettings block(size_t k) const override { return page(k).block; }
  size_t buttons(size_t k) const override { return page(k).buttons.size(); }
  const ButtonRecord& button(size_t k, size_t b) const override { return page(k).buttons[b].record; }

 private:
  // The k-th linked page.
  const ModelPage& page(size_t k) const { return m_.pages[linked_[k]]; }
  const Model& m_;
  std::vector<uint32_t> linked_;
};

}  // namespace

ImageSpec to_image_spec(const Model& m) {
  ImageSpec s = image_head(m);
  for (const ModelPage& p : m.pages) {
    s.text += p.text;
    if (!p.linked) continue;
    LinkBlockSpec b;
    // Copied field by field, so a field added to BlockSettings must be added here too; ModelPieces
    // passes the whole struct.
    b.text_attr = p.block.text_attr;
    b.title_attr = p.block.title_attr;
    b.scroll_flags = p.block.scroll_flags;
    b.help_attr = p.block.help_attr;
    b.reserved = p.block.reserved;
    for (const ModelButton& btn : p.buttons) b.buttons.push_back(btn.record);
    s.blocks.push_back(b);
  }
  return s;
}

size_t image_file_size(const Model& m) { return image_size(image_head(m), ModelPieces(m)); }

void write_image(const Model& m, uint8_t* out) { write_image(image_head(m), ModelPieces(m), out); }

std::vector<uint8_t> write_image(const Model& m) {
  std::vector<uint8_t> out(image_file_size(m));
  write_image(m, out.data());
  return out;
}

bool write_image_in_place(Model& m, DocumentBytes& out) {
  DocumentBytes& store = m.text_store;
  if (store.size() < kFileHeaderSize) return false;
  // The pages' text, in order, is all the store holds behind the header.
  size_t at = kFileHeaderSize;
  for (const ModelPage& p : m.pages) {
    // With a 32-byte header and pages of 100 and 50 bytes, the views must begin at 32 and 132, and
    // the store must end at 182.
    if (p.text.data() != reinterpret_cast<const char*>(store.data() + at)) return false;
    at += p.text.size();
  }
  if (at != store.size()) return false;
  const size_t size = image_file_size(m);
  const uint8_t* before = store.data();
  if (!store.grow(size)) return false;
  // Growing may move the store and leave the views pointing at the old bytes. Their sizes still
  // hold, so adding them up gives the new places. This must come before write_image, which reads
  // the text through the views.
  if (store.data() != before) {
    at = kFileHeaderSize;
    for (ModelPage& p : m.pages) {
      p.text = std::string_view(reinterpret_cast<const char*>(store.data() + at), p.text.size());
      at += p.text.size();
    }
  }
  write_image(m, store.data());
  store.resize(size);
  out = std::move(store);
  return true;
}

// Returns the offset just past the page's last byte, its final LF included. A byte read takes one
// from the budget, so text without line ends stops after kPageBudget bytes, or at the end of the
// text.
uint32_t page_text_end(const DocumentImage& image, uint32_t t) {
  uint32_t budget = kPageBudget;
  for (int lf = 0; lf < kLinesPerPage && budget > 0 && t < image.text_size; --budget) {
    if (image.text[t++] == kLF) ++lf;
  }
  return t;
}

// The counts and tail lengths in the image must fit its sections, since the offsets t and l step
// by them. Pages count from 1 in the image and from 0 in the model, and the linked ones come
// first.
Model model_from_image(const DocumentImage& img, const uint8_t* file_header) {
  Model m;
  const auto bytes = [](const uint8_t* p, size_t n) {
    return std::string(reinterpret_cast<const char*>(p), n);
  };
  uint32_t t = 0;
  for (uint32_t p = 1; p <= img.page_count; ++p) {
    const uint32_t end = page_text_end(img, t);
    ModelPage page;
    page.text = std::string_view(reinterpret_cast<const char*>(img.text + t), end - t);
    page.linked = p <= img.linked_page_count;
    m.pages.push_back(std::move(page));
    t = end;
  }
  std::string after = bytes(img.text + t, img.text_size - t);
  // With fewer than kTrailingLines line ends here, those there are stay in text_filler, so that no
  // byte is lost.
  if (after.size() >= size_t{kTrailingLines} &&
      after.compare(0, kTrailingLines, std::string(kTrailingLines, '\n')) == 0) {
    m.trailing_lines = true;
    m.text_filler = after.substr(kTrailingLines);
  } else {
    m.trailing_lines = false;
    m.text_filler = after;
  }

  const uint8_t* h = img.link;
  m.linked_copy = get16(h + kHdrLinkedCopy);
  m.start_page = get16(h + kHdrStartPage);
  m.summary_page = get16(h + kHdrSummaryPage);
  const uint16_t count = get16(h + kHdrActionCount);
  m.link_reserved = bytes(h + 8, 8);
  uint32_t l = kLinkHeaderSize;
  for (uint32_t p = 1; p <= img.linked_page_count; ++p) {
    const uint8_t* b = img.link + l;
    ModelPage& page = m.pages[p - 1];
    page.block.text_attr = b[kBlkTextAttr];
    page.block.title_attr = b[kBlkTitleAttr];
    page.block.scroll_flags = b[kBlkScrollFlags];
    page.block.help_attr = b[kBlkHelpAttr];
    page.block.reserved = get16(b + 6);
    const uint16_t n = get16(b + kBlkButtonCount);
    // Wider than the count, which may be 65,535.
    for (uint32_t k = 1; k <= n; ++k) {
      const ButtonRecord r = read_button(b, static_cast<uint16_t>(k));
      page.buttons.push_back({{r.screen_offset, r.height, r.width, r.action_kind, r.action_arg}, {}});
    }
    // The head of a block takes the room of one button, so a block with 3 buttons is 4 *
    // kButtonSize long.
    l += (uint32_t{n} + 1) * kButtonSize;
  }
  for (uint32_t k = 1; k <= count; ++k) {
    const uint32_t size = kActionMinSize + img.link[l + kActTailLength];
    ModelRecord r;
    r.bytes = bytes(img.link + l, size);
    m.records.push_back(std::move(r));
    l += size;
  }
  m.link_filler = bytes(img.link + l, img.link_size - l);
  if (file_header != nullptr) {
    // Joins 2 bytes and 8 bytes into the 10 that header_reserved holds; without a file header it
    // stays empty.
    m.header_reserved = bytes(file_header + 14, 2) + bytes(file_header + 24, 8);
  }
  return m;
}

Model model_from_document(const LoadedDocument& doc) {
  // The size is tested first, so that there are bytes for memcmp to read. An image carried inside
  // an executable gets no header, as its text does not lie right behind one at the start of the
  // bytes.
  const bool image_file = doc.bytes.size() >= kFileHeaderSize &&
                          doc.image.text == doc.bytes.data() + kFileHeaderSize &&
                          std::memcmp(doc.bytes.data(), kMagic, sizeof kMagic) == 0;
  return model_from_image(doc.image, image_file ? doc.bytes.data() : nullptr);
}

}  // namespace folio
