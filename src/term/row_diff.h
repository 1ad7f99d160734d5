// Which cells of one screen row the terminal must be sent: the runs of
// cells that differ between what it shows and what it should show. Pure.
#pragma once

#include <cstdint>

#include "console/screen.h"

namespace folio {

struct CellRun {
  int col = 0;    // the first changed cell
  int count = 0;  // changed cells from there on
  friend bool operator==(const CellRun&, const CellRun&) = default;
};

// At most every other cell changes on its own.
inline constexpr int kMaxRowRuns = (kScreenCols + 1) / 2;

struct RowChanges {
  CellRun runs[kMaxRowRuns];
  int count = 0;
  const CellRun* begin() const { return runs; }
  const CellRun* end() const { return runs + count; }
};

// The changed cells of a row of kScreenCols cells laid out as in a
// ScreenBuffer (character, attribute), left to right, each run as long as
// the change goes. `was` null: what the terminal shows is unknown, and the
// whole row is one run.
RowChanges row_changes(const uint8_t* now, const uint8_t* was);

}  // namespace folio
