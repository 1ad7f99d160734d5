// Markdown import on arbitrary text (gzip data too): one clear error, or a
// source that builds.
#include <cstdint>
#include <string_view>

#include "import_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace folio::fuzz;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string path = import_dir() + "/m.md";
  write_input(path, text);
  import_and_check(path);
  return 0;
}
