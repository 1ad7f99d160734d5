// Running the DOS viewer in DOSBox, headless, with the suite's resident key
// feeder (feeder.S): shared by the DOSBox suite and the DOS benchmarks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "play/script.h"

namespace folio::dosbox {

struct Machine {
  std::string machine = "svga_s3";  // hercules: mode 7; cga: retrace waits
  std::string cycles = "fixed 20000";
  bool window = false;  // an X display's window, whose pointer is the mouse
  bool xms = true;      // DOSBox's XMS driver
  bool ems = false;     // DOSBox's EMS manager
  int memsize = 16;     // MB of memory, conventional and extended
};

// KEYS.BIN for the feeder: a count byte and the key words of each step.
// A step of one mouse event is a mouse step (0xFF), for the test's host to
// perform. False for a step that mixes mouse and keys.
bool key_file(const std::vector<ScriptStep>& steps, std::vector<uint8_t>& out);

// Writes dir/dosbox.conf: C: is `dir`, then the autoexec lines `commands`
// and the end of DOSBox.
void write_config(const std::filesystem::path& dir, const Machine& m, const std::string& commands);

// Runs DOSBox in `dir`, mounted as C:, on the autoexec lines `commands`;
// false when it did not end by itself within two minutes. Its own output
// goes to dir/dosbox.log.
bool run(const std::filesystem::path& dir, const Machine& m, const std::string& commands);

std::vector<uint8_t> read_bytes(const std::filesystem::path& path);
bool write_bytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

}  // namespace folio::dosbox
