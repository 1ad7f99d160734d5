// Folders of a test's own, so that suites running side by side (another
// build's ctest, the sanitized run) never share a path.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace folio::test {

// A new empty folder under the test's temporary folder, named after NAME.
inline std::string fresh_dir(const std::string& name) {
  std::string pattern = testing::TempDir() + "/folio-" + name + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp " << pattern;
  return pattern;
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
