// The parts of the ELF file format (64-bit, little-endian) that a folio
// program written as a single-file document uses: it carries its image in
// a section of its own, which no segment loads and which strip and objcopy
// keep. Shared by the reader (doc/executable.cpp) and the writer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "doc/image_format.h"

namespace folio::elf {

// The section that carries the image, with its name's terminating NUL.
inline constexpr char kCarriedSection[] = ".folio.document";

inline constexpr uint8_t kMagic[4] = {0x7F, 'E', 'L', 'F'};
inline constexpr size_t kIdentClass = 4;
inline constexpr uint8_t kClass64 = 2;
inline constexpr size_t kIdentData = 5;
inline constexpr uint8_t kLittleEndian = 1;

// The file header.
inline constexpr size_t kHeaderSize = 64;
inline constexpr size_t kPhOff = 0x20;      // 8 bytes
inline constexpr size_t kShOff = 0x28;      // 8 bytes
inline constexpr size_t kPhEntSize = 0x36;  // 2 bytes
inline constexpr size_t kPhNum = 0x38;      // 2 bytes
inline constexpr size_t kShEntSize = 0x3A;  // 2 bytes
inline constexpr size_t kShNum = 0x3C;      // 2 bytes
inline constexpr size_t kShStrNdx = 0x3E;   // 2 bytes

// A program header.
inline constexpr size_t kPhSize = 56;
inline constexpr size_t kPhOffset = 8;   // 8 bytes
inline constexpr size_t kPhFileSz = 32;  // 8 bytes

// A section header.
inline constexpr size_t kShSize = 64;
inline constexpr size_t kShName = 0;       // 4 bytes: offset in the names' section
inline constexpr size_t kShType = 4;       // 4 bytes
inline constexpr size_t kShFlags = 8;      // 8 bytes
inline constexpr size_t kShOffset = 24;    // 8 bytes
inline constexpr size_t kShSizeField = 32; // 8 bytes
inline constexpr size_t kShLink = 40;      // 4 bytes: a section index
inline constexpr size_t kShInfo = 44;      // 4 bytes: a section index for relocations
inline constexpr size_t kShAddrAlign = 48; // 8 bytes
inline constexpr uint32_t kTypeProgBits = 1;
inline constexpr uint32_t kTypeStrTab = 3;
inline constexpr uint32_t kTypeRela = 4;
inline constexpr uint32_t kTypeNoBits = 8;
inline constexpr uint32_t kTypeRel = 9;
inline constexpr uint64_t kFlagAlloc = 0x2;     // loaded when the program runs
inline constexpr uint64_t kFlagInfoLink = 0x40; // kShInfo holds a section index
// Index values that mean another numbering, which folio does not write.
inline constexpr uint16_t kReservedIndexes = 0xFF00;

constexpr uint64_t get64(const uint8_t* p) {
  return uint64_t{format::get32(p)} | (uint64_t{format::get32(p + 4)} << 32);
}
constexpr void put64(uint8_t* p, uint64_t v) {
  format::put32(p, static_cast<uint32_t>(v));
  format::put32(p + 4, static_cast<uint32_t>(v >> 32));
}

}  // namespace folio::elf
