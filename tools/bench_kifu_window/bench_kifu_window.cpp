// bench_kifu_window [benchmark options]: the kifu window, shown, with a
// record of 80,000 plies: reading the record and filling the list, filling
// it again, selecting every ply in turn, and stepping with a repaint after
// each step. Without a display it says why and stops.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include <wx/app.h>
#include <wx/init.h>

#include "platform/gui/display_check.h"
#include "records/kifu_record.h"
#include "records/kifu_stream.h"
#include "ui/kansou_window.h"
#include "ui/kifu_window.h"

namespace {

using kvs::ui::CKifuWindow;
using kvs::ui::KifuWindowSink;

constexpr int kPlies = 80000;

// A silver shuffle of the given length in KIF, each move with a time.
std::string KifText(int plies) {
  static const char* const shuffle[4] = {"４八銀(39)", "６二銀(71)", "３九銀(48)", "７一銀(62)"};
  std::string text = "手合割：平手\r\n先手：甲\r\n後手：乙\r\n手数----指手---------消費時間--\r\n";
  char line[96];
  for (int i = 0; i < plies; ++i) {
    std::snprintf(line, sizeof line, "%4d %s   ( 0:%02d/00:00:00)\r\n", i + 1, shuffle[i % 4], i % 60);
    text += line;
  }
  return text;
}

// The record file, written once and removed at the end.
struct RecordFile {
  RecordFile() : path("/tmp/bench_kifu_window_" + std::to_string(getpid()) + ".kif") {
    const std::string text = KifText(kPlies);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ok = f != nullptr && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (f != nullptr) ok = std::fclose(f) == 0 && ok;
  }
  ~RecordFile() { std::remove(path.c_str()); }
  std::string path;
  bool ok = false;
};

RecordFile& File() {
  static RecordFile file;
  return file;
}

bool ReadRecord(KifuRecord& record) {
  KifuFileInput in;
  if (!File().ok || in.Open(File().path.c_str()) != 0) return false;
  const bool read = record.ReadKif(in, false) == 0;
  in.Close();
  return read && record.GetLineLength() == kPlies;
}

// The pane, shown beside nothing, with its sink; made once.
struct Pane {
  Pane() : window(new CKifuWindow(nullptr)) {
    ready = window->Create();
    if (!ready) return;
    window->SetFontPoint(9);
    window->SetSize(40, 40, 260, 600);
    window->ShowWithoutActivating();
    sink.SetWindow(window);
    Settle();
  }
  // Lets the toolkit paint what is pending.
  void Settle() {
    window->GetList()->Update();
    wxTheApp->Yield(true);
  }
  CKifuWindow* window;
  KifuWindowSink sink;
  bool ready = false;
};

Pane& ThePane() {
  static Pane pane;
  return pane;
}

// Reading the record file and handing the record the sink, which fills the
// shown list; the list's first screen painted.
void BM_OpenAndFill(benchmark::State& state) {
  Pane& pane = ThePane();
  if (!pane.ready) return state.SkipWithError("no kifu window");
  for (auto _ : state) {
    KifuRecord record;
    if (!ReadRecord(record)) return state.SkipWithError("the record was not read");
    record.SetListSink(&pane.sink);
    pane.Settle();
    if (pane.window->GetList()->GetCount() != kPlies + 1) return state.SkipWithError("wrong line count");
    state.PauseTiming();
    record.SetListSink(nullptr);
    state.ResumeTiming();
  }
  state.counters["plies"] = kPlies;
}

// The whole list written again, as after an edit at the start.
void BM_Refill(benchmark::State& state) {
  Pane& pane = ThePane();
  if (!pane.ready) return state.SkipWithError("no kifu window");
  KifuRecord record;
  if (!ReadRecord(record)) return state.SkipWithError("the record was not read");
  record.SetListSink(&pane.sink);
  for (auto _ : state) {
    record.RefreshList(0);
    pane.Settle();
  }
  if (pane.window->GetList()->GetCount() != kPlies + 1) state.SkipWithError("wrong line count");
  record.SetListSink(nullptr);
  state.SetItemsProcessed(state.iterations() * (kPlies + 1));
}

// Every ply selected in turn through the record, as stepping through the
// game does; the list paints once at the end.
void BM_StepThrough(benchmark::State& state) {
  Pane& pane = ThePane();
  if (!pane.ready) return state.SkipWithError("no kifu window");
  KifuRecord record;
  if (!ReadRecord(record)) return state.SkipWithError("the record was not read");
  record.SetListSink(&pane.sink);
  for (auto _ : state) {
    KifuMoveNode* node = nullptr;
    for (int ply = 0; ply <= kPlies; ++ply) node = record.GoToPly(node, ply);
    pane.Settle();
    if (pane.sink.GetSelection() != kPlies) return state.SkipWithError("the last ply is not selected");
  }
  record.SetListSink(nullptr);
  state.SetItemsProcessed(state.iterations() * (kPlies + 1));
}

// range(0) plies from the middle of the record, the list painted after each
// step, as a user stepping one move at a time sees it.
void BM_StepPainted(benchmark::State& state) {
  Pane& pane = ThePane();
  if (!pane.ready) return state.SkipWithError("no kifu window");
  KifuRecord record;
  if (!ReadRecord(record)) return state.SkipWithError("the record was not read");
  record.SetListSink(&pane.sink);
  const int first = kPlies / 2;
  const int steps = static_cast<int>(state.range(0));
  for (auto _ : state) {
    KifuMoveNode* node = record.GoToPly(nullptr, first);
    pane.Settle();
    for (int ply = first + 1; ply <= first + steps; ++ply) {
      node = record.GoToPly(node, ply);
      pane.Settle();
    }
    if (pane.sink.GetSelection() != first + steps) return state.SkipWithError("the last ply is not selected");
  }
  record.SetListSink(nullptr);
  state.SetItemsProcessed(state.iterations() * steps);
}

// A comment of about 300 KB: lines of kanji and kana with bracketed
// notes, wrapped for a 280-pixel review pane in its own font and shown.
void BM_WrapComment(benchmark::State& state) {
  static const char* const parts[4] = {"先手は▲７六歩と角道を開け、", "(参考:後手は△８四歩)", "と進む。",
                                       "ここで[研究]の一手が生まれた。\r\n"};
  std::string text;
  for (int i = 0; text.size() < 300 * 1024; ++i) text += parts[i % 4];
  kvs::ui::CKansouWindow pane(nullptr);
  pane.SetFontPoint(12);
  pane.SetClientSize(280, 200);
  std::size_t out = 0;
  for (auto _ : state) {
    // Wrapped as the pane measures it, and shown.
    pane.SetKansouText(text.c_str());
    out = pane.wrapped.size();
    benchmark::DoNotOptimize(out);
  }
  if (out < text.size()) return state.SkipWithError("the wrap lost text");
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

BENCHMARK(BM_OpenAndFill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Refill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StepThrough)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StepPainted)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WrapComment)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  kvs::platform::gui::ChooseX11Backend();
  if (std::optional<std::string> problem = kvs::platform::gui::DisplayProblem()) {
    std::fprintf(stderr, "bench_kifu_window: skipped: %s\n", problem->c_str());
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  wxApp::SetInstance(new wxApp());
  int toolkitArgc = 1;
  if (!wxEntryStart(toolkitArgc, argv) || !wxTheApp->CallOnInit()) {
    std::fprintf(stderr, "bench_kifu_window: cannot start the toolkit\n");
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (ThePane().window != nullptr) ThePane().window->Destroy();
  wxEntryCleanup();
  return 0;
}
