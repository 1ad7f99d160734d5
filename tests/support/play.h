// Runs the viewer in-process on a fixture document and a key script, the
// same way `folio play` does, and keeps everything for the test to look at.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/document/document_file.h"
#include "host/text/screen_dump.h"
#include "host/document/session.h"
#include "support/printers.h"
#include "play/headless.h"
#include "compiler/image_writer.h"

namespace folio::test {

struct PlayOptions {
  bool mono = false;
  bool mouse = true;
  // Runs on the platform before the viewer starts.
  std::function<void(HeadlessPlatform&)> prepare = nullptr;
};

class Play {
 public:
  Play(const ImageSpec& spec, const std::string& script, PlayOptions options = {})
      : Play(write_image(spec), script, options) {}
  Play(std::vector<uint8_t> image, const std::string& script, PlayOptions options = {}) {
    std::string error;
    if (!load_document_bytes(std::move(image), "fixture", loaded_, error)) {
      ADD_FAILURE() << error;
      return;
    }
    std::vector<ScriptStep> steps;
    if (!parse_script(script, steps, error)) {
      ADD_FAILURE() << "bad script: " << error;
      return;
    }
    platform_ = std::make_unique<HeadlessPlatform>(std::move(steps), options.mono, options.mouse);
    if (options.prepare) options.prepare(*platform_);
    session_ = std::make_unique<Session>(loaded_.image, *platform_);
    session_->run(*platform_);
  }

  bool ok() const { return session_ != nullptr; }
  const ScreenBuffer& screen() const { return session_->console.screen; }
  const Viewer& viewer() const { return session_->viewer; }
  const ViewerState& state() const { return session_->viewer.state; }
  const Console& console() const { return session_->console; }
  // For tests that call a handler directly on the state a script left.
  Session& session() { return *session_; }
  HeadlessPlatform& platform() { return *platform_; }
  int beeps() const { return platform_->beeps; }
  std::string row(int r) const { return row_text(screen(), r); }
  Attr attr(int r, int c) const { return screen().attr(r, c); }
  uint8_t ch(int r, int c) const { return screen().ch(r, c); }
  // History entries, oldest first, as "page:button" words.
  std::string history() const {
    std::string s;
    const HistoryStack& h = viewer().history;
    for (uint16_t i = 0; i < h.depth; ++i) {
      if (i) s += ' ';
      s += std::to_string(h.entries[i].page) + ":" + std::to_string(h.entries[i].button);
    }
    return s;
  }
  Outcome outcome() const { return {state().current_page, state().current_button, beeps(), history()}; }

 private:
  LoadedDocument loaded_;
  std::unique_ptr<HeadlessPlatform> platform_;
  std::unique_ptr<Session> session_;
};

// A document of `pages` pages whose lines say where they are ("p3 l7"),
// every page linked with the given block unless `linked` says fewer.
inline ImageSpec numbered_document(int pages, const LinkBlockSpec& block = {}, int linked = -1) {
  ImageSpec s;
  for (int p = 1; p <= pages; ++p) {
    std::vector<std::string> lines;
    for (int l = 0; l < format::kLinesPerPage; ++l) lines.push_back("p" + std::to_string(p) + " l" + std::to_string(l));
    s.text += page_text(lines);
  }
  s.page_count = static_cast<uint16_t>(pages);
  const int n = linked < 0 ? pages : linked;
  s.blocks.assign(static_cast<size_t>(n), block);
  return s;
}

}  // namespace folio::test
