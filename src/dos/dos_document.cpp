#include "dos/dos_document.h"

#include <cstring>

#include "dos/regs.h"
#include "dos/services.h"
#include "dos/settings.h"

namespace folio::dos {

using namespace format;

namespace {

// The buffer that pages and search pieces come into. A run begins a little
// before the position asked for, so that the search's walk back to a
// line's start seldom needs another copy.
constexpr uint32_t kPiece = 8192;
constexpr uint32_t kBack = 128;
alignas(4) uint8_t buffer[kPiece];
// The page's link block (at most 255 buttons), and a run of the link area:
// an action record at most.
alignas(4) uint8_t block[(dos_settings::kMaxButtons + 1) * kButtonSize];
alignas(4) uint8_t record[FarDocument::kLinkRunMax];

constexpr uint32_t kDirEntry = kDirEntrySize;
constexpr uint32_t kBatch = 64;  // directory entries written at a time

// Code page 437: 0x82 é, 0x88 ê.
const char kNoDriver[] =
    "Ce document demande de la m\x82moire \x82tendue (XMS) :\r\n"
    "chargez un gestionnaire XMS, par exemple HIMEM.SYS.\r\n$";
const char kUnreadable[] = "Ce document n'a pas pu \x88tre relu dans son fichier.\r\n$";
const char kNeedsDos3[] = "Ce document demande DOS 3.0 ou plus r\x82" "cent.\r\n$";
char too_little[128];

char* put_text(char* at, const char* s) {
  while (*s != '\0') *at++ = *s++;
  return at;
}
char* put_number(char* at, uint32_t n) {
  char digits[10];
  int k = 0;
  do {
    digits[k++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  while (k > 0) *at++ = digits[--k];
  return at;
}

const char* too_little_message(uint32_t wanted_kb, uint32_t free_kb) {
  char* p = put_text(too_little, "Ce document demande ");
  p = put_number(p, wanted_kb);
  p = put_text(p, " Ko de m\x82moire \x82tendue (XMS),\r\nil n'en reste que ");
  p = put_number(p, free_kb);
  put_text(p, " Ko.\r\n$");
  return too_little;
}

uint32_t min32(uint32_t a, uint32_t b) { return a < b ? a : b; }

}  // namespace

const char* DosDocument::open(Document& doc, const Areas& a, uint16_t memory_top) {
  const uint32_t base = uint32_t{own_segment()} * 16;
  linked_ = doc.image.linked_page_count;
  extended_ = a.far_text_size != 0;
  size_ = extended_ ? a.far_text_size : a.link - a.text;
  text_linear_ = base + a.text;
  link_linear_ = base + a.link;
  link_size_ = a.directory - a.link;
  doc.image.text = nullptr;
  doc.image.text_size = size_;
  doc.image.link = nullptr;
  doc.image.link_size = link_size_;
  doc.far = this;
  if (extended_) {
    directory_ = size_;
    return load_into_extended_memory(doc);
  }
  directory_ = base + a.directory;
  if (memory_top > own_segment() + a.history / 16) build_directory(doc);
  return nullptr;
}

const char* DosDocument::load_into_extended_memory(const Document& doc) {
  // DOS 2 names no program's file, and XMS drivers need DOS 3.
  if (dos_major_version() < 3) return kNeedsDos3;
  if (!xms_present()) return kNoDriver;
  const uint32_t bytes = size_ + uint32_t{doc.image.page_count} * kDirEntry;
  const uint32_t kb = (bytes + 1023) / 1024;
  const uint16_t free_kb = xms_largest_free_kb();
  if (kb > free_kb) return too_little_message(kb, free_kb);
  if (!xms_allocate(static_cast<uint16_t>(kb), handle_)) return too_little_message(kb, free_kb);
  // The text and the directory follow the load image in the viewer's own
  // file, behind a header that says how large the text is.
  char path[128];
  uint16_t file = 0;
  if (!own_program_path(path, sizeof path) || !dos_open_read(path, file)) {
    close();
    return kUnreadable;
  }
  bool ok = dos_read_all(file, buffer, kMzFixedHeaderSize);
  const uint32_t last = get16(buffer + kMzLastPageBytes);
  const uint32_t length = uint32_t{get16(buffer + kMzPageCount)} * kMzPageSize - (last == 0 ? 0 : kMzPageSize - last);
  ok = ok && dos_seek(file, length) && dos_read_all(file, buffer, kFarTextHeaderSize) &&
       std::memcmp(buffer, kFarTextMagic, sizeof kFarTextMagic) == 0 && get32(buffer + kFarOffTextSize) == size_;
  for (uint32_t at = 0; ok && at < bytes; at += kPiece) {
    const uint32_t n = min32(kPiece, bytes - at);  // even: both parts are
    ok = dos_read_all(file, buffer, static_cast<uint16_t>(n)) && xms_write(handle_, at, buffer, n);
  }
  dos_close(file);
  if (!ok) {
    close();
    return kUnreadable;
  }
  return nullptr;
}

void DosDocument::close() {
  if (extended_ && handle_ != 0) xms_free(handle_);
  handle_ = 0;
}

// Where the page that begins at `start` ends, as the image's page walk
// finds it: behind its 25th line end, or where its budget or the text runs
// out. Line end after line end with the string instruction made for it.
uint32_t DosDocument::page_end(uint32_t start) {
  const uint32_t end = size_ - start > kPageBudget ? start + kPageBudget : size_;
  uint32_t lf = 0;
  uint32_t t = start;
  while (t < end) {
    const TextRun r = text_run(t);
    const uint8_t* b = r.bytes + (t - r.begin);
    uint32_t n = min32(r.end, end) - t;
    while (n != 0) {
      const uint32_t k = find_lf(b, n);
      if (k == n) {
        t += n;
        break;
      }
      t += k + 1;
      if (++lf == kLinesPerPage) return t;
      b += k + 1;
      n -= k + 1;
    }
  }
  return t;
}

void DosDocument::build_directory(const Document& doc) {
  uint8_t batch[kBatch * kDirEntry];
  uint32_t t = 0;
  uint32_t l = kLinkHeaderSize;
  const uint16_t pages = doc.image.page_count;
  for (uint32_t first = 1; first <= pages; first += kBatch) {
    const uint32_t n = min32(kBatch, pages - first + 1);
    for (uint32_t k = 0; k < n; ++k) {
      const uint32_t p = first + k;
      put32(batch + k * kDirEntry + kFarDirTextStart, t);
      put32(batch + k * kDirEntry + kFarDirLinkBlock, p <= linked_ ? l : kFarDefaultBlock);
      if (p <= linked_) l += (uint32_t{get16(link_run(l + kBlkButtonCount, 2))} + 1) * kButtonSize;
      t = page_end(t);
    }
    far_write(directory_ + (first - 1) * kDirEntry, batch, n * kDirEntry);
  }
}

TextRun DosDocument::text_run(uint32_t pos) {
  const uint32_t ahead = size_ - pos < kRunAhead ? size_ : pos + kRunAhead;
  if (pos >= run_.begin && ahead <= run_.end) return run_;
  return fetch(pos);
}

TextRun DosDocument::fetch(uint32_t pos) {
  const uint32_t begin = (pos > kBack ? pos - kBack : 0) & ~1u;
  const uint32_t end = min32(size_, begin + kPiece);
  if (extended_) {
    // A move's length is even: the text's size is.
    xms_read(handle_, begin, buffer, end - begin);
  } else {
    far_read(text_linear_ + begin, buffer, end - begin);
  }
  run_ = {buffer, begin, end};
  return run_;
}

void DosDocument::read_entry(uint16_t page, uint8_t (&e)[kDirEntry]) {
  const uint32_t at = (uint32_t{page} - 1) * kDirEntry;
  if (extended_) {
    xms_read(handle_, directory_ + at, e, kDirEntry);
  } else {
    far_read(directory_ + at, e, kDirEntry);
  }
}

PageEntry DosDocument::entry(uint16_t page) {
  uint8_t e[kDirEntry];
  read_entry(page, e);
  return {get32(e + kFarDirTextStart), nullptr};
}

const uint8_t* DosDocument::link_block(uint16_t page) {
  uint8_t e[kDirEntry];
  read_entry(page, e);
  const uint32_t at = get32(e + kFarDirLinkBlock);
  if (page > linked_ || at == kFarDefaultBlock) return kDefaultLinkBlock;
  far_read(link_linear_ + at, block, kBlockHeaderSize);
  // The executable's writer holds a page to what the buffer takes; a page
  // of another's keeps the buttons that fit, and no reader passes them.
  const uint16_t buttons = get16(block + kBlkButtonCount);
  const uint16_t kept = buttons < dos_settings::kMaxButtons ? buttons : dos_settings::kMaxButtons;
  far_read(link_linear_ + at, block, (uint32_t{kept} + 1) * kButtonSize);
  put16(block + kBlkButtonCount, kept);
  return block;
}

const uint8_t* DosDocument::link_run(uint32_t pos, uint32_t n) {
  far_read(link_linear_ + pos, record, min32(n, sizeof record));
  return record;
}

}  // namespace folio::dos
