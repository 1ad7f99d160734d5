// Key scripts for the headless front end: key names, single characters,
// 0xHHHH codes, typed "text", mouse events, and [ ... ] groups typed ahead.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/keys.h"

namespace folio {

struct ScriptEvent {
  bool is_mouse = false;
  KeyCode key = 0;
  uint16_t buttons = 0;  // bit 0 left, 1 right, 2 middle
  bool has_position = false;
  // Where the pointer goes, in driver units (8 per cell): a script names
  // cells, a fuzz target any 16-bit value.
  uint16_t x = 0;
  uint16_t y = 0;
};

// What reaches the viewer at once: one token, or everything in a group.
struct ScriptStep {
  std::vector<ScriptEvent> events;
};

// Appends the steps of `text` to `out`. On a bad script returns false with
// `error` giving the line and column (from 1, in characters), naming the
// token and, for a word a slip away from a key name, that name. With
// `comments` (a script file), a # that begins a word begins a comment to
// the end of its line; otherwise a lone # is the character.
bool parse_script(const std::string& text, std::vector<ScriptStep>& out, std::string& error,
                  bool comments = false);

}  // namespace folio
