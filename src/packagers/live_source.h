// Viewing a document straight from its source: `folio SOURCE`, `folio play
// SOURCE`, and the author's loop of `folio --watch SOURCE`, where the source
// is compiled again each time it changes while it is shown.
#pragma once

#include <string>
#include <vector>

#include "compiler/commands.h"
#include "doc/image.h"
#include "host/document/document_file.h"
#include "viewer/viewer.h"

namespace folio {

// The source of a document shown, compiled again at each reload. The
// viewer keeps the last version that built; a version stays in memory
// until the one after the next has replaced it, since the viewer reads the
// old one until it has been stepped with the new.
class LiveSource : public ReloadSource {
 public:
  // `first` is the version the viewer starts on.
  LiveSource(std::string path, const SourceConverter* converter, LoadedDocument first);
  const DocumentImage& image() const { return versions_[current_].document.image; }
  Reload reload() override;

 private:
  struct Version {
    LoadedDocument document;
    std::vector<PageEntry> directory;  // unused by the first: the session has its own
  };
  std::string path_;
  const SourceConverter* converter_;
  Version versions_[2];
  int current_ = 0;
  std::string failure_;  // the last failure's row
};

// What the last row says when a reload did not build, in code page 437 and
// at most a row long: the file, where its first error stands and what it
// is, in French, cut at the end.
std::string reload_failure_row(const std::string& path, const CompiledSource& built);

}  // namespace folio
