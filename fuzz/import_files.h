// The import targets' common part: the input written out as a file (and,
// for Info, its sub-files) in a folder of the process's own, imported with
// a small limit on what may be read, and the result checked: either one
// error, or a source that builds, with warnings that each name a line of
// the input. Nothing outside the folder is ever read: a file beside it
// holds a word that must not reach the source.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/source_parse.h"
#include "fuzz_input.h"
#include "import/import.h"

namespace folio::fuzz {

// Import reads at most this much: the input's size bounds time and memory,
// not a bomb's. An instrumented import takes some 9 us a byte of text (a
// 4 KB gzip file of 4 MB of NULs took 38 s), so a bomb stays well inside
// the run's time-out.
inline constexpr size_t kImportLimit = size_t{256} << 10;
inline constexpr std::string_view kSecret = "OUTSIDE-THE-MANUALS-FOLDER";

// The process's folder, "<tmp>/folio-fuzz-import-PID/in", with a file in
// its parent that no input may reach.
inline const std::string& import_dir() {
  static const std::string dir = [] {
    const std::filesystem::path base =
        std::filesystem::temp_directory_path() / ("folio-fuzz-import-" + std::to_string(::getpid()));
    std::filesystem::create_directories(base / "in");
    std::ofstream(base / "secret.info-1") << "\x1f\nFile: s,  Node: Top\n\n" << kSecret << "\n";
    std::ofstream(base / "secret.md") << kSecret << "\n";
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                      ("folio-fuzz-import-" + std::to_string(::getpid())),
                                  ignored);
    });
    return (base / "in").string();
  }();
  return dir;
}

inline void write_input(const std::string& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Imports `path` (already written) and checks the outcome.
inline void import_and_check(const std::string& path) {
  std::string source, error;
  std::vector<std::string> warnings;
  const import::ImportStatus status = import::import_files({path}, source, warnings, error, kImportLimit);
  for (const std::string& w : warnings) {
    // "PATH:LINE[:COLUMN]: warning: ..." (a manual's sub-files count on
    // from its main file).
    FUZZ_CHECK(w.rfind(path + ":", 0) == 0);
    const size_t at = path.size() + 1;
    if (w.compare(at, 9, " warning:") == 0) continue;  // about the whole file
    char* end = nullptr;
    FUZZ_CHECK(std::strtol(w.c_str() + at, &end, 10) >= 1);
    FUZZ_CHECK(*end == ':');
    FUZZ_CHECK(w.find(": warning: ") != std::string::npos);
  }
  if (status != import::ImportStatus::kDone) {
    FUZZ_CHECK(!error.empty());
    FUZZ_CHECK(source.empty() || status == import::ImportStatus::kTooLarge);
    return;
  }
  FUZZ_CHECK(source.find(kSecret) == std::string::npos);
  std::vector<uint8_t> image;
  std::vector<SourceError> errors;
  const bool built = build_source(source, image, errors);
  if (!built) {
    for (const SourceError& e : errors) std::fprintf(stderr, "%d:%d: %s\n", e.line, e.column, e.message.c_str());
  }
  FUZZ_CHECK(built);
}

}  // namespace folio::fuzz
