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

uint64_t offset_of(const SectionHeader& s) { return get64(s.data() + elf::kShOffset); }
uint64_t size_of(const SectionHeader& s) {
  return get32(s.data() + elf::kShType) == elf::kTypeNoBits ? 0 : get64(s.data() + elf::kShSizeField);
}

// What the rewrite reads of a program: where its program headers lie, a
// copy of its section table and of its section names.
struct ElfLayout {
  uint64_t ph = 0;
  uint32_t ph_count = 0;
  uint32_t names_index = 0;
  std::vector<SectionHeader> sections;
  std::vector<uint8_t> names;
};

// Reads the layout, checking that the header's tables and the section
// names lie within the file. False, with `error` set, when not.
bool read_layout(const std::vector<uint8_t>& program, ElfLayout& layout, std::string& error) {
  const uint8_t* h = program.data();
  const uint64_t size = program.size();
  const uint64_t table = get64(h + elf::kShOff);
  const uint32_t count = get16(h + elf::kShNum);
  layout.ph = get64(h + elf::kPhOff);
  layout.ph_count = get16(h + elf::kPhNum);
  layout.names_index = get16(h + elf::kShStrNdx);
  const auto within = [&](uint64_t offset, uint64_t n) { return offset <= size && n <= size - offset; };
  if (count == 0 || get16(h + elf::kShEntSize) != elf::kShSize || layout.names_index >= count ||
      layout.names_index >= elf::kReservedIndexes || count + 1 >= elf::kReservedIndexes ||
      !within(table, uint64_t{count} * elf::kShSize) ||
      (layout.ph_count != 0 && (get16(h + elf::kPhEntSize) != elf::kPhSize ||
                                !within(layout.ph, uint64_t{layout.ph_count} * elf::kPhSize)))) {
    error = "the folio program's ELF tables do not fit its file";
    return false;
  }
  layout.sections.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    std::memcpy(layout.sections[i].data(), h + table + i * elf::kShSize, elf::kShSize);
  }
  const SectionHeader& names = layout.sections[layout.names_index];
  if (!within(offset_of(names), size_of(names))) {
    error = "the folio program's section names lie outside its file";
    return false;
  }
  layout.names.assign(h + offset_of(names), h + offset_of(names) + size_of(names));
  return true;
}

// The index of the carried section, -1 when the program has none.
int find_carried(const ElfLayout& layout) {
  int ours = -1;
  const std::vector<uint8_t>& names = layout.names;
  for (uint32_t i = 1; i < layout.sections.size(); ++i) {
    const uint32_t name = get32(layout.sections[i].data() + elf::kShName);
    if (name < names.size() && names.size() - name >= sizeof elf::kCarriedSection &&
        std::memcmp(names.data() + name, elf::kCarriedSection, sizeof elf::kCarriedSection) == 0) {
      ours = static_cast<int>(i);
    }
  }
  return ours;
}

// Which sections stay: all up to the last loaded one; beyond it only the
// names, ours, and any section that a kept one names, down the chain.
std::vector<bool> sections_kept(const ElfLayout& layout, int ours) {
  const auto count = static_cast<uint32_t>(layout.sections.size());
  uint32_t last_loaded = 0;
  for (uint32_t i = 1; i < count; ++i) {
    if (get64(layout.sections[i].data() + elf::kShFlags) & elf::kFlagAlloc) last_loaded = i;
  }
  std::vector<bool> kept(count, true);
  for (uint32_t i = last_loaded + 1; i < count; ++i) {
    kept[i] = i == layout.names_index || static_cast<int>(i) == ours;
  }
  for (bool more = true; more;) {
    more = false;
    for (uint32_t i = 0; i < count; ++i) {
      if (!kept[i]) continue;
      for (const size_t field : {elf::kShLink, elf::kShInfo}) {
        const uint32_t j = get32(layout.sections[i].data() + field);
        if (names_section(layout.sections[i], field) && j < count && !kept[j]) kept[j] = more = true;
      }
    }
  }
  return kept;
}

// Where the program's own bytes end: its headers, its segments and the
// kept sections other than the names and ours, which move.
uint64_t own_bytes_end(const std::vector<uint8_t>& program, const ElfLayout& layout,
                       const std::vector<bool>& kept, int ours) {
  uint64_t keep = std::max<uint64_t>(elf::kHeaderSize, layout.ph + uint64_t{layout.ph_count} * elf::kPhSize);
  for (uint32_t i = 0; i < layout.ph_count; ++i) {
    const uint8_t* p = program.data() + layout.ph + i * elf::kPhSize;
    keep = std::max(keep, get64(p + elf::kPhOffset) + get64(p + elf::kPhFileSz));
  }
  for (uint32_t i = 1; i < layout.sections.size(); ++i) {
    if (kept[i] && i != layout.names_index && static_cast<int>(i) != ours) {
      keep = std::max(keep, offset_of(layout.sections[i]) + size_of(layout.sections[i]));
    }
  }
  return keep;
}

// Leaves only the kept sections in the layout, with the links and infos
// that name sections, the names' index and `ours` renumbered to match.
void drop_sections(ElfLayout& layout, const std::vector<bool>& kept, int& ours) {
  const auto count = static_cast<uint32_t>(layout.sections.size());
  std::vector<uint32_t> index(count);
  std::vector<SectionHeader> kept_sections;
  for (uint32_t i = 0; i < count; ++i) {
    if (!kept[i]) continue;
    index[i] = static_cast<uint32_t>(kept_sections.size());
    kept_sections.push_back(layout.sections[i]);
  }
  for (SectionHeader& s : kept_sections) {
    for (const size_t field : {elf::kShLink, elf::kShInfo}) {
      const uint32_t j = get32(s.data() + field);
      if (names_section(s, field) && j < count) put32(s.data() + field, index[j]);
    }
  }
  ours = ours < 0 ? -1 : static_cast<int>(index[ours]);
  layout.names_index = index[layout.names_index];
  layout.sections = std::move(kept_sections);
}

// Appends to the program's own bytes the section names, the image in the
// carried section (added when the program has none) and the section table.
void append_sections(std::vector<uint8_t>& program, ElfLayout& layout, int ours,
                     const std::vector<uint8_t>& image) {
  std::vector<SectionHeader>& sections = layout.sections;
  std::vector<uint8_t>& new_names = layout.names;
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
  const uint32_t names_at = layout.names_index;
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
  ElfLayout layout;
  if (!read_layout(program, layout, error)) return false;
  int ours = find_carried(layout);
  const std::vector<bool> kept = sections_kept(layout, ours);
  const uint64_t keep = own_bytes_end(program, layout, kept, ours);
  if (keep > program.size()) {
    error = "the folio program's segments or sections lie outside its file";
    return false;
  }
  drop_sections(layout, kept, ours);
  // What lay beyond the program's own bytes: the left-out sections, the old
  // names, image and section table.
  program.resize(keep);
  append_sections(program, layout, ours, image);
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
