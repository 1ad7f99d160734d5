// Time in the core per page change, on the built-in document and on
// generated documents of 10,000 and 65,535 pages. The viewer runs over the
// headless platform with an empty script: start-up draws the start page,
// then every benchmark calls the handlers as the main loop would, and
// finishes their Flow the same way.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "documents.h"
#include "host/document/document_file.h"
#include "host/document/session.h"
#include "play/headless.h"

namespace folio::bench {
namespace {

struct Open {
  LoadedDocument loaded;
  std::unique_ptr<HeadlessPlatform> platform;
  std::unique_ptr<Session> session;
};

// Documents are made once per run, on first use.
Open& document(int which) {
  static std::unique_ptr<Open> open[3];
  if (!open[which]) {
    auto o = std::make_unique<Open>();
    std::vector<uint8_t> bytes;
    if (which == 0) {
      const auto b = builtin_document();
      bytes.assign(b.begin(), b.end());
    } else {
      bytes = write_image(generated_document(which == 1 ? 10000 : 65535));
    }
    std::string error;
    if (!load_document_bytes(std::move(bytes), "benchmark", o->loaded, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::abort();
    }
    o->platform = std::make_unique<HeadlessPlatform>(std::vector<ScriptStep>{}, false, true);
    o->session = std::make_unique<Session>(o->loaded.image, *o->platform);
    o->session->run(*o->platform);
    open[which] = std::move(o);
  }
  return *open[which];
}

const char* const kNames[] = {"builtin", "pages:10000", "pages:65535"};

Viewer& viewer_for(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  state.SetLabel(kNames[which]);
  Viewer& v = document(which).session->viewer;
  v.history.depth = 0;
  finish(v, goto_page(v, v.doc.start_page));
  return v;
}

// The page after p in a walk that visits the whole document.
uint16_t spread(const Viewer& v, uint16_t p) {
  const uint16_t pages = v.doc.image.page_count;
  return pages < 4 ? static_cast<uint16_t>(p % pages + 1) : link_target(p, pages);
}

// The pages whose link block has a property, in order. Nothing here knows
// what the built-in document holds, so that any document serves.
template <typename Pred>
std::vector<uint16_t> pages_where(const Viewer& v, Pred pred) {
  std::vector<uint16_t> out;
  for (uint32_t p = 1; p <= v.doc.image.page_count; ++p) {
    if (pred(v.doc.entry(static_cast<uint16_t>(p)).link_block)) out.push_back(static_cast<uint16_t>(p));
  }
  return out;
}

uint16_t read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

void BM_ReloadAndDraw(benchmark::State& state) {
  Viewer& v = viewer_for(state);
  for (auto _ : state) {
    v.state.current_page = spread(v, v.state.current_page);
    v.state.current_button = 1;
    finish(v, Flow::kReloadAndDraw);
    benchmark::DoNotOptimize(v.console.screen.bytes.data());
  }
}

// Enter on a button that leads to another page: the values its painting
// left are set as a painting would, to a target spread over the document.
void link(benchmark::State& state, bool history_full) {
  Viewer& v = viewer_for(state);
  for (auto _ : state) {
    v.history.depth = history_full ? v.history.capacity : 0;
    v.state.current_button = 1;
    v.state.action_kind = format::kActionGotoPage;
    v.state.action_arg = spread(v, v.state.current_page);
    finish(v, press_button(v));
    benchmark::DoNotOptimize(v.console.screen.bytes.data());
  }
}
void BM_Link(benchmark::State& state) { link(state, false); }
// With the history full, so that every push drops the oldest entry.
void BM_LinkHistoryFull(benchmark::State& state) { link(state, true); }

// PgDn from pages that allow it, spread over the document.
void BM_PageDown(benchmark::State& state) {
  Viewer& v = viewer_for(state);
  const std::vector<uint16_t> from =
      pages_where(v, [](const uint8_t* b) { return (b[4] & format::kScrollNext) != 0; });
  if (from.empty()) {
    state.SkipWithError("no page allows PgDn");
    return;
  }
  size_t i = 0;
  for (auto _ : state) {
    v.history.depth = 0;
    // The page's own flags, as loading it would have set them.
    v.state.current_page = from[i];
    v.state.scroll_flags = format::kScrollNext;
    i = (i + 7919) % from.size();
    finish(v, page_down(v));
    benchmark::DoNotOptimize(v.console.screen.bytes.data());
  }
}

// Esc back to a page far from the current one.
void BM_EscBack(benchmark::State& state) {
  Viewer& v = viewer_for(state);
  for (auto _ : state) {
    v.history.entries[0] = {spread(v, v.state.current_page), 1};
    v.history.depth = 1;
    finish(v, history_pop(v));
    benchmark::DoNotOptimize(v.console.screen.bytes.data());
  }
}

// A move of the selection, which repaints two buttons and nothing else, on
// the first page with two buttons or more.
void BM_SelectNext(benchmark::State& state) {
  Viewer& v = viewer_for(state);
  const std::vector<uint16_t> pages = pages_where(v, [](const uint8_t* b) { return read16(b) >= 2; });
  if (pages.empty()) {
    state.SkipWithError("no page has two buttons");
    return;
  }
  finish(v, goto_page(v, pages.front()));
  for (auto _ : state) {
    finish(v, select_next_button(v));
    benchmark::DoNotOptimize(v.console.screen.bytes.data());
  }
}

// Start-up's passes over the text, against memchr over the same bytes.
void BM_CountLineEnds(benchmark::State& state) {
  const DocumentImage& img = document(static_cast<int>(state.range(0))).loaded.image;
  state.SetLabel(kNames[state.range(0)]);
  for (auto _ : state) benchmark::DoNotOptimize(count_line_ends(img.text, img.text_size));
  state.SetBytesProcessed(int64_t{img.text_size} * state.iterations());
}

void BM_BuildPageDirectory(benchmark::State& state) {
  Open& o = document(static_cast<int>(state.range(0)));
  state.SetLabel(kNames[state.range(0)]);
  Document doc;
  doc.image = o.loaded.image;
  std::vector<PageEntry> storage(doc.image.page_count);
  for (auto _ : state) {
    build_page_directory(doc, storage);
    benchmark::DoNotOptimize(storage.data());
  }
  state.SetBytesProcessed(int64_t{doc.image.text_size} * state.iterations());
}

void BM_MemchrLineEnds(benchmark::State& state) {
  const DocumentImage& img = document(static_cast<int>(state.range(0))).loaded.image;
  state.SetLabel(kNames[state.range(0)]);
  for (auto _ : state) {
    uint32_t lines = 0;
    const void* p = img.text;
    const auto* end = img.text + img.text_size;
    while ((p = std::memchr(p, '\n', static_cast<size_t>(end - static_cast<const uint8_t*>(p)))) != nullptr) {
      ++lines;
      p = static_cast<const uint8_t*>(p) + 1;
    }
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(int64_t{img.text_size} * state.iterations());
}

BENCHMARK(BM_CountLineEnds)->DenseRange(1, 2);
BENCHMARK(BM_BuildPageDirectory)->DenseRange(1, 2);
BENCHMARK(BM_MemchrLineEnds)->DenseRange(1, 2);
BENCHMARK(BM_ReloadAndDraw)->DenseRange(0, 2);
BENCHMARK(BM_Link)->DenseRange(0, 2);
BENCHMARK(BM_LinkHistoryFull)->DenseRange(0, 2);
BENCHMARK(BM_PageDown)->DenseRange(0, 2);
BENCHMARK(BM_EscBack)->DenseRange(0, 2);
BENCHMARK(BM_SelectNext)->DenseRange(0, 2);

}  // namespace
}  // namespace folio::bench

BENCHMARK_MAIN();
