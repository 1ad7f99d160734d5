#include "doc/image.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace folio {

using namespace format;

const uint8_t kDefaultLinkBlock[8] = {0, 0, 0x07, 0x07, 0x00, 0x36, 0, 0};

namespace {

ImageError fail(ImageErrorCode code, uint32_t value = 0) { return {code, value, 0, false}; }
ImageError fail_at(ImageErrorCode code, uint32_t offset, uint32_t value = 0) {
  return {code, value, offset, true};
}

// The text is scanned 64 bytes at a time with SSE2 where the build has it,
// else a machine word at a time (64 bits on hosts, 32 on the MS-DOS build):
// a document's text can be far larger than any cache, and reading it at
// start-up should cost little more than the bytes' transfer.
using Word = size_t;
constexpr Word kOnes = ~Word{0} / 0xFF;  // 0x01 in every byte
constexpr Word kLow7 = kOnes * 0x7F;
constexpr Word kHigh = kOnes * 0x80;
constexpr Word kLFs = kOnes * kLF;
constexpr Word kLanes16 = ~Word{0} / 0xFFFF;  // 0x0001 in every 16-bit lane
constexpr uint32_t kWordBytes = sizeof(Word);

Word load_word(const uint8_t* p) {
  Word w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// 0x01 in each byte of the word at p that is an LF, 0 in every other. Exact:
// no carry crosses from one byte into the next.
Word lf_flags(const uint8_t* p) {
  const Word x = load_word(p) ^ kLFs;  // LF bytes become 0
  return (~(((x & kLow7) + kLow7) | x) & kHigh) >> 7;
}

// The sum of the bytes of a word whose bytes add up to at most 0xFFFF.
uint32_t sum_bytes(Word w) {
  const Word pairs = (w & (kLanes16 * 0xFF)) + ((w >> 8) & (kLanes16 * 0xFF));
  return static_cast<uint32_t>((pairs * kLanes16) >> (8 * sizeof(Word) - 16));
}

// The rest of a page from t, which has `lf` of its line ends behind it, to
// `end`, byte by byte. `full`: the page ended at its last line end.
uint32_t finish_page(const uint8_t* text, uint32_t t, uint32_t end, uint32_t lf, bool& full) {
  for (; lf < kLinesPerPage && t < end; ++t) lf += text[t] == kLF;
  full = lf == kLinesPerPage;
  return t;
}

uint32_t budget_end(uint32_t size, uint32_t start) {
  return size - start > kPageBudget ? start + kPageBudget : size;
}

#if defined(__SSE2__)

struct Block64 {
  __m128i v[4];  // 0xFF in each byte that is an LF
};

Block64 lf_block(const uint8_t* p) {
  const __m128i lf = _mm_set1_epi8(static_cast<char>(kLF));
  Block64 b;
  for (int k = 0; k < 4; ++k) {
    b.v[k] = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k)), lf);
  }
  return b;
}

// Each byte lane 0 to 4: the LF bytes among the lane's four bytes of a block.
__m128i lane_counts(const Block64& b) {
  const __m128i sum = _mm_add_epi8(_mm_add_epi8(b.v[0], b.v[1]), _mm_add_epi8(b.v[2], b.v[3]));
  return _mm_sub_epi8(_mm_setzero_si128(), sum);
}

// The sum of all byte lanes.
uint32_t sum_lanes(__m128i lanes) {
  const __m128i s = _mm_sad_epu8(lanes, _mm_setzero_si128());
  return static_cast<uint32_t>(_mm_cvtsi128_si32(s)) +
         static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(s, s)));
}

// Bit i set when byte i of the block is an LF.
uint64_t lf_mask(const Block64& b) {
  uint64_t m = 0;
  for (int k = 0; k < 4; ++k) {
    m |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(b.v[k]))} << (16 * k);
  }
  return m;
}

#endif

}  // namespace

uint32_t count_line_ends_words(const uint8_t* text, uint32_t size, uint32_t enough) {
  // A byte lane counts at most 255 flags before it is summed.
  constexpr uint32_t kBlock = 255 * kWordBytes;
  uint32_t lines = 0;
  uint32_t i = 0;
  while (size - i >= kBlock && lines < enough) {
    Word lanes = 0;
    for (uint32_t j = 0; j < kBlock; j += kWordBytes) lanes += lf_flags(text + i + j);
    lines += sum_bytes(lanes);
    i += kBlock;
  }
  while (size - i >= kWordBytes && lines < enough) {
    lines += sum_bytes(lf_flags(text + i));
    i += kWordBytes;
  }
  for (; i < size && lines < enough; ++i) lines += text[i] == kLF;
  return lines;
}

uint32_t count_line_ends(const uint8_t* text, uint32_t size, uint32_t enough) {
#if defined(__SSE2__)
  // A byte lane gains at most 4 a block: 63 blocks before it is summed.
  constexpr uint32_t kGroup = 63 * 64;
  uint32_t lines = 0;
  uint32_t i = 0;
  while (size - i >= kGroup && lines < enough) {
    __m128i lanes = _mm_setzero_si128();
    for (uint32_t j = 0; j < kGroup; j += 64) lanes = _mm_add_epi8(lanes, lane_counts(lf_block(text + i + j)));
    lines += sum_lanes(lanes);
    i += kGroup;
  }
  if (lines >= enough) return lines;
  return lines + count_line_ends_words(text + i, size - i, enough - lines);
#else
  return count_line_ends_words(text, size, enough);
#endif
}

namespace {

uint32_t page_end_words(const uint8_t* text, uint32_t size, uint32_t start, bool& full) {
  // Whole runs of words are skipped while they hold fewer line ends than are
  // still wanted; the run with the last one is looked at byte by byte.
  const uint32_t end = budget_end(size, start);
  uint32_t t = start;
  uint32_t lf = 0;
  constexpr uint32_t kRun = 4 * kWordBytes;
  while (end - t >= kRun) {
    const uint32_t n = sum_bytes(lf_flags(text + t) + lf_flags(text + t + kWordBytes) +
                                 lf_flags(text + t + 2 * kWordBytes) + lf_flags(text + t + 3 * kWordBytes));
    if (lf + n >= kLinesPerPage) break;
    lf += n;
    t += kRun;
  }
  return finish_page(text, t, end, lf, full);
}

// Where the page that begins at `start` ends, and whether it ended at its
// last line end rather than where the budget or the text ran out.
uint32_t page_end_full(const uint8_t* text, uint32_t size, uint32_t start, bool& full) {
#if defined(__SSE2__)
  const uint32_t end = budget_end(size, start);
  uint32_t t = start;
  uint32_t lf = 0;
  while (end - t >= 64) {
    const Block64 b = lf_block(text + t);
    const uint32_t n = sum_lanes(lane_counts(b));
    if (lf + n >= kLinesPerPage) {
      // The page's last line end is in this block: drop the ones before it.
      uint64_t m = lf_mask(b);
      for (; lf + 1 < kLinesPerPage; ++lf) m &= m - 1;
      full = true;
      return t + static_cast<uint32_t>(__builtin_ctzll(m)) + 1;
    }
    lf += n;
    t += 64;
  }
  return finish_page(text, t, end, lf, full);
#else
  return page_end_words(text, size, start, full);
#endif
}

}  // namespace

uint32_t page_end_words(const uint8_t* text, uint32_t size, uint32_t start) {
  bool full;
  return page_end_words(text, size, start, full);
}

void PageWalk::advance(const uint8_t* text, uint32_t available) {
  while (page_ < pages_) {
    bool full = false;
    const uint32_t end = page_end_full(text, available, start_, full);
    // A page that has not ended by the last byte here may go on in bytes
    // still to come.
    if (!full && available < size_ && available - start_ < kPageBudget) return;
    storage_[page_].text_start = start_;
    if (full) seen_ += kLinesPerPage;
    start_ = end;
    ++page_;
  }
}

ImageError check_image_header(std::span<const uint8_t> header, uint64_t file_size) {
  const uint8_t* h = header.data();
  if (std::memcmp(h + kOffMagic, kMagic, sizeof kMagic) != 0) return fail(ImageErrorCode::kBadMagic);
  const uint16_t version = get16(h + kOffVersion);
  if (version != kVersion) return fail_at(ImageErrorCode::kBadVersion, kOffVersion, version);
  const uint32_t text_size = get32(h + kOffTextSize);
  const uint32_t link_size = get32(h + kOffLinkSize);
  if (text_size % kAreaAlign != 0) {
    return fail_at(ImageErrorCode::kSizeNotAligned, kOffTextSize, text_size);
  }
  if (link_size % kAreaAlign != 0) {
    return fail_at(ImageErrorCode::kSizeNotAligned, kOffLinkSize, link_size);
  }
  const uint64_t expected = uint64_t{kFileHeaderSize} + text_size + link_size;
  if (expected != file_size) {
    return fail(ImageErrorCode::kSizeMismatch,
                expected > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(expected));
  }
  return {};
}

ImageError open_image_file(std::span<const uint8_t> file, DocumentImage& out, uint32_t line_ends_seen) {
  if (file.size() < kFileHeaderSize) {
    if (file.size() >= sizeof kMagic && std::memcmp(file.data(), kMagic, sizeof kMagic) == 0) {
      return fail(ImageErrorCode::kTooShort, static_cast<uint32_t>(file.size()));
    }
    return fail(ImageErrorCode::kBadMagic);
  }
  if (ImageError e = check_image_header(file, file.size())) return e;
  const uint8_t* h = file.data();
  const uint32_t text_size = get32(h + kOffTextSize);
  const uint32_t link_size = get32(h + kOffLinkSize);
  DocumentImage img;
  img.text = h + kFileHeaderSize;
  img.text_size = text_size;
  img.link = img.text + text_size;
  img.link_size = link_size;
  img.page_count = get16(h + kOffPageCount);
  img.linked_page_count = get16(h + kOffLinkedPageCount);
  if (img.page_count == 0) return fail_at(ImageErrorCode::kNoPages, kOffPageCount);
  if (img.linked_page_count > img.page_count) {
    return fail_at(ImageErrorCode::kTooManyLinked, kOffLinkedPageCount, img.linked_page_count);
  }
  const uint32_t text_base = static_cast<uint32_t>(kFileHeaderSize);
  if (ImageError e = check_image(img, text_base, text_base + text_size, line_ends_seen)) return e;
  out = img;
  return {};
}

ImageError check_image(const DocumentImage& img, uint32_t text_base, uint32_t link_base,
                       uint32_t line_ends_seen) {
  if (img.page_count == 0) return fail(ImageErrorCode::kNoPages);
  if (img.linked_page_count > img.page_count) {
    return fail(ImageErrorCode::kTooManyLinked, img.linked_page_count);
  }
  const uint32_t needed = uint32_t{kLinesPerPage} * img.page_count;
  const uint32_t lines = line_ends_seen >= needed ? line_ends_seen : count_line_ends(img.text, img.text_size, needed);
  if (lines < needed) return fail_at(ImageErrorCode::kTooFewLines, text_base, lines);

  if (img.link_size < kLinkHeaderSize) return fail_at(ImageErrorCode::kLinkHeaderShort, link_base);
  // 64 bits: a long run of large button counts must not wrap the walk.
  uint64_t l = kLinkHeaderSize;
  for (uint32_t p = 1; p <= img.linked_page_count; ++p) {
    if (l + kBlockHeaderSize > img.link_size) {
      return fail_at(ImageErrorCode::kLinkBlockOverrun, link_base + static_cast<uint32_t>(l), p);
    }
    const uint64_t size = (uint64_t{get16(img.link + l + kBlkButtonCount)} + 1) * kButtonSize;
    if (l + size > img.link_size) {
      return fail_at(ImageErrorCode::kLinkBlockOverrun, link_base + static_cast<uint32_t>(l), p);
    }
    l += size;
  }
  const uint16_t records = get16(img.link + kHdrActionCount);
  for (uint32_t k = 1; k <= records; ++k) {
    if (l + kActionMinSize > img.link_size) {
      return fail_at(ImageErrorCode::kActionOverrun, link_base + static_cast<uint32_t>(l), k);
    }
    const uint64_t size = kActionMinSize + img.link[l + kActTailLength];
    if (l + size > img.link_size) {
      return fail_at(ImageErrorCode::kActionOverrun, link_base + static_cast<uint32_t>(l), k);
    }
    l += size;
  }
  return {};
}

uint32_t count_line_ends(const Document& doc, uint32_t from, uint32_t to, uint32_t enough) {
  uint32_t lines = 0;
  while (from < to && lines < enough) {
    const TextRun r = doc.text_run(from);
    const uint32_t end = r.end < to ? r.end : to;
    lines += count_line_ends(r.bytes + (from - r.begin), end - from, enough - lines);
    from = end;
  }
  return lines;
}

void build_page_directory(Document& doc, std::span<PageEntry> storage) {
  const DocumentImage& img = doc.image;
  const bool here = doc.far == nullptr;
  if (here) {
    doc.directory = storage.data();
    if (!doc.text_walked) PageWalk(img.text_size, img.page_count, storage).advance(img.text, img.text_size);
  }
  uint32_t l = kLinkHeaderSize;
  for (uint32_t p = 1; p <= img.linked_page_count; ++p) {
    if (here) storage[p - 1].link_block = img.link + l;
    l += (uint32_t{get16(doc.link_bytes(l + kBlkButtonCount, 2))} + 1) * kButtonSize;
  }
  doc.first_action_record = l;
  if (!here) return;
  for (uint32_t p = img.linked_page_count + 1u; p <= img.page_count; ++p) {
    storage[p - 1].link_block = kDefaultLinkBlock;
  }
}

void read_link_header(Document& doc) {
  const uint8_t* h = doc.link_bytes(0, kLinkHeaderSize);
  const uint16_t start = get16(h + kHdrStartPage);
  const uint16_t summary = get16(h + kHdrSummaryPage);
  doc.start_page = (start >= 1 && start <= doc.image.page_count) ? start : 1;
  doc.summary_page = (summary >= 1 && summary <= doc.image.page_count) ? summary : 1;
  doc.action_record_count = get16(h + kHdrActionCount);
}

const uint8_t* find_action_record(const Document& doc, uint16_t k) {
  if (k == 0 || k > doc.action_record_count) return nullptr;
  uint32_t r = doc.first_action_record;
  for (uint16_t i = 1; i < k; ++i) r += kActionMinSize + doc.link_bytes(r + kActTailLength, 1)[0];
  return doc.link_bytes(r, kActionMinSize + doc.link_bytes(r + kActTailLength, 1)[0]);
}

ButtonRecord read_button(const uint8_t* block, uint16_t k) {
  const uint8_t* r = block + kButtonSize * k;
  return {get16(r + kBtnScreenOffset), r[kBtnHeight], r[kBtnWidth], get16(r + kBtnActionKind),
          get16(r + kBtnActionArg)};
}

ButtonValidity validate_button(const ButtonRecord& b) {
  if (b.screen_offset > kMaxButtonOffset) return ButtonValidity::kOffsetPastScreen;
  if (b.width == 0) return ButtonValidity::kNoWidth;
  if (b.height == 0) return ButtonValidity::kNoHeight;
  if (b.height > kMaxButtonHeight) return ButtonValidity::kTooHigh;
  return ButtonValidity::kValid;
}

uint16_t claim_button_cells(std::span<uint16_t, kButtonCells> owner, uint16_t k, const ButtonRecord& b) {
  uint16_t under = 0;
  for_each_button_cell(b, [&](uint16_t cell) {
    uint16_t& o = owner[cell];
    if (o == 0) {
      o = k;
    } else if (o != k && (under == 0 || o < under)) {
      under = o;
    }
  });
  return under;
}

}  // namespace folio
