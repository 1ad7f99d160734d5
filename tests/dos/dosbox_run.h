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
};

// KEYS.BIN for the feeder: a count byte and the key words of each step.
// False when a step holds a mouse event, which the feeder cannot type.
bool key_file(const std::vector<ScriptStep>& steps, std::vector<uint8_t>& out);

// Runs DOSBox in `dir`, mounted as C:, on the autoexec lines `commands`;
// false when it did not end by itself within two minutes. Its own output
// goes to dir/dosbox.log.
bool run(const std::filesystem::path& dir, const Machine& m, const std::string& commands);

std::vector<uint8_t> read_bytes(const std::filesystem::path& path);
bool write_bytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

}  // namespace folio::dosbox
