// The static site's search index: each row and title as the viewer shows it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/image_writer.h"
#include "doc/image.h"
#include "web/site.h"

namespace folio {
namespace {

TEST(SiteIndex, ARowHoldsWhatTheViewerShowsNotByteZero) {
  // Byte 0 shows as a blank on the screen; in a result line it must not
  // come out as U+0000 (which a browser shows as nothing, or a box).
  ImageSpec spec;
  spec.text = page_text({std::string("un\0mot", 6), std::string("\0\0fin", 5)});
  spec.page_count = 1;
  spec.blocks.assign(1, LinkBlockSpec{});
  const std::vector<uint8_t> bytes = write_image(spec);
  DocumentImage image;
  ASSERT_FALSE(open_image_file(bytes, image));
  std::string index;
  for (const SiteFile& f : build_site(image)) {
    if (f.name == "index-recherche.js") index = f.content;
  }
  ASSERT_FALSE(index.empty());
  const std::string rows = index.substr(index.find("\"rows\""));
  EXPECT_EQ(rows.find("\\u0000"), std::string::npos) << rows.substr(0, 200);
  EXPECT_NE(rows.find("\"un mot\", \"  fin\""), std::string::npos) << rows.substr(0, 200);
  // Nor the page's title, its first row, nor the table that folds what
  // the reader types.
  EXPECT_NE(index.find("\"title\": \"un mot (page 1)\""), std::string::npos) << index.substr(0, 300);
  EXPECT_EQ(index.find("\\u0000"), std::string::npos) << index.substr(0, 300);
}

}  // namespace
}  // namespace folio
