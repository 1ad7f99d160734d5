// Info import on arbitrary manuals: the input is the main file and up to
// three sub-files, "\n--8<--\n" between them, written as m.info, m.info-1,
// m.info-2 and m.info-3 (each may be gzip data). Indirect tables may name
// them, each other or paths outside the folder; tag tables may point
// anywhere.
#include <cstdint>
#include <string>
#include <string_view>

#include "import_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace folio::fuzz;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  constexpr std::string_view kCut = "\n--8<--\n";
  const std::string& dir = import_dir();
  size_t from = 0;
  for (int part = 0; part < 4; ++part) {
    const std::string path = dir + "/m.info" + (part == 0 ? "" : "-" + std::to_string(part));
    if (from > text.size()) {
      std::remove(path.c_str());
      continue;
    }
    size_t cut = part == 3 ? std::string_view::npos : text.find(kCut, from);
    if (cut == std::string_view::npos) cut = text.size();
    write_input(path, text.substr(from, cut - from));
    from = cut + kCut.size();
  }
  import_and_check(dir + "/m.info");
  return 0;
}
