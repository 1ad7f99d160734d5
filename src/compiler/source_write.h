// Writes a model as document source: the comfortable forms wherever they
// say exactly what the image holds, the exact-byte forms elsewhere, so that
// building the source gives the same image again.
#pragma once

#include <string>

#include "compiler/source_model.h"

namespace folio {

// `origin` is named in the source's first comment. Names of pages,
// windows and programs are made up where the model has none.
std::string write_source(const Model& model, const std::string& origin);

}  // namespace folio
