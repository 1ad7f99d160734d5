// Candidate ways of opening a document, each as a whole process that gets
// the bytes into memory and then walks and checks them as folio does:
//   copy      read() into fresh memory (huge pages where the system gives them)
//   map       a read-only private mapping of the file, faulted in as walked
//   populate  the same mapping, every page mapped at once (MAP_POPULATE)
//   willneed  the mapping with MADV_WILLNEED | MADV_SEQUENTIAL
// Run by processes.py side by side with `wc -l` over the same bytes.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "doc/image.h"
#include "host/files/files.h"

using namespace folio;

namespace {

// The walk and the check, as load_document_file makes them.
int walk_and_check(const uint8_t* file, size_t size) {
  if (size < format::kFileHeaderSize) return 1;
  const uint16_t pages = format::get16(file + format::kOffPageCount);
  const uint32_t text_size = format::get32(file + format::kOffTextSize);
  std::vector<PageEntry> directory(pages);
  PageWalk walk(text_size, pages, directory);
  walk.advance(file + format::kFileHeaderSize, text_size);
  DocumentImage image;
  if (open_image_file({file, size}, image, walk.done() ? walk.line_ends_seen() : 0)) return 1;
  std::printf("%u pages\n", image.page_count);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: folio_bench_open_ways copy|map|populate|willneed FILE\n");
    return 2;
  }
  const std::string way = argv[1];
  const int fd = ::open(argv[2], O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return 1;
  const size_t size = static_cast<size_t>(st.st_size);
  if (way == "copy") {
    DocumentBytes bytes;
    int err = 0;
    if (!read_to_end(fd, 0, size, bytes, err)) return 1;
    return walk_and_check(bytes.data(), bytes.size());
  }
  const int flags = MAP_PRIVATE | (way == "populate" ? MAP_POPULATE : 0);
  void* m = ::mmap(nullptr, size, PROT_READ, flags, fd, 0);
  ::close(fd);
  if (m == MAP_FAILED) return 1;
  if (way == "willneed") {
    ::madvise(m, size, MADV_WILLNEED);
    ::madvise(m, size, MADV_SEQUENTIAL);
  } else if (way != "map" && way != "populate") {
    return 2;
  }
  return walk_and_check(static_cast<const uint8_t*>(m), size);
}
