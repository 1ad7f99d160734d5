// Noticing that a file has changed, for the author's loop (folio --watch):
// the file's identity, size and times, compared at each look.
#pragma once

#include <cstdint>
#include <string>

namespace folio {

class FileWatch {
 public:
  // Takes the file as it stands now as seen.
  explicit FileWatch(std::string path);
  // True once for each change: written, replaced (an editor that saves by
  // renaming), made or removed. A change counts once two looks in a row
  // find the file the same, so a file caught halfway through a save is
  // not taken for the new version: look at a steady pace.
  bool changed();
  const std::string& path() const { return path_; }

 private:
  struct Stamp {
    bool exists = false;
    uint64_t device = 0, inode = 0, size = 0;
    int64_t modified_ns = 0, changed_ns = 0;
    friend bool operator==(const Stamp&, const Stamp&) = default;
  };
  Stamp look() const;

  std::string path_;
  Stamp seen_;  // the version last reported (or found at the start)
  Stamp last_;  // what the last look found
};

}  // namespace folio
