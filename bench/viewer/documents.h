// The documents the benchmarks open: the one built into folio, and
// generated ones of any size with French-looking text, made the same way
// on every run.
#pragma once

#include <cstdint>
#include <span>

#include "compiler/image_writer.h"

namespace folio::bench {

// `pages` pages (1 to 65,535) of about 1,400 bytes, every one linked: a
// title, 18 lines of accented text, and three buttons (a link to a page far
// away, the summary, a window onto another page). PgUp and PgDn go through
// the whole document. Page 1 is the start and the summary.
ImageSpec generated_document(uint16_t pages);

// The document carried by the folio program.
std::span<const uint8_t> builtin_document();

// Button 1 of page p leads here: spread over the whole document, so that a
// run of links touches all of it.
uint16_t link_target(uint16_t page, uint16_t pages);

}  // namespace folio::bench
