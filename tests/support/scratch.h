// Folders of a test's own, so that suites running side by side (another
// build's ctest, the sanitized run) never share a path, and writing the
// files in them.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

namespace folio::test {

// A new empty folder under the test's temporary folder, named after NAME.
inline std::string fresh_dir(const std::string& name) {
  std::string pattern = testing::TempDir() + "/folio-" + name + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp " << pattern;
  return pattern;
}

// The test process's own folder for the files its helpers write, made on
// first use: no one else's link or FIFO can stand at their names.
inline const std::string& process_dir() {
  static const struct Dir {
    std::string path = fresh_dir("process");
    ~Dir() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  } dir;
  return dir.path;
}

// Writes `bytes` to `path` whole. A write that fails (a full disk, a
// folder in the way) fails the test instead of leaving a cut fixture.
inline bool write_file(const std::string& path, std::string_view bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  // An empty view may hold no pointer at all, which fwrite must not get.
  const bool written = f != nullptr && (bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
  if (f == nullptr || std::fclose(f) != 0 || !written) {
    ADD_FAILURE() << "cannot write " << path << ": " << std::strerror(errno);
    return false;
  }
  return true;
}

// A test that runs in a fresh folder of its own, its current directory.
class InScratchDir : public ::testing::Test {
 protected:
  explicit InScratchDir(const char* name) : name_(name) {}
  void SetUp() override {
    dir_ = fresh_dir(name_);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;

 private:
  const char* name_;
  std::filesystem::path old_;
};

}  // namespace folio::test
