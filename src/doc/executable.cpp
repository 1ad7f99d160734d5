#include "doc/executable.h"

#include <cstring>

#include "doc/elf_format.h"

namespace folio {

using namespace format;

namespace {

// For errors with no single place in the file: has_offset stays false, so open_document leaves the
// offset alone when it shifts errors from a carried image.
ImageError fail(ImageErrorCode code, uint32_t value = 0) { return {code, value, 0, false, 0}; }
ImageError fail_at(ImageErrorCode code, uint32_t offset, uint32_t value = 0) {
  return {code, value, offset, true, 0};
}

bool is_image_file(std::span<const uint8_t> file) {
  return file.size() >= sizeof kMagic && std::memcmp(file.data(), kMagic, sizeof kMagic) == 0;
}

// DOS accepts both byte orders of the signature.
bool is_mz(std::span<const uint8_t> file) {
  return file.size() >= 2 &&
         ((file[0] == 'M' && file[1] == 'Z') || (file[0] == 'Z' && file[1] == 'M'));
}

// Takes the linked page count from the link header's copy and checks the
// areas, whose offsets in the file are `text_base` and `link_base`.
ImageError check_areas(DocumentImage& img, uint32_t text_base, uint32_t link_base) {
  img.linked_page_count = get16(img.link + kHdrLinkedCopy);
  if (img.linked_page_count > img.page_count) {
    return fail_at(ImageErrorCode::kTooManyLinked, link_base + kHdrLinkedCopy, img.linked_page_count);
  }
  return check_image(img, text_base, link_base);
}

// The text and directory that follow the load image of an executable
// whose text is too large for conventional memory. `img` has the link
// area; the rest comes from behind the load image, which ends at `length`.
ImageError open_far_text(std::span<const uint8_t> file, uint32_t length, DocumentImage& img,
                         uint32_t link_base) {
  const uint8_t* h = file.data() + length;
  const uint64_t behind = file.size() - length;
  if (behind < kFarTextHeaderSize || std::memcmp(h, kFarTextMagic, sizeof kFarTextMagic) != 0) {
    return fail_at(ImageErrorCode::kMzFarText, length, static_cast<uint32_t>(behind));
  }
  const uint32_t text_size = get32(h + kFarOffTextSize);
  const uint16_t pages = get16(h + kFarOffPageCount);
  if (text_size % kAreaAlign != 0 || pages == 0 ||
      behind != kFarTextHeaderSize + uint64_t{text_size} + uint64_t{pages} * kDirEntrySize) {
    return fail_at(ImageErrorCode::kMzFarText, length, text_size);
  }
  const uint32_t text_base = length + static_cast<uint32_t>(kFarTextHeaderSize);
  img.text = file.data() + text_base;
  img.text_size = text_size;
  img.page_count = pages;
  if (ImageError e = check_areas(img, text_base, link_base)) return e;
  // The viewer trusts the directory: it must say what a walk finds.
  const uint32_t directory = text_base + text_size;
  uint32_t t = 0;
  uint32_t l = kLinkHeaderSize;
  for (uint32_t p = 1; p <= pages; ++p) {
    const uint8_t* e = file.data() + directory + (p - 1) * kDirEntrySize;
    const uint32_t block = p <= img.linked_page_count ? l : kFarDefaultBlock;
    if (get32(e + kFarDirTextStart) != t || get32(e + kFarDirLinkBlock) != block) {
      return fail_at(ImageErrorCode::kMzFarDirectory, directory + (p - 1) * kDirEntrySize, p);
    }
    if (p <= img.linked_page_count) l += (uint32_t{get16(img.link + l + kBlkButtonCount)} + 1) * kButtonSize;
    t = page_end_words(img.text, img.text_size, t);
  }
  return {};
}

// What the MZ header says of the file: the loader reads `length` bytes of
// it, the load image starting at `header`; the relocation table is at
// `table`.
struct MzHeader {
  uint32_t length = 0;
  uint32_t header = 0;
  uint32_t table = 0;
};

ImageError read_mz_header(std::span<const uint8_t> file, MzHeader& mz) {
  if (file.size() < kMzFixedHeaderSize) return fail(ImageErrorCode::kMzBadHeader);
  const uint8_t* h = file.data();
  const uint32_t last = get16(h + kMzLastPageBytes);
  const uint32_t pages = get16(h + kMzPageCount);
  if (pages == 0 || last >= kMzPageSize) return fail_at(ImageErrorCode::kMzBadHeader, kMzPageCount);
  // The loader reads the header's length, not the file's: bytes behind it
  // are never in memory, so they cannot be part of the document.
  mz.length = pages * kMzPageSize - (last == 0 ? 0 : kMzPageSize - last);
  if (mz.length > file.size()) return fail(ImageErrorCode::kMzTruncated, mz.length);
  mz.header = uint32_t{get16(h + kMzHeaderParas)} * kParagraph;
  if (mz.header < kMzFixedHeaderSize || mz.header >= mz.length) {
    return fail_at(ImageErrorCode::kMzBadHeader, kMzHeaderParas);
  }
  const uint16_t relocs = get16(h + kMzRelocCount);
  if (relocs != kMzDocumentRelocs) return fail_at(ImageErrorCode::kNotExecutable, kMzRelocCount, relocs);
  mz.table = get16(h + kMzRelocTable);
  if (mz.table + uint32_t{kMzDocumentRelocs} * kMzRelocEntrySize > mz.length) {
    return fail_at(ImageErrorCode::kMzBadHeader, kMzRelocTable);
  }
  return {};
}

// The paragraphs that the relocated words hold: the text and link areas
// (offsets in the load image) and the directory and history buffer
// (paragraph numbers), which lie beyond the image.
struct MzAreas {
  uint32_t text_at = 0;
  uint32_t link_at = 0;
  uint32_t directory = 0;
  uint32_t history = 0;
};

ImageError find_areas(std::span<const uint8_t> file, const MzHeader& mz, MzAreas& areas) {
  const uint8_t* h = file.data();
  const uint8_t* image = h + mz.header;
  const uint32_t image_size = mz.length - mz.header;
  // The two areas in the file are told from the two beyond it by where they
  // point, and within each pair by their order.
  uint16_t inside[2] = {0, 0};
  uint16_t beyond[2] = {0, 0};
  uint32_t n_inside = 0;
  uint32_t n_beyond = 0;
  for (uint32_t k = 0; k < kMzDocumentRelocs; ++k) {
    const uint32_t entry = mz.table + k * kMzRelocEntrySize;
    const uint32_t at = uint32_t{get16(h + entry + 2)} * kParagraph + get16(h + entry);
    if (at + 2 > image_size) return fail_at(ImageErrorCode::kMzRelocOutside, entry, k + 1);
    const uint16_t para = get16(image + at);
    if (uint32_t{para} * kParagraph < image_size) {
      if (n_inside < 2) inside[n_inside] = para;
      ++n_inside;
    } else {
      if (n_beyond < 2) beyond[n_beyond] = para;
      ++n_beyond;
    }
  }
  if (n_inside != 2) return fail(ImageErrorCode::kMzAreaSplit, n_inside);
  areas.text_at = uint32_t{inside[0] < inside[1] ? inside[0] : inside[1]} * kParagraph;
  areas.link_at = uint32_t{inside[0] < inside[1] ? inside[1] : inside[0]} * kParagraph;
  areas.directory = beyond[0] < beyond[1] ? beyond[0] : beyond[1];
  areas.history = beyond[0] < beyond[1] ? beyond[1] : beyond[0];
  return {};
}

// d paragraphs of directory hold 2d - 1 or 2d pages. Taking the larger
// count whose lines the text covers also picks a count that the line ends
// match exactly, since the two candidates differ by one page.
ImageError count_pages(DocumentImage& img, const MzAreas& areas, uint32_t text_base) {
  const uint32_t lines = count_line_ends(img.text, img.text_size);
  static_assert(kParagraph == 2 * kDirEntrySize, "two directory entries a paragraph");
  const uint32_t d = areas.history - areas.directory;
  uint32_t page_count = 0;
  if (d > 0) {
    for (uint32_t p = 2 * d - 1; p <= 2 * d && p <= 0xFFFF; ++p) {
      if (uint32_t{kLinesPerPage} * p + kTrailingLines <= lines) page_count = p;
    }
  }
  if (page_count == 0) return {ImageErrorCode::kMzTooFewLines, lines, text_base, true, d};
  img.page_count = static_cast<uint16_t>(page_count);
  return {};
}

}  // namespace

ImageError open_mz_executable(std::span<const uint8_t> file, DocumentImage& out) {
  MzHeader mz;
  if (ImageError e = read_mz_header(file, mz)) return e;
  MzAreas areas;
  if (ImageError e = find_areas(file, mz, areas)) return e;
  const uint8_t* image = file.data() + mz.header;
  const uint32_t text_base = mz.header + areas.text_at;
  const uint32_t link_base = mz.header + areas.link_at;

  DocumentImage img;
  img.text = image + areas.text_at;
  img.text_size = areas.link_at - areas.text_at;
  img.link = image + areas.link_at;
  img.link_size = mz.length - mz.header - areas.link_at;
  if (img.link_size < kLinkHeaderSize) return fail_at(ImageErrorCode::kLinkHeaderShort, link_base);
  if (areas.text_at == areas.link_at) {
    if (ImageError e = open_far_text(file, mz.length, img, link_base)) return e;
  } else {
    if (ImageError e = count_pages(img, areas, text_base)) return e;
    if (ImageError e = check_areas(img, text_base, link_base)) return e;
  }
  out = img;
  return {};
}

ImageError find_carried_section(const FileReader& file, CarriedImage& out, bool& found) {
  found = false;
  uint8_t h[elf::kHeaderSize];
  if (file.size < sizeof h || !file.read(file.context, 0, h, sizeof h) ||
      std::memcmp(h, elf::kMagic, sizeof elf::kMagic) != 0 || h[elf::kIdentClass] != elf::kClass64 ||
      h[elf::kIdentData] != elf::kLittleEndian) {
    return {};
  }
  const uint64_t table = elf::get64(h + elf::kShOff);
  const uint32_t count = get16(h + elf::kShNum);
  const uint32_t names_index = get16(h + elf::kShStrNdx);
  if (table == 0 || count == 0) return {};  // no section table at all
  // The loop steps by kShSize, so another entry size would misread the table. Testing table
  // against the file size first keeps the subtraction from wrapping.
  if (get16(h + elf::kShEntSize) != elf::kShSize || names_index >= count ||
      names_index >= elf::kReservedIndexes || table > file.size ||
      uint64_t{count} * elf::kShSize > file.size - table) {
    return fail(ImageErrorCode::kBadElfSection, 0);
  }
  // Both sections' places in the file, checked before they are read.
  const auto section = [&](uint32_t index, uint8_t (&sh)[elf::kShSize]) {
    return file.read(file.context, table + uint64_t{index} * elf::kShSize, sh, sizeof sh);
  };
  // A section without file bytes (NOBITS) counts as outside. The size is compared with what
  // remains after offset, since the sum of two 64-bit fields could wrap.
  const auto inside = [&](const uint8_t(&sh)[elf::kShSize]) {
    const uint64_t offset = elf::get64(sh + elf::kShOffset), size = elf::get64(sh + elf::kShSizeField);
    return get32(sh + elf::kShType) != elf::kTypeNoBits && offset <= file.size &&
           size <= file.size - offset;
  };
  uint8_t names[elf::kShSize];
  if (!section(names_index, names) || !inside(names)) {
    return fail(ImageErrorCode::kBadElfSection, names_index);
  }
  const uint64_t names_offset = elf::get64(names + elf::kShOffset);
  const uint64_t names_size = elf::get64(names + elf::kShSizeField);
  // Entry 0 of an ELF section table is the reserved null entry.
  for (uint32_t i = 1; i < count; ++i) {
    uint8_t sh[elf::kShSize];
    if (!section(i, sh)) return fail(ImageErrorCode::kBadElfSection, i);
    const uint32_t name = get32(sh + elf::kShName);
    char got[sizeof elf::kCarriedSection];
    // The comparison includes the terminating NUL, so a longer name that merely starts the same
    // does not match. A name that is out of range or unreadable only skips its section; it is not
    // an error.
    if (name > names_size || names_size - name < sizeof got ||
        !file.read(file.context, names_offset + name, reinterpret_cast<uint8_t*>(got), sizeof got) ||
        std::memcmp(got, elf::kCarriedSection, sizeof got) != 0) {
      continue;
    }
    const uint64_t offset = elf::get64(sh + elf::kShOffset), size = elf::get64(sh + elf::kShSizeField);
    // CarriedImage holds 32-bit values, so larger ones are refused before the casts could cut
    // them. The first section with the name decides: a bad one ends the search.
    if (!inside(sh) || offset > 0xFFFFFFFFu || size > 0xFFFFFFFFu) {
      return fail(ImageErrorCode::kBadElfSection, i);
    }
    out = {static_cast<uint32_t>(offset), static_cast<uint32_t>(size)};
    found = true;
    return {};
  }
  return {};
}

bool has_trailer(std::span<const uint8_t> file) {
  return file.size() >= kTrailerSize &&
         std::memcmp(file.data() + file.size() - kTrailerSize + kTrlMagic, kTrailerMagic,
                     sizeof kTrailerMagic) == 0;
}

ImageError read_trailer(std::span<const uint8_t> trailer, uint64_t file_size, CarriedImage& out) {
  if (trailer.size() != kTrailerSize || !has_trailer(trailer)) return fail(ImageErrorCode::kBadTrailer);
  const uint32_t offset = get32(trailer.data() + kTrlOffset);
  const uint32_t size = get32(trailer.data() + kTrlSize);
  // The sum is taken in 64 bits so that it cannot wrap. Offset 1000 and size 500 fit only a file
  // of 1500 bytes plus the trailer, which also keeps the caller's subspan within the file.
  if (file_size < kTrailerSize || uint64_t{offset} + size != file_size - kTrailerSize) {
    return fail(ImageErrorCode::kBadTrailer, offset);
  }
  out = {offset, size};
  return {};
}

ImageError open_plain_document(std::span<const uint8_t> file, DocumentImage& out) {
  // Bytes with neither signature go to open_image_file as well, which reports kBadMagic for them.
  if (!is_image_file(file) && is_mz(file)) return open_mz_executable(file, out);
  return open_image_file(file, out);
}

ImageError open_document(std::span<const uint8_t> file, DocumentImage& out, uint32_t line_ends_seen) {
  // An image file is never read as carried, whatever its filler holds.
  if (is_image_file(file)) return open_image_file(file, out, line_ends_seen);
  const FileReader reader{file.size(),
                          [](void* bytes, uint64_t offset, uint8_t* to, size_t n) {
                            // The context is the span itself, which outlives the reader because
                            // both are local to this call.
                            const auto& b = *static_cast<const std::span<const uint8_t>*>(bytes);
                            if (offset > b.size() || n > b.size() - offset) return false;
                            std::memcpy(to, b.data() + offset, n);
                            return true;
                          },
                          &file};
  CarriedImage c;
  bool found = false;
  // A damaged section table ends the search here, even if the file also has a trailer.
  if (ImageError e = find_carried_section(reader, c, found)) return e;
  if (found) {
    ImageError e = open_plain_document(file.subspan(c.offset, c.size), out);
    // The inner offset counts from the start of the carried image: an error at 20 in an image at
    // 4096 is reported at 4116.
    if (e.has_offset) e.offset += c.offset;
    return e;
  }
  if (has_trailer(file)) {
    ImageError e = read_trailer(file.last(kTrailerSize), file.size(), c);
    if (!e) {
      e = open_plain_document(file.subspan(c.offset, c.size), out);
      if (e.has_offset) e.offset += c.offset;
      return e;
    }
    // An MZ file whose link area happens to end in the magic is still one.
    if (!is_mz(file)) return e;
  }
  return open_plain_document(file, out);
}

}  // namespace folio
