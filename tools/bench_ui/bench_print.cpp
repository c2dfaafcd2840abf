// bench_print: record printing on a large record. The print job's copy of
// the record, the pagination at the line count of A4 portrait at 300 dpi,
// and the drawing of one page onto a 2480 x 3508 memory bitmap.
//
// Drawing needs the toolkit started and so a display: on a machine without
// one run it as `xvfb-run -a ./bench_print`.
#include <benchmark/benchmark.h>

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/brush.h>
#include <wx/dcmemory.h>
#include <wx/init.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "records/kifu_record.h"
#include "records/kifu_tree.h"
#include "records/legal_moves.h"
#include "ui/kifu_print.h"
#include "ui/kifu_print_page.h"
#include "ui/kifu_printout.h"

namespace {

using kvs::ui::KifuPrintJob;
using kvs::ui::PrintGeometry;
using kvs::ui::PrintPagination;

// The rook of each side to and fro: 2八→3八, 8二→7二, back, back.
constexpr int kShuffle[4] = {2838, 8272, 3828, 7282};
// A king's step for the side to move: 5九→5八 (first player), 5一→5二.
constexpr int kKingStep[2] = {5958, 5152};

// The board move written as four digits, from square then to square
// (file and rank each), filled in from the position.
KifuMove BoardMove(const KifuPosition& position, int code) {
  const int from = code / 100, to = code % 100;
  KifuMove move(from / 10, from % 10, to / 10, to % 10, 0, 0, 0, SASHITE_NORMAL);
  if (!position.CompleteMove(move)) {
    std::fprintf(stderr, "bench_print: move %d does not fit the position\n", code);
    std::abort();
  }
  return move;
}

KifuMoveNode* Play(KifuRecord& record, KifuMoveNode* at, const KifuMove& move, bool select) {
  return at->next->AddMove(move, 0, nullptr, -1, record.table, JoinPolicy::None(), select);
}

// 10,000 plies of the rook shuffle, then 1,000 side lines of 1 to 8 random
// legal moves, each starting at a random move of the main line.
void BuildLongRecord(KifuRecord& record) {
  std::vector<KifuMoveNode*> line{record.root};
  KifuMoveNode* at = record.root;
  for (int ply = 0; ply < 10000; ++ply) {
    at = Play(record, at, BoardMove(at->next->position, kShuffle[ply % 4]), true);
    line.push_back(at);
  }
  std::mt19937_64 rng(5);
  auto below = [&rng](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  for (int branch = 0; branch < 1000; ++branch) {
    KifuMoveNode* from = line[below(line.size() - 1)];
    const int length = 1 + static_cast<int>(below(8));
    for (int i = 0; i < length; ++i) {
      const std::vector<KifuMove> legal = FullyLegalMoves(from->next->position);
      if (legal.empty()) break;
      from = Play(record, from, legal[below(legal.size())], false);
    }
  }
}

// The rook shuffle for `plies` plies with a king's step beside every move:
// every position of the main line but the last branches.
void BuildComb(KifuRecord& record, int plies) {
  KifuMoveNode* at = record.root;
  for (int ply = 0; ply < plies; ++ply) {
    KifuMoveNode* next = Play(record, at, BoardMove(at->next->position, kShuffle[ply % 4]), true);
    Play(record, at, BoardMove(at->next->position, kKingStep[ply % 2]), false);
    at = next;
  }
}

int CountMoves(const KifuRecord& record) {
  int moves = 0;
  for (KifuMoveNode* n = record.NextNode(nullptr); n != nullptr; n = record.NextNode(n)) ++moves;
  return moves;
}

int CountDiagrams(const PrintPagination& pagination, int page) {
  int diagrams = 0;
  for (kvs::ui::PrintItem item : pagination.Page(page)->items) {
    if (kvs::ui::PrintItemKind(item) == kvs::ui::PRINT_DIAGRAM) ++diagrams;
  }
  return diagrams;
}

// The records and the page, made once before the measurements.
struct Fixture {
  KifuRecord longRecord;
  KifuRecord comb;
  PrintGeometry geometry;
  int longMoves = 0;
  int combMoves = 0;

  Fixture() {
    BuildLongRecord(longRecord);
    BuildComb(comb, 5000);
    longMoves = CountMoves(longRecord);
    combMoves = CountMoves(comb);
    // A4 portrait at 300 dpi with 15 mm margins all round.
    geometry = kvs::ui::ComputePrintGeometry(300, 300, wxSize(2480, 3508), wxRect(), wxPoint(15, 15),
                                             wxPoint(15, 15));
  }
};

void BM_JobCopy(benchmark::State& state, const KifuRecord& record, int moves) {
  std::optional<KifuPrintJob> job;
  for (auto _ : state) {
    job.emplace(record);
    benchmark::DoNotOptimize(job->Record().root);
    state.PauseTiming();
    job.reset();
    state.ResumeTiming();
  }
  state.counters["moves"] = moves;
}

void BM_Paginate(benchmark::State& state, const KifuRecord& record, int moves, int lines) {
  KifuPrintJob job(record);
  std::optional<PrintPagination> pagination;
  int pages = 0, diagrams = 0;
  for (auto _ : state) {
    pagination.emplace(job.Record().root, lines);
    pages = pagination->PageCount();
    diagrams = pagination->DiagramCount();
    state.PauseTiming();
    pagination.reset();
    state.ResumeTiming();
  }
  state.counters["moves"] = moves;
  state.counters["lines"] = lines;
  state.counters["pages"] = pages;
  state.counters["diagrams"] = diagrams;
}

void BM_DrawPage(benchmark::State& state, KifuPrintJob& job, const PrintGeometry& geometry, int page) {
  wxBitmap bitmap(2480, 3508, 24);
  wxMemoryDC dc(bitmap);
  const std::time_t now = std::time(nullptr);
  for (auto _ : state) {
    state.PauseTiming();
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    state.ResumeTiming();
    job.DrawPage(dc, geometry.area, geometry.lineHeight, page, now);
  }
  state.counters["page"] = page;
  state.counters["diagrams"] = CountDiagrams(*job.Pagination(), page);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  // The toolkit gets the program name only: the command line is the
  // benchmark library's.
  int wxArgc = 1;
  char* wxArgv[] = {argv[0], nullptr};
  wxApp::SetInstance(new wxApp());
  if (!wxEntryStart(wxArgc, wxArgv) || !wxTheApp->CallOnInit()) {
    std::fprintf(stderr, "bench_print: the toolkit did not start (no display? try xvfb-run)\n");
    return 1;
  }

  {
    const Fixture fixture;
    const int lines = fixture.geometry.lines;
    benchmark::RegisterBenchmark("BM_JobCopy/long", BM_JobCopy, std::cref(fixture.longRecord),
                                 fixture.longMoves)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_Paginate/long", BM_Paginate, std::cref(fixture.longRecord),
                                 fixture.longMoves, lines)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_Paginate/comb", BM_Paginate, std::cref(fixture.comb), fixture.combMoves,
                                 lines)
        ->Unit(benchmark::kMillisecond);

    // Page 1 (the start diagram), the first page with the most diagrams and
    // the first with the fewest, the last page (often short) left out.
    KifuPrintJob job(fixture.longRecord);
    job.Paginate(lines);
    int busiest = 1, lightest = 1;
    for (int p = 1; p <= job.PageCount(); ++p) {
      const int diagrams = CountDiagrams(*job.Pagination(), p);
      if (diagrams > CountDiagrams(*job.Pagination(), busiest)) busiest = p;
      if (p < job.PageCount() && diagrams < CountDiagrams(*job.Pagination(), lightest)) lightest = p;
    }
    std::vector<int> pages{1};
    if (busiest != 1) pages.push_back(busiest);
    if (lightest != 1 && lightest != busiest) pages.push_back(lightest);
    for (int page : pages) {
      benchmark::RegisterBenchmark(("BM_DrawPage/long/page:" + std::to_string(page)).c_str(), BM_DrawPage,
                                   std::ref(job), std::cref(fixture.geometry), page)
          ->Unit(benchmark::kMillisecond);
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
  }
  wxEntryCleanup();
  return 0;
}
