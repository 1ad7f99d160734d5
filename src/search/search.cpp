#include "search/search.h"

#include "viewer/viewer.h"

namespace folio {

Flow start_search(Viewer&) { return Flow::kLoop; }
Flow continue_search(Viewer&) { return Flow::kLoop; }

}  // namespace folio
