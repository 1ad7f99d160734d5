#include "host/files/files.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace folio {

namespace {

constexpr size_t kHugePage = size_t{2} << 20;

// The files mapped now, for the SIGBUS handler: map_file fills a slot
// (its end, then its start) and release empties it (its start first)
// before the mapping goes. More files mapped at once than slots are
// copied instead.
struct MappedRange {
  std::atomic<uintptr_t> begin{0};
  std::atomic<uintptr_t> end{0};  // the end of the mapping's last page
};
constexpr size_t kMappedSlots = 16;
MappedRange g_mapped[kMappedSlots];
static_assert(std::atomic<uintptr_t>::is_always_lock_free);

// What SIGBUS did before the first mapping.
struct sigaction g_previous_bus;

void on_bus_error(int sig, siginfo_t* info, void*) {
  const bool fault = info != nullptr && info->si_code > 0;
  if (fault && recover_lost_pages(info->si_addr)) return;
  // Not a lost page: as before the first mapping. A fault happens again
  // once the handler returns; a signal sent is sent again.
  sigaction(SIGBUS, &g_previous_bus, nullptr);
  if (!fault) raise(sig);
}

void install_bus_handler() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction sa {};
  sa.sa_sigaction = on_bus_error;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_SIGINFO;
  sigaction(SIGBUS, &sa, &g_previous_bus);
}

// Set before the first mapping, read by the handler.
size_t g_page_size = 0;

// Why a file of this type is not read, or null: only files and pipes are.
const char* unreadable_type(mode_t mode) {
  if (S_ISDIR(mode)) return "is a directory";
  if (!S_ISREG(mode) && !S_ISFIFO(mode)) return "not a file or a pipe";
  return nullptr;
}

}  // namespace

// Reads from `fd`, from `offset` on, to the end of the file. `expected` is
// the size the file should have from there; the room for one byte more
// sees a file that grew without a second block. A file that changes while
// it is read gives the bytes that read() gave: the copy in memory is what
// gets checked, and it cannot change afterwards.
bool read_to_end(int fd, off_t offset, size_t expected, DocumentBytes& out, int& err,
                 const std::function<void(const DocumentBytes&)>& on_read) {
  // Reads of a block that the cache holds, so that on_read looks at bytes
  // still in it.
  constexpr size_t kReadBlock = size_t{256} << 10;
  out.resize(0);
  if (offset != 0 && ::lseek(fd, offset, SEEK_SET) != offset) {
    err = errno;
    return false;
  }
  if (!out.reserve(expected < 65536 ? 65536 : expected + 1)) {
    err = ENOMEM;
    return false;
  }
  for (;;) {
    if (out.size() == out.capacity() && !out.reserve(out.capacity() * 2)) {
      err = ENOMEM;
      return false;
    }
    const size_t room = out.capacity() - out.size();
    const ssize_t n = ::read(fd, out.data() + out.size(), on_read && room > kReadBlock ? kReadBlock : room);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    if (n == 0) return true;
    out.resize(out.size() + static_cast<size_t>(n));
    if (on_read) on_read(out);
  }
}

DocumentBytes& DocumentBytes::operator=(DocumentBytes&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    mapped_ = std::exchange(other.mapped_, 0);
    file_mapped_ = std::exchange(other.file_mapped_, false);
  }
  return *this;
}

void DocumentBytes::release() {
  if (file_mapped_) {
    for (MappedRange& r : g_mapped) {
      if (r.begin.load() == reinterpret_cast<uintptr_t>(data_)) r.begin.store(0);
    }
  }
  if (mapped_ != 0) {
    ::munmap(data_, mapped_);
  } else {
    delete[] data_;
  }
  data_ = nullptr;
  size_ = capacity_ = mapped_ = 0;
  file_mapped_ = false;
}

bool DocumentBytes::map_file(int fd, size_t size) {
  if (size == 0) return false;
  MappedRange* slot = nullptr;
  for (MappedRange& r : g_mapped) {
    if (r.begin.load() == 0) {
      slot = &r;
      break;
    }
  }
  if (slot == nullptr) return false;
  void* m = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (m == MAP_FAILED) return false;
  if (g_page_size == 0) g_page_size = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  install_bus_handler();
  const size_t length = (size + g_page_size - 1) / g_page_size * g_page_size;
  slot->end.store(reinterpret_cast<uintptr_t>(m) + length);
  slot->begin.store(reinterpret_cast<uintptr_t>(m));
  release();
  data_ = static_cast<uint8_t*>(m);
  size_ = capacity_ = size;
  mapped_ = length;
  file_mapped_ = true;
  return true;
}

bool recover_lost_pages(const void* address) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(address);
  for (const MappedRange& r : g_mapped) {
    const uintptr_t begin = r.begin.load();
    const uintptr_t end = r.end.load();
    if (begin == 0 || a < begin || a >= end) continue;
    // Zeros from the lost page to the end: what a cut takes is the file's
    // tail. Anonymous pages that are only read cost no memory.
    const uintptr_t page = a - (a - begin) % g_page_size;
    return ::mmap(reinterpret_cast<void*>(page), end - page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED,
                  -1, 0) != MAP_FAILED;
  }
  return false;
}

bool DocumentBytes::reserve(size_t capacity) {
  if (capacity <= capacity_ && !file_mapped_) return true;
  uint8_t* data = nullptr;
  size_t mapped = 0;
  if (capacity < kHugePage) {
    data = new (std::nothrow) uint8_t[capacity];
    if (data == nullptr) return false;
  } else {
    // Map a huge page more than needed and keep the aligned part: the
    // kernel backs aligned 2 MB ranges with huge pages when asked.
    const size_t length = (capacity + kHugePage - 1) / kHugePage * kHugePage;
    void* m = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                     -1, 0);
    if (m == MAP_FAILED) return false;
    auto* base = static_cast<uint8_t*>(m);
    const size_t head = (kHugePage - reinterpret_cast<uintptr_t>(base) % kHugePage) % kHugePage;
    if (head != 0) ::munmap(base, head);
    if (kHugePage - head != 0) ::munmap(base + head + length, kHugePage - head);
    data = base + head;
    mapped = length;
    ::madvise(data, length, MADV_HUGEPAGE);  // a hint; without it, small pages
  }
  const size_t size = size_ < capacity ? size_ : capacity;
  if (size != 0) std::memcpy(data, data_, size);
  release();
  data_ = data;
  size_ = size;
  capacity_ = capacity;
  mapped_ = mapped;
  return true;
}

bool DocumentBytes::grow(size_t capacity) {
  if (capacity <= capacity_) return true;
  if (g_page_size == 0) g_page_size = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  size_t length = capacity < 2 * capacity_ ? 2 * capacity_ : capacity;
  length = (length + g_page_size - 1) / g_page_size * g_page_size;
  void* m = mapped_ != 0 ? ::mremap(data_, mapped_, length, MREMAP_MAYMOVE)
                         : ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) return false;
  if (mapped_ == 0) {
    if (size_ != 0) std::memcpy(m, data_, size_);
    delete[] data_;
  }
  data_ = static_cast<uint8_t*>(m);
  capacity_ = mapped_ = length;
  // Past a few huge pages, the aligned ones among them spare most faults;
  // below, a huge page would hold more than the bytes need.
  if (length >= 2 * kHugePage) ::madvise(data_, length, MADV_HUGEPAGE);
  return true;
}

int open_for_reading(const std::string& path, const ReadRules& rules, struct stat& st, std::string& error) {
  const auto refuse = [&](const char* why) {
    error = path + ": " + why;
    return -1;
  };
  const auto check = [&]() -> const char* {
    if (const char* why = unreadable_type(st.st_mode)) return why;
    if (S_ISFIFO(st.st_mode) && !rules.pipes) return "not a regular file";
    if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > rules.largest) return rules.too_large;
    return nullptr;
  };
  // Looked at before it is opened: opening a device may do something of
  // its own, and reading one may never end.
  if (::stat(path.c_str(), &st) != 0) return refuse(std::strerror(errno));
  if (const char* why = check()) return refuse(why);
  // Without O_NONBLOCK, opening a FIFO waits for a writer, for good if
  // none comes.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return refuse(std::strerror(errno));
  // Again once open, in case the name went to something else meanwhile.
  const char* why = ::fstat(fd, &st) != 0 ? std::strerror(errno) : check();
  // A pipe that the user named is read as a shell's redirection reads it:
  // waiting for what its writer sends.
  if (why == nullptr && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) why = std::strerror(errno);
  if (why != nullptr) {
    ::close(fd);
    return refuse(why);
  }
  return fd;
}

bool read_file_bytes(const std::string& path, DocumentBytes& out, std::string& error,
                     const std::function<void(const DocumentBytes&)>& on_read, const ReadRules& rules) {
  struct stat st {};
  const int fd = open_for_reading(path, rules, st, error);
  if (fd < 0) return false;
  // The size is only a first guess (and 0 for a pipe).
  const size_t expected = S_ISREG(st.st_mode) && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
  if (expected > 0 && out.map_file(fd, expected)) {
    ::close(fd);
    if (on_read) on_read(out);
    return true;
  }
  int err = 0;
  const bool read = read_to_end(fd, 0, expected, out, err, on_read);
  ::close(fd);
  if (!read) {
    error = path + ": " + std::strerror(err);
    return false;
  }
  return true;
}

bool read_whole_file(const std::string& path, std::string& out, std::string& error, const ReadRules& rules) {
  struct stat st {};
  const int fd = open_for_reading(path, rules, st, error);
  if (fd < 0) return false;
  // Room for one byte more than the size said sees a file that grew.
  size_t room = S_ISREG(st.st_mode) && st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 65536;
  size_t size = 0;
  int err = 0;
  out.clear();
  for (;;) {
    if (size == out.size()) {
      if (room > out.max_size() - size) {
        err = ENOMEM;
        break;
      }
      out.resize(size + room);
      room = out.size();  // doubles each time
    }
    const ssize_t n = ::read(fd, out.data() + size, out.size() - size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = errno;
      break;
    }
    if (n == 0) break;
    size += static_cast<size_t>(n);
    // A pipe is not refused by its size before it is read, so it is here.
    if (size > rules.largest) {
      ::close(fd);
      out.clear();
      error = path + ": " + rules.too_large;
      return false;
    }
  }
  ::close(fd);
  out.resize(size);
  if (err != 0) {
    error = path + ": " + std::strerror(err);
    return false;
  }
  return true;
}

bool write_standard_output(const std::string& text, std::string& error) {
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0) {
    return true;
  }
  error = std::string("standard output: ") + std::strerror(errno != 0 ? errno : EIO);
  return false;
}

}  // namespace folio
