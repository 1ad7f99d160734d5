// A document as the tools see it: pages with their exact text bytes, link
// blocks and buttons, action records, and every byte that the viewer never
// reads. It sits between the three forms a document takes: source text,
// image file and the findings of the checker. Each element may carry the
// place in a source file that it came from.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/image_writer.h"
#include "doc/image.h"
#include "doc/image_format.h"
#include "host/document/document_file.h"

namespace folio {

// A place in a source file, from 1; line 0 means none (an image).
struct SourcePlace {
  int line = 0;
  int column = 0;
  explicit operator bool() const { return line != 0; }
};

// Where each of a page's rows begins in the source, as many as known: at
// the start of a line, or nowhere for a row that only fills the page up.
// Held in the page itself, which a source of many pages makes many of:
// the first row's line and how many lines on each next row begins, a
// byte each; a page whose rows lie further apart, go back, or have a
// line after a row that had none keeps them all in a table of its own.
class RowPlaces {
 public:
  RowPlaces() = default;
  RowPlaces(const RowPlaces& o) { *this = o; }
  RowPlaces& operator=(const RowPlaces& o) {
    if (this == &o) return *this;
    first_ = o.first_, count_ = o.count_, placed_ = o.placed_;
    std::copy(std::begin(o.steps_), std::end(o.steps_), std::begin(steps_));
    apart_.reset(o.apart_ ? new int[format::kLinesPerPage] : nullptr);
    if (apart_) std::copy(o.apart_.get(), o.apart_.get() + format::kLinesPerPage, apart_.get());
    return *this;
  }
  RowPlaces(RowPlaces&&) noexcept = default;
  RowPlaces& operator=(RowPlaces&&) noexcept = default;

  size_t size() const { return count_; }
  SourcePlace operator[](size_t row) const {
    const int line = line_of(row);
    return line == 0 ? SourcePlace{} : SourcePlace{line, 1};
  }
  // Precondition: fewer than 25 rows so far; `place` is a line's first
  // column, or none.
  void push_back(const SourcePlace& place) {
    const int line = place.line;
    if (!apart_) {
      if (count_ == 0 && line != 0) {
        first_ = line, placed_ = 1;
      } else if (line == 0) {
      } else if (placed_ == count_ && line >= last() && line - last() < kApart) {
        steps_[placed_ - 1] = static_cast<uint8_t>(line - last());
        ++placed_;
      } else {
        spread();
      }
    }
    if (apart_) apart_[count_] = line;
    ++count_;
  }

 private:
  static constexpr int kApart = 256;
  int last() const { return line_of(placed_ - 1u); }
  int line_of(size_t row) const {
    if (apart_) return apart_[row];
    if (row >= placed_) return 0;
    int line = first_;
    for (size_t r = 0; r < row; ++r) line += steps_[r];
    return line;
  }
  // Every row known so far into the table of its own.
  void spread() {
    std::unique_ptr<int[]> all(new int[format::kLinesPerPage]());
    for (size_t r = 0; r < count_; ++r) all[r] = line_of(r);
    apart_ = std::move(all);
  }
  int first_ = 0;
  uint8_t count_ = 0;
  uint8_t placed_ = 0;  // the rows from the first that have a line
  uint8_t steps_[format::kLinesPerPage - 1] = {};
  std::unique_ptr<int[]> apart_;
};

struct ModelButton {
  ButtonRecord record{};
  SourcePlace place;       // its button statement
  SourcePlace mark_place;  // its mark's first cell on a ^ line, when marked
};

// A page's buttons: a vector's part that the model uses, in 16 bytes
// rather than 24, as every page of a model has one.
class ModelButtons {
 public:
  ModelButtons() = default;
  ModelButtons(const ModelButtons& o) { *this = o; }
  ModelButtons& operator=(const ModelButtons& o) {
    if (this == &o) return *this;
    size_ = 0;
    reserve(o.size_);
    std::copy(o.begin(), o.end(), data_.get());
    size_ = o.size_;
    return *this;
  }
  ModelButtons(ModelButtons&& o) noexcept { *this = std::move(o); }
  ModelButtons& operator=(ModelButtons&& o) noexcept {
    data_ = std::move(o.data_);
    size_ = o.size_, capacity_ = o.capacity_;
    o.size_ = o.capacity_ = 0;
    return *this;
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  ModelButton& operator[](size_t k) { return data_[k]; }
  const ModelButton& operator[](size_t k) const { return data_[k]; }
  ModelButton* begin() { return data_.get(); }
  ModelButton* end() { return data_.get() + size_; }
  const ModelButton* begin() const { return data_.get(); }
  const ModelButton* end() const { return data_.get() + size_; }
  // Room for `n` in all, in one allocation of that size.
  void reserve(size_t n) {
    if (n <= capacity_) return;
    std::unique_ptr<ModelButton[]> more(new ModelButton[n]);
    std::copy(begin(), end(), more.get());
    data_ = std::move(more);
    capacity_ = static_cast<uint32_t>(n);
  }
  ModelButton& push_back(const ModelButton& b) {
    if (size_ == capacity_) reserve(capacity_ == 0 ? 4 : size_t{2} * capacity_);
    return data_[size_++] = b;
  }
  ModelButton& emplace_back(const ModelButton& b) { return push_back(b); }

 private:
  std::unique_ptr<ModelButton[]> data_;
  uint32_t size_ = 0, capacity_ = 0;
};

struct ModelPage {
  // As the source names it, in the model's name_bytes; empty for a page
  // of an image.
  std::string_view name;
  // The page's exact bytes: 25 lines, the last ended by LF, or the bytes
  // up to where the page budget ran out. They lie in the model's
  // text_store, in the image a model was made of, or in Model::keep.
  std::string_view text;
  bool linked = true;
  BlockSettings block;
  ModelButtons buttons;
  SourcePlace place;
  RowPlaces line_places;
  // Where its colour, title-colour and help-colour were set, on the page or
  // for the document, when a source set them.
  SourcePlace colour_places[3];
};

struct ModelRecord {
  std::string_view name;  // as ModelPage's
  std::string bytes;  // 15 + tail length bytes
  bool is_window = false;  // how the source writes it; the bytes decide nothing
  SourcePlace place;
};

struct Model {
  // A deque: a model of many pages grows without moving those before.
  std::deque<ModelPage> pages;
  std::deque<ModelRecord> records;  // grown without copying those before
  uint16_t start_page = 1;
  uint16_t summary_page = 1;
  SourcePlace start_place, summary_place;
  std::optional<uint16_t> action_record_count;
  SourcePlace action_count_place;
  std::optional<uint16_t> linked_copy;
  std::string link_reserved;    // 8 bytes or empty for zeros
  std::string header_reserved;  // 10 bytes or empty for zeros
  bool trailing_lines = true;
  std::optional<std::string> text_filler;
  std::optional<std::string> link_filler;

  // The bytes of a parsed source's pages, one after another behind room
  // for an image file's header: the image is written around them where
  // they lie (write_image_in_place). A model, like the views into its
  // store, is moved, never copied.
  DocumentBytes text_store;
  // Text for pages made in code (tests), kept where it is put.
  std::deque<std::string> kept;
  // The bytes that the names of pages and records lie in.
  std::vector<std::unique_ptr<char[]>> name_bytes;

  Model() = default;
  Model(Model&&) = default;
  Model& operator=(Model&&) = default;

  uint16_t linked_page_count() const;
  // `text` kept by the model, for a page's text.
  std::string_view keep(std::string text) { return kept.emplace_back(std::move(text)); }
};

// The image that a model describes.
ImageSpec to_image_spec(const Model& m);
// The same image's file, written from the model's pieces (write_image of
// to_image_spec, without the copy of every page into one spec): its size,
// and its bytes written to `out`, which has room for that many.
size_t image_file_size(const Model& m);
void write_image(const Model& m, uint8_t* out);
std::vector<uint8_t> write_image(const Model& m);
// The image written into the model's text_store around the pages' text,
// which stays where it lies, and the store handed to `out`, where the
// pages' text then lies: `out` must outlive the model's use. False, with
// nothing changed, when the pages' text does not lie in the store as
// parse_source lays it out; false with `out` empty when the system has
// no memory for the image.
bool write_image_in_place(Model& m, DocumentBytes& out);

// Splits an opened image into a model. `file_header` is the 32-byte header
// of a folio image file when there is one, for its reserved bytes. Names
// are left empty. The pages' text lies in the image, which must outlive
// the model.
Model model_from_image(const DocumentImage& image, const uint8_t* file_header);
// The same for a document as loaded, whose bytes give the file header when
// they are a folio image file (not an executable that carries one).
Model model_from_document(const LoadedDocument& doc);

// Where page p's text ends, by the same rule as the page directory: 25 line
// ends, or the page budget, whichever comes first.
uint32_t page_text_end(const DocumentImage& image, uint32_t start);

}  // namespace folio
