// Writes the benchmark documents into a folder: builtin.fol (the document
// carried by folio) and pages-N.fol for every N given.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "documents.h"
#include "host/files/files.h"

namespace {

// As the tools write, so that a run cut short leaves no cut document for
// the next to measure.
bool write_file(const std::string& path, const uint8_t* data, size_t size) {
  std::string error;
  if (!folio::write_file_atomically(path, std::vector<uint8_t>(data, data + size), error)) {
    std::fprintf(stderr, "folio_bench_documents: %s\n", error.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: folio_bench_documents FOLDER [PAGES]...\n");
    return 2;
  }
  const std::string dir = argv[1];
  const auto builtin = folio::bench::builtin_document();
  if (!write_file(dir + "/builtin.fol", builtin.data(), builtin.size())) return 1;
  for (int i = 2; i < argc; ++i) {
    const long pages = std::strtol(argv[i], nullptr, 10);
    if (pages < 1 || pages > 65535) {
      std::fprintf(stderr, "folio_bench_documents: %s pages: 1 to 65535\n", argv[i]);
      return 2;
    }
    const std::vector<uint8_t> bytes =
        folio::write_image(folio::bench::generated_document(static_cast<uint16_t>(pages)));
    if (!write_file(dir + "/pages-" + std::to_string(pages) + ".fol", bytes.data(), bytes.size())) {
      return 1;
    }
  }
  return 0;
}
