// The byte layout of a document image, shared by the reader and the tools
// that write images. All numbers are little-endian and unsigned.
#pragma once

#include <cstddef>
#include <cstdint>

namespace folio::format {

// --- The image file -------------------------------------------------------
inline constexpr uint8_t kMagic[8] = {'F', 'O', 'L', 'I', 'O', 'D', 'O', 'C'};
inline constexpr uint16_t kVersion = 1;
inline constexpr size_t kFileHeaderSize = 32;
inline constexpr size_t kOffMagic = 0;
inline constexpr size_t kOffVersion = 8;
inline constexpr size_t kOffPageCount = 10;
inline constexpr size_t kOffLinkedPageCount = 12;
inline constexpr size_t kOffTextSize = 16;  // 32 bits, a multiple of 16
inline constexpr size_t kOffLinkSize = 20;  // 32 bits, a multiple of 16
inline constexpr size_t kAreaAlign = 16;

// --- Text area ------------------------------------------------------------
inline constexpr int kLinesPerPage = 25;
// What the 25 lines of one page may take, LF bytes included.
inline constexpr uint32_t kPageBudget = 65520;
// Empty lines that follow the last page, for windows and the search.
inline constexpr int kTrailingLines = 44;
inline constexpr uint8_t kLF = 0x0A;
inline constexpr uint8_t kCR = 0x0D;
inline constexpr uint8_t kTAB = 0x09;

// --- Link area ------------------------------------------------------------
inline constexpr size_t kLinkHeaderSize = 16;
inline constexpr size_t kHdrLinkedCopy = 0;
inline constexpr size_t kHdrStartPage = 2;
inline constexpr size_t kHdrSummaryPage = 4;
inline constexpr size_t kHdrActionCount = 6;

// LinkBlock: an 8-byte header, then button records of 8 bytes.
inline constexpr size_t kBlockHeaderSize = 8;
inline constexpr size_t kBlkButtonCount = 0;
inline constexpr size_t kBlkTextAttr = 2;
inline constexpr size_t kBlkTitleAttr = 3;
inline constexpr size_t kBlkScrollFlags = 4;
inline constexpr size_t kBlkHelpAttr = 5;

inline constexpr size_t kButtonSize = 8;
inline constexpr size_t kBtnScreenOffset = 0;
inline constexpr size_t kBtnHeight = 2;
inline constexpr size_t kBtnWidth = 3;
inline constexpr size_t kBtnActionKind = 4;
inline constexpr size_t kBtnActionArg = 6;

inline constexpr uint8_t kScrollPrev = 0x01;
inline constexpr uint8_t kScrollNext = 0x02;

inline constexpr uint16_t kActionGotoPage = 1;
inline constexpr uint16_t kActionWindow = 2;
inline constexpr uint16_t kActionRunProgram = 8;
inline constexpr uint16_t kActionQuit = 16;

// ActionRecord: 13 bytes laid out by kind, tail length, tail, CR.
inline constexpr size_t kActionFixedSize = 13;
inline constexpr size_t kActTailLength = 13;
inline constexpr size_t kActionMinSize = 15;  // plus the tail

// WindowRecord fields.
inline constexpr size_t kWinSourcePage = 2;
inline constexpr size_t kWinSourceColumn = 4;
inline constexpr size_t kWinSourceRow = 5;
inline constexpr size_t kWinRows = 6;
inline constexpr size_t kWinCols = 7;
inline constexpr size_t kWinAttr = 8;
inline constexpr size_t kWinOffset = 9;

// ProgramRecord fields.
inline constexpr size_t kProgName = 0;
inline constexpr size_t kProgNameSize = 12;
inline constexpr size_t kProgScreenMode = 12;
inline constexpr size_t kProgTail = 13;  // length byte, characters, CR

// Button geometry that the viewer accepts.
inline constexpr uint16_t kMaxButtonOffset = 0x0F9F;
inline constexpr uint8_t kMaxButtonHeight = 25;

// --- A document carried behind a program ---------------------------------
// A file that carries an image behind other bytes (a folio program written
// as a single-file document before they carried it in an ELF section, and
// one that is not an ELF file) ends in a trailer: the image's offset and size
// in the file, 32 bits each, then the magic. The image ends where the
// trailer begins.
inline constexpr uint8_t kTrailerMagic[8] = {'F', 'O', 'L', 'I', 'O', 'E', 'X', 'E'};
inline constexpr size_t kTrailerSize = 16;
inline constexpr size_t kTrlOffset = 0;
inline constexpr size_t kTrlSize = 4;
inline constexpr size_t kTrlMagic = 8;

// --- MS-DOS executables ---------------------------------------------------
// The MZ header fields that locate a carried document.
inline constexpr size_t kMzFixedHeaderSize = 28;
inline constexpr size_t kMzLastPageBytes = 2;  // bytes used in the last 512-byte page; 0: all
inline constexpr size_t kMzPageCount = 4;      // 512-byte pages in the file
inline constexpr size_t kMzRelocCount = 6;
inline constexpr size_t kMzHeaderParas = 8;    // header size in paragraphs
inline constexpr size_t kMzRelocTable = 24;    // file offset of the relocation table
inline constexpr size_t kMzRelocEntrySize = 4;  // offset, then segment
inline constexpr uint32_t kMzPageSize = 512;
inline constexpr uint32_t kParagraph = 16;
// The four relocated words: paragraphs of the TextArea, PageDirectory,
// LinkArea and history buffer.
inline constexpr uint16_t kMzDocumentRelocs = 4;
// Bytes of page directory per page (two 4-byte addresses).
inline constexpr uint32_t kDirEntrySize = 8;

// An MZ executable whose text is too large for conventional memory keeps
// it in the file behind the load image (the DOS viewer reads it into
// extended memory): a 16-byte header, the TextArea, then the page
// directory, 8 bytes a page. The TextArea's and LinkArea's relocated words
// are then equal; the load image ends with the LinkArea.
inline constexpr uint8_t kFarTextMagic[8] = {'F', 'O', 'L', 'I', 'O', 'T', 'X', 'T'};
inline constexpr size_t kFarTextHeaderSize = 16;
inline constexpr size_t kFarOffTextSize = 8;    // 32 bits, a multiple of 16
inline constexpr size_t kFarOffPageCount = 12;  // 16 bits; 2 bytes reserved, 0
// A directory entry: text_start, then the page's LinkBlock as an offset in
// the LinkArea, or kFarDefaultBlock for the DefaultLinkBlock.
inline constexpr size_t kFarDirTextStart = 0;
inline constexpr size_t kFarDirLinkBlock = 4;
inline constexpr uint32_t kFarDefaultBlock = 0xFFFFFFFFu;

constexpr uint16_t get16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
constexpr uint32_t get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
// The writers of the same numbers, for the tools that lay images out.
constexpr void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
constexpr void put32(uint8_t* p, uint32_t v) {
  put16(p, static_cast<uint16_t>(v));
  put16(p + 2, static_cast<uint16_t>(v >> 16));
}

}  // namespace folio::format
