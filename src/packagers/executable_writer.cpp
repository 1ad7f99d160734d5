#include "packagers/executable_writer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "compiler/commands.h"
#include "doc/elf_format.h"
#include "doc/executable.h"
#include "doc/image_format.h"
#include "host/document/document_file.h"
#include "host/files/files.h"

namespace folio {

namespace {

using format::get16;
using format::get32;
using format::put16;
using format::put32;
using elf::get64;
using elf::put64;
using SectionHeader = std::array<uint8_t, elf::kShSize>;

void append32(std::vector<uint8_t>& s, uint32_t v) {
  s.resize(s.size() + 4);
  put32(s.data() + s.size() - 4, v);
}

void align(std::vector<uint8_t>& s, size_t to) { s.resize((s.size() + to - 1) / to * to, 0); }

bool is_elf64(const std::vector<uint8_t>& f) {
  return f.size() >= elf::kHeaderSize && std::memcmp(f.data(), elf::kMagic, sizeof elf::kMagic) == 0 &&
         f[elf::kIdentClass] == elf::kClass64 && f[elf::kIdentData] == elf::kLittleEndian;
}

// Whether a section header's field (link or info) holds the index of
// another section: the link always, the info for relocations and when the
// header says so.
bool names_section(const SectionHeader& s, size_t field) {
  if (field == elf::kShLink) return true;
  const uint32_t type = get32(s.data() + elf::kShType);
  return type == elf::kTypeRel || type == elf::kTypeRela || (get64(s.data() + elf::kShFlags) & elf::kFlagInfoLink);
}

// Puts `image` into `program` (a 64-bit ELF file) as the carried section,
// in place of the one it may already have: the program's own bytes (those
// of its segments and the sections it keeps) stay where they are, and the
// section names, the image and the section table follow them. The sections
// that running never reads (debug information, symbols, comments) are left
// out, as strip leaves them out, when they follow every loaded section:
// then no index that the loaded sections and the dynamic symbols hold
// changes. A development build's debug information would otherwise be most
// of every single-file document. False, with `error` set, when the
// program's tables do not fit its file.
bool add_carried_section(std::vector<uint8_t>& program, const std::vector<uint8_t>& image,
                         std::string& error) {
  uint8_t* h = program.data();
  const uint64_t size = program.size();
  const uint64_t table = get64(h + elf::kShOff), ph = get64(h + elf::kPhOff);
  const uint32_t count = get16(h + elf::kShNum), ph_count = get16(h + elf::kPhNum);
  const uint32_t names_index = get16(h + elf::kShStrNdx);
  const auto within = [&](uint64_t offset, uint64_t n) { return offset <= size && n <= size - offset; };
  if (count == 0 || get16(h + elf::kShEntSize) != elf::kShSize || names_index >= count ||
      names_index >= elf::kReservedIndexes || count + 1 >= elf::kReservedIndexes ||
      !within(table, uint64_t{count} * elf::kShSize) ||
      (ph_count != 0 && (get16(h + elf::kPhEntSize) != elf::kPhSize ||
                         !within(ph, uint64_t{ph_count} * elf::kPhSize)))) {
    error = "the folio program's ELF tables do not fit its file";
    return false;
  }
  std::vector<SectionHeader> sections(count);
  for (uint32_t i = 0; i < count; ++i) std::memcpy(sections[i].data(), h + table + i * elf::kShSize, elf::kShSize);
  const auto offset_of = [](const SectionHeader& s) { return get64(s.data() + elf::kShOffset); };
  const auto size_of = [](const SectionHeader& s) {
    return get32(s.data() + elf::kShType) == elf::kTypeNoBits ? 0 : get64(s.data() + elf::kShSizeField);
  };
  SectionHeader& names = sections[names_index];
  if (!within(offset_of(names), size_of(names))) {
    error = "the folio program's section names lie outside its file";
    return false;
  }
  std::vector<uint8_t> new_names(h + offset_of(names), h + offset_of(names) + size_of(names));
  int ours = -1;
  uint32_t last_loaded = 0;
  for (uint32_t i = 1; i < count; ++i) {
    const uint32_t name = get32(sections[i].data() + elf::kShName);
    if (name < new_names.size() && new_names.size() - name >= sizeof elf::kCarriedSection &&
        std::memcmp(new_names.data() + name, elf::kCarriedSection, sizeof elf::kCarriedSection) == 0) {
      ours = static_cast<int>(i);
    }
    if (get64(sections[i].data() + elf::kShFlags) & elf::kFlagAlloc) last_loaded = i;
  }
  std::vector<bool> kept(count, true);
  for (uint32_t i = last_loaded + 1; i < count; ++i) {
    kept[i] = i == names_index || static_cast<int>(i) == ours;
  }
  // Any section that a kept one names stays too, and so on down the chain.
  for (bool more = true; more;) {
    more = false;
    for (uint32_t i = 0; i < count; ++i) {
      if (!kept[i]) continue;
      for (const size_t field : {elf::kShLink, elf::kShInfo}) {
        const uint32_t j = get32(sections[i].data() + field);
        if (names_section(sections[i], field) && j < count && !kept[j]) kept[j] = more = true;
      }
    }
  }
  uint64_t keep = std::max<uint64_t>(elf::kHeaderSize, ph + uint64_t{ph_count} * elf::kPhSize);
  for (uint32_t i = 0; i < ph_count; ++i) {
    const uint8_t* p = h + ph + i * elf::kPhSize;
    keep = std::max(keep, get64(p + elf::kPhOffset) + get64(p + elf::kPhFileSz));
  }
  std::vector<uint32_t> index(count);
  std::vector<SectionHeader> kept_sections;
  for (uint32_t i = 0; i < count; ++i) {
    if (!kept[i]) continue;
    index[i] = static_cast<uint32_t>(kept_sections.size());
    kept_sections.push_back(sections[i]);
    if (i != 0 && i != names_index && static_cast<int>(i) != ours) {
      keep = std::max(keep, offset_of(sections[i]) + size_of(sections[i]));
    }
  }
  if (keep > size) {
    error = "the folio program's segments or sections lie outside its file";
    return false;
  }
  for (SectionHeader& s : kept_sections) {
    for (const size_t field : {elf::kShLink, elf::kShInfo}) {
      const uint32_t j = get32(s.data() + field);
      if (names_section(s, field) && j < count) put32(s.data() + field, index[j]);
    }
  }
  ours = ours < 0 ? -1 : static_cast<int>(index[ours]);
  const uint32_t names_at = index[names_index];
  sections = std::move(kept_sections);
  // What lay beyond the program's own bytes: the left-out sections, the old
  // names, image and section table.
  program.resize(keep);
  if (ours < 0) {
    SectionHeader s{};
    put32(s.data() + elf::kShName, static_cast<uint32_t>(new_names.size()));
    put32(s.data() + elf::kShType, elf::kTypeProgBits);
    put64(s.data() + elf::kShAddrAlign, 1);
    sections.push_back(s);
    ours = static_cast<int>(sections.size() - 1);
    new_names.insert(new_names.end(), elf::kCarriedSection, elf::kCarriedSection + sizeof elf::kCarriedSection);
  }
  // The names after the program's bytes: where they were may be cut off,
  // or lie between other sections with no room for ours.
  put64(sections[names_at].data() + elf::kShOffset, program.size());
  put64(sections[names_at].data() + elf::kShSizeField, new_names.size());
  program.insert(program.end(), new_names.begin(), new_names.end());
  put16(program.data() + elf::kShStrNdx, static_cast<uint16_t>(names_at));
  // The image last but for the table, so that writing another program from
  // this one leaves nothing of it behind.
  align(program, 16);
  const uint64_t image_offset = program.size();
  program.insert(program.end(), image.begin(), image.end());
  put64(sections[ours].data() + elf::kShOffset, image_offset);
  put64(sections[ours].data() + elf::kShSizeField, image.size());
  align(program, 8);
  put64(program.data() + elf::kShOff, program.size());
  put16(program.data() + elf::kShNum, static_cast<uint16_t>(sections.size()));
  for (const SectionHeader& s : sections) program.insert(program.end(), s.begin(), s.end());
  return true;
}

}  // namespace

bool write_executable(const std::string& folio_binary_path, const std::vector<uint8_t>& image,
                      const std::string& out_path, std::string& error) {
  DocumentImage check;
  if (ImageError e = open_plain_document(image, check)) {
    error = "the document does not open: " + describe(e);
    return false;
  }
  struct stat st {};
  if (::stat(folio_binary_path.c_str(), &st) != 0) {
    error = folio_binary_path + ": " + std::strerror(errno);
    return false;
  }
  DocumentBytes program;
  if (!read_file_bytes(folio_binary_path, program, error)) return false;
  std::vector<uint8_t> bytes(program.data(), program.data() + program.size());
  // A program that already carries a document behind a trailer gives only
  // its own part.
  CarriedImage old;
  if (has_trailer(bytes) &&
      !read_trailer(std::span(bytes).last(format::kTrailerSize), bytes.size(), old)) {
    bytes.resize(old.offset);
  }
  if (is_elf64(bytes)) {
    // A section of its own, which strip and objcopy keep.
    if (!add_carried_section(bytes, image, error)) {
      error = folio_binary_path + ": " + error;
      return false;
    }
  } else {
    const auto offset = static_cast<uint32_t>(bytes.size());
    bytes.insert(bytes.end(), image.begin(), image.end());
    append32(bytes, offset);
    append32(bytes, static_cast<uint32_t>(image.size()));
    bytes.insert(bytes.end(), format::kTrailerMagic, format::kTrailerMagic + sizeof format::kTrailerMagic);
  }
  if (bytes.size() > 0xFFFFFFFFu) {
    error = out_path + ": the program and its document would exceed 4 GiB";
    return false;
  }
  return write_file_atomically(out_path, bytes, error, st.st_mode & 0777);
}

}  // namespace folio
