/*
 * Gathers neighbouring changed cells of a row into runs, after early returns for an unknown or
 * identical row.
 */
#include "term/row_diff.h"

#include <cstring>

namespace folio {

RowChanges row_changes(const uint8_t* now, const uint8_t* was) {
  RowChanges out;
  if (was == nullptr) {
    out.runs[out.count++] = {0, kScreenCols};
    return out;
  }
  if (std::memcmp(now, was, kRowBytes) == 0) return out;
  auto changed = [&](int c) { return now[2 * c] != was[2 * c] || now[2 * c + 1] != was[2 * c + 1]; };
  for (int c = 0; c < kScreenCols;) {
    if (!changed(c)) {
      ++c;
      continue;
    }
    int n = 1;
    while (c + n < kScreenCols && changed(c + n)) ++n;
    // Runs never touch, so kMaxRowRuns suffices: changes at 3, 4 and 6 give {3, 2}, {6, 1}.
    out.runs[out.count++] = {c, n};
    c += n;
  }
  return out;
}

}  // namespace folio
