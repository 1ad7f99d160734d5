#include "packagers/program_writers.h"

#include "host/files/files.h"
#include "packagers/dos_executable_writer.h"
#include "packagers/executable_writer.h"

namespace folio {

ProgramWriters program_writers() {
  ProgramWriters writers;
  writers.executable = [](const std::vector<uint8_t>& image, const std::string& output, std::string& error) {
    return write_executable("/proc/self/exe", image, output, error);
  };
  if (const std::optional<std::span<const uint8_t>> viewer = built_in_dos_viewer()) {
    writers.dos = [viewer = *viewer](const DocumentImage& doc, const std::string& output, std::string& error) {
      std::vector<uint8_t> exe;
      return make_dos_executable(viewer, doc, exe, error) && write_file_atomically(output, exe, error);
    };
  }
  return writers;
}

}  // namespace folio
