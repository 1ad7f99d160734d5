#include "host/files/file_watch.h"

#include <sys/stat.h>

#include <utility>

namespace folio {

FileWatch::FileWatch(std::string path) : path_(std::move(path)), seen_(look()), last_(seen_) {}

FileWatch::Stamp FileWatch::look() const {
  struct stat st;
  if (::stat(path_.c_str(), &st) != 0) return {};
  Stamp s;
  s.exists = true;
  s.device = static_cast<uint64_t>(st.st_dev);
  s.inode = static_cast<uint64_t>(st.st_ino);
  s.size = static_cast<uint64_t>(st.st_size);
  s.modified_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  // The change time moves on every write even where the modification time
  // is coarse or was set back (a file restored with its old date).
  s.changed_ns = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return s;
}

bool FileWatch::changed() {
  const Stamp now = look();
  const bool steady = now == last_;
  last_ = now;
  if (!steady || now == seen_) return false;
  seen_ = now;
  return true;
}

}  // namespace folio
