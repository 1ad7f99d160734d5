/*
 * Prepares and runs DOSBox in a scratch directory through plain files: key steps become bytes, the
 * configuration is written, then a shell command runs the emulator and waits for it. The byte
 * helpers carry files into and out of that directory. No state is kept between calls.
 */
#include "dosbox_run.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace folio::dosbox {

namespace fs = std::filesystem;

bool key_file(const std::vector<ScriptStep>& steps, std::vector<uint8_t>& out) {
  out.clear();
  for (const ScriptStep& s : steps) {
    // Checked before the count is written, so a lone mouse event takes one byte with no key words
    // after it.
    if (s.events.size() == 1 && s.events[0].is_mouse) {
      out.push_back(0xFF);
      continue;
    }
    out.push_back(static_cast<uint8_t>(s.events.size()));
    for (const ScriptEvent& e : s.events) {
      if (e.is_mouse) return false;
      // Low byte first: a step with the single key 0x1C0D becomes 01 0D 1C.
      out.push_back(static_cast<uint8_t>(e.key));
      out.push_back(static_cast<uint8_t>(e.key >> 8));
    }
  }
  return true;
}

void write_config(const fs::path& dir, const Machine& m, const std::string& commands) {
  // Closed on return, so the file is complete before run starts DOSBox.
  std::ofstream conf(dir / "dosbox.conf");
  // Unlocked, the emulated mouse follows the pointer over the window.
  conf << "[sdl]\noutput=surface\nautolock=" << (m.window ? "false" : "true") << "\n[dosbox]\nmachine=" << m.machine << "\nmemsize=" << m.memsize << "\n[cpu]\ncore=normal\ncycles="
       << m.cycles
       << "\n[dos]\nxms=" << (m.xms ? "true" : "false") << "\nems=" << (m.ems ? "true" : "false")
       << "\n[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n[autoexec]\nmount c \"" << dir.string()
       << "\"\nc:\n" << commands << "\nexit\n";
}

bool run(const fs::path& dir, const Machine& m, const std::string& commands) {
  write_config(dir, m, commands);
  const std::string cmd = "cd '" + dir.string() +
                          "' && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 120 dosbox -conf dosbox.conf "
                          "-exit -noconsole >dosbox.log 2>&1";
  const int status = std::system(cmd.c_str());
  // On expiry timeout exits with 124, which gives false here.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<uint8_t> read_bytes(const fs::path& path) {
  // A file that cannot be opened reads as empty, just like one of no bytes.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return out.good();
}

}  // namespace folio::dosbox
