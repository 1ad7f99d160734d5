// One run of the viewer over a platform: the document, the console and the
// viewer, with the page directory allocated before start-up.
#pragma once

#include <cstdint>
#include <vector>

#include "console/console.h"
#include "doc/image.h"
#include "viewer/viewer.h"

namespace folio {

// The document carried inside the folio program.
extern const uint8_t kBuiltinDocument[];
extern const size_t kBuiltinDocumentSize;

class Session {
 public:
  // `walked`: each page's text_start, found while the file was read
  // (LoadedDocument::directory), or nothing for start-up to find them.
  Session(const DocumentImage& image, Platform& platform, std::vector<PageEntry> walked = {})
      : console(platform), viewer(doc, console) {
    doc.image = image;
    doc.text_walked = walked.size() == image.page_count;
    directory_ = doc.text_walked ? std::move(walked) : std::vector<PageEntry>(image.page_count);
  }
  // Start-up, then the main loop until the viewer quits or input closes,
  // with its programs run by `programs`; `source` gives the new builds
  // when the platform watches the source.
  void run(ProgramRunner& programs, ReloadSource* source = nullptr) {
    viewer.reloads = source;
    if (start_viewer(viewer, directory_)) main_loop(viewer, programs);
  }

  Document doc;
  Console console;
  Viewer viewer;

 private:
  std::vector<PageEntry> directory_;
};

}  // namespace folio
