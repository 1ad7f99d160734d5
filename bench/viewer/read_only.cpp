// A peer for opening: read a file into memory exactly as folio does, and
// do nothing else. What folio takes beyond this is its own work on the bytes.
#include <cstdio>
#include <string>

#include "host/files/files.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: folio_bench_read FILE\n");
    return 2;
  }
  folio::DocumentBytes bytes;
  std::string error;
  if (!folio::read_file_bytes(argv[1], bytes, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::printf("%zu\n", bytes.size());
  return 0;
}
