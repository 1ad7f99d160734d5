// Writing whole files as the tools and build steps do: complete or not at
// all, never replacing what is not a regular file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/files/files.h"

namespace folio {

bool same_file(const std::string& input, const std::string& output) {
  if (input == output) return true;
  struct stat a {}, b {};
  return ::stat(input.c_str(), &a) == 0 && ::stat(output.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

namespace {

// The path that writing to `path` reaches: a symlink's target, link after
// link (relative targets from the link's own folder). After a loop it is
// still a link.
std::string follow_links(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<size_t>(n) >= target.size()) return path;
    target.resize(static_cast<size_t>(n));
    const size_t slash = path.find_last_of('/');
    if (!target.starts_with('/') && slash != std::string::npos) target = path.substr(0, slash + 1) + target;
    path = std::move(target);
  }
  return path;
}

bool write_all(int fd, const void* data, size_t size, int& err) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      err = n < 0 ? errno : EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Into a device, a FIFO or a socket, as a shell's redirection writes:
// replacing one with a file would break whatever else uses it.
bool write_into(const std::string& path, const std::string& shown, const std::vector<uint8_t>& bytes,
                std::string& error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  int err = 0;
  if (fd < 0) {
    err = errno;
  } else {
    write_all(fd, bytes.data(), bytes.size(), err);
    if (::close(fd) != 0 && err == 0) err = errno;
  }
  if (err != 0) error = shown + ": " + std::strerror(err);
  return err == 0;
}

// The bytes into a temporary file beside `path`, renamed over it: whatever
// stood at `path` is replaced at once, never opened.
bool replace_by_rename(const std::string& path, const std::string& shown, const std::vector<uint8_t>& bytes,
                       std::string& error, std::optional<mode_t> mode) {
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    error = shown + ": " + std::strerror(errno);
    return false;
  }
  int err = 0;
  if (!write_all(fd, bytes.data(), bytes.size(), err)) {
    error = shown + ": " + std::strerror(err);
    ::close(fd);
    ::unlink(temp.c_str());
    return false;
  }
  // mkstemp makes the file 0600.
  if (!mode) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  err = ::fchmod(fd, *mode) != 0 ? errno : 0;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(temp.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    error = shown + ": " + std::strerror(err);
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace

bool write_file_atomically(const std::string& shown, const std::vector<uint8_t>& bytes, std::string& error,
                           std::optional<mode_t> mode) {
  const std::string path = follow_links(shown);
  struct stat st {};
  // A loop of links is refused as opening it would be, not renamed over.
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    error = shown + ": " + std::strerror(ELOOP);
    return false;
  }
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      error = shown + ": " + std::strerror(EISDIR);
      return false;
    }
    if (!S_ISREG(st.st_mode)) return write_into(path, shown, bytes, error);
  }
  return replace_by_rename(path, shown, bytes, error, mode);
}

AtomicFileWriter::~AtomicFileWriter() {
  if (fd_ < 0) return;
  ::close(fd_);
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

bool AtomicFileWriter::open(const std::string& shown, std::string& error, std::optional<mode_t> mode) {
  shown_ = shown;
  path_ = follow_links(shown);
  mode_ = mode;
  struct stat st {};
  if (::lstat(path_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    error = shown + ": " + std::strerror(ELOOP);
    return false;
  }
  if (::stat(path_.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      error = shown + ": " + std::strerror(EISDIR);
      return false;
    }
    if (!S_ISREG(st.st_mode)) {
      fd_ = ::open(path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
      if (fd_ < 0) error = shown + ": " + std::strerror(errno);
      return fd_ >= 0;
    }
  }
  temp_ = path_ + ".XXXXXX";
  fd_ = ::mkstemp(temp_.data());
  if (fd_ < 0) {
    error = shown + ": " + std::strerror(errno);
    temp_.clear();
    return false;
  }
  return true;
}

void AtomicFileWriter::write(const void* bytes, size_t size) {
  if (fd_ >= 0 && err_ == 0) write_all(fd_, bytes, size, err_);
}

bool AtomicFileWriter::finish(std::string& error) {
  if (fd_ < 0) return false;
  const int fd = fd_;
  fd_ = -1;
  int err = err_;
  if (temp_.empty()) {
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err != 0) error = shown_ + ": " + std::strerror(err);
    return err == 0;
  }
  if (err == 0) {
    // mkstemp makes the file 0600.
    if (!mode_) {
      const mode_t mask = ::umask(0);
      ::umask(mask);
      mode_ = 0666 & ~mask;
    }
    err = ::fchmod(fd, *mode_) != 0 ? errno : 0;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && ::rename(temp_.c_str(), path_.c_str()) != 0) err = errno;
  } else {
    ::close(fd);
  }
  if (err != 0) {
    error = shown_ + ": " + std::strerror(err);
    ::unlink(temp_.c_str());
    return false;
  }
  return true;
}

bool replace_file(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
  return replace_by_rename(path, path, bytes, error, std::nullopt);
}

}  // namespace folio
