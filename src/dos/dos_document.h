// The document where the DOS viewer keeps it: the link area, and the text
// and page directory, in conventional memory beyond its segment, reached
// through segment arithmetic, or the text and directory in an extended
// memory block, reached through XMS moves. Pages, search pieces, the page's
// link block and action records are copied into buffers of the viewer's
// segment; nothing needs more than real mode or V86 allows.
#pragma once

#include <cstdint>

#include "doc/image.h"

namespace folio::dos {

// Where the executable put the areas: byte offsets from the start of the
// viewer's segment (from the relocated paragraph words).
struct Areas {
  uint32_t text = 0;
  uint32_t link = 0;
  uint32_t directory = 0;  // the link area ends here
  uint32_t history = 0;
  // The text's size when it lies in the file behind the load image (then
  // text == link); 0 when it is in the load image.
  uint32_t far_text_size = 0;
};

class DosDocument final : public FarDocument {
 public:
  // Sets `doc` up over the areas (its counts already set), with a
  // directory of every page. `memory_top`: the paragraph beyond the memory
  // that DOS gave; with none for the history the directory is not built
  // (start-up then ends for want of memory). Returns null, or the message
  // ($-ended) that the viewer ends with.
  const char* open(Document& doc, const Areas& areas, uint16_t memory_top);
  // Gives back the extended memory, if any.
  void close();

  TextRun text_run(uint32_t pos) override;
  PageEntry entry(uint16_t page) override;
  const uint8_t* link_block(uint16_t page) override;
  const uint8_t* link_run(uint32_t pos, uint32_t n) override;

 private:
  const char* load_into_extended_memory(const Document& doc);
  void build_directory(const Document& doc);
  uint32_t page_end(uint32_t start);
  // A run copied in from a little before `pos`, whatever the buffer holds.
  TextRun fetch(uint32_t pos);
  // Page p's directory entry: text_start and link block offset.
  void read_entry(uint16_t page, uint8_t (&e)[8]);

  bool extended_ = false;
  uint16_t handle_ = 0;
  uint32_t size_ = 0;          // of the text area
  uint32_t text_linear_ = 0;   // conventional: where text position 0 is
  uint32_t link_linear_ = 0;   // the link area, in conventional memory
  uint32_t link_size_ = 0;
  // The directory: a linear address, or an offset in the block.
  uint32_t directory_ = 0;
  uint16_t linked_ = 0;
  TextRun run_;
};

}  // namespace folio::dos
