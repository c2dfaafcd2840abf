// Record pages drawn on memory bitmaps at a printer's size (under Xvfb when
// no display is set): the header, divider, diagrams with the upper player's
// pieces and hand turned round, pages drawn in any order, the printout's
// page geometry and job lifecycle, and a job printed to a PostScript file.
#include <gtest/gtest.h>

#include <time.h>
#include <unistd.h>

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/generic/printps.h>
#include <wx/image.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "records/kifu_record.h"
#include "tests/ui/print/print_test_util.h"
#include "ui/kifu_print_page.h"
#include "ui/kifu_printout.h"

namespace kvs::ui {
namespace {

using printtest::Tree;

constexpr std::time_t kFixedTime = 1700000000;

// A4 at 150 dots per inch, 10 mm margins: the page and its drawing area.
constexpr int kPpi = 150;
const wxSize kA4(1240, 1754);
const wxPoint kMargins(10, 10);

PrintGeometry A4Geometry() { return ComputePrintGeometry(kPpi, kPpi, kA4, wxRect(), kMargins, kMargins); }

wxImage DrawPageImage(KifuPrintJob& job, const PrintGeometry& g, int page) {
  wxBitmap bitmap(kA4.x, kA4.y, 24);
  {
    wxMemoryDC dc(bitmap);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    job.DrawPage(dc, g.area, g.lineHeight, page, kFixedTime);
  }
  return bitmap.ConvertToImage();
}

bool Dark(const wxImage& image, int x, int y) {
  return image.GetRed(x, y) + image.GetGreen(x, y) + image.GetBlue(x, y) < 3 * 128;
}

int Ink(const wxImage& image, const wxRect& rect) {
  int count = 0;
  for (int y = rect.y; y < rect.GetBottom() + 1; ++y) {
    for (int x = rect.x; x < rect.GetRight() + 1; ++x) count += Dark(image, x, y) ? 1 : 0;
  }
  return count;
}

// Grey levels of a rectangle, optionally turned by 180 degrees.
std::vector<int> Cells(const wxImage& image, const wxRect& rect, bool turned) {
  wxImage part = image.GetSubImage(rect);
  if (turned) part = part.Rotate180();
  std::vector<int> grey;
  for (int y = 0; y < rect.height; ++y) {
    for (int x = 0; x < rect.width; ++x) grey.push_back(part.GetRed(x, y) + part.GetGreen(x, y) + part.GetBlue(x, y));
  }
  return grey;
}

// The smallest difference of two equal-sized grey pictures over shifts of
// up to two pixels each way (rounding may place a glyph a pixel apart).
long Difference(const std::vector<int>& a, const std::vector<int>& b, int width, int height) {
  long best = LONG_MAX;
  for (int dy = -2; dy <= 2; ++dy) {
    for (int dx = -2; dx <= 2; ++dx) {
      long sum = 0;
      for (int y = 2; y < height - 2; ++y) {
        for (int x = 2; x < width - 2; ++x) {
          sum += std::abs(a[static_cast<size_t>(y * width + x)] -
                          b[static_cast<size_t>((y + dy) * width + (x + dx))]);
        }
      }
      best = std::min(best, sum);
    }
  }
  return best;
}

// Where diagram `number` of page 1's left column stands, and its board.
struct DiagramPlace {
  int x, y, u;
  int Bx() const { return x + 2 * u; }
  int By() const { return y + 4 * u; }
  wxRect Cell(int file, int rank) const { return wxRect(Bx() + (9 - file) * 2 * u, By() + (rank - 1) * 2 * u, 2 * u, 2 * u); }
};

DiagramPlace PlaceOf(const KifuPrintJob& job, const PrintGeometry& g, int page, int number) {
  DiagramPlace place{0, 0, g.lineHeight};
  job.Pagination()->ReplayPage(page, [&](const PrintStep& step) {
    if (PrintItemKind(step.item) != PRINT_DIAGRAM || PrintItemValue(step.item) != number) return;
    const int x0 = step.column != 0 ? g.area.width / 2 : 0;
    place.x = g.area.x + x0 + (g.area.width / 2 - kDiagramLines * g.lineHeight) / 2;
    place.y = g.area.y + 2 * g.lineHeight + step.line * g.lineHeight;
  });
  return place;
}

TEST(PrintPage, HeaderDividerAndDiagram) {
  Tree tree;
  tree.record.title = "順位戦";
  tree.record.names[0] = "先手の人";
  tree.record.names[1] = "後手の人";
  KifuMoveNode* first = tree.Play(tree.Root(), 7776);
  tree.Line(first, {3334, 2726});
  tree.Play(first, 8384);
  KifuPrintJob job(tree.record);
  const PrintGeometry g = A4Geometry();
  ASSERT_EQ(g.lineHeight, 21);
  job.Paginate(g.lines);
  ASSERT_EQ(job.PageCount(), 1);
  const wxImage image = DrawPageImage(job, g, 1);
  const int u = g.lineHeight, W = g.area.width, H = g.area.height, left = g.area.x, top = g.area.y;
  // Header: time, title, page number; the two names.
  EXPECT_GT(Ink(image, wxRect(left, top, 3 * W / 10, u)), 0);
  EXPECT_GT(Ink(image, wxRect(left + 3 * W / 10, top, 3 * W / 5, u)), 0);
  EXPECT_GT(Ink(image, wxRect(left + 9 * W / 10, top, W / 10, u)), 0);
  EXPECT_GT(Ink(image, wxRect(left, top + u, 2 * W / 5, u)), 0);
  EXPECT_GT(Ink(image, wxRect(left + 2 * W / 5, top + u, 2 * W / 5, u)), 0);
  // The divider is dashed: partly inked from below the header to the bottom.
  const int divider = Ink(image, wxRect(left + W / 2 - 1, top + 2 * u, 3, H - 2 * u));
  EXPECT_GT(divider, (H - 2 * u) / 5);
  EXPECT_LT(divider, 3 * (H - 2 * u) * 9 / 10);
  // Diagram 3 does not fit below the paragraph of diagram 2: it opens the
  // right column.
  ASSERT_EQ(g.lines, 75);
  const DiagramPlace d3 = PlaceOf(job, g, 1, 3);
  EXPECT_EQ(d3.y, top + 2 * u);
  EXPECT_GT(d3.x, left + W / 2);
  EXPECT_GT(Ink(image, wxRect(left + W / 2 + 2, top + 2 * u, W / 2 - 4, 24 * u)), 0);
  // Diagram 1: ten solid lines each way.
  const DiagramPlace d = PlaceOf(job, g, 1, 1);
  for (int k = 0; k <= 9; ++k) {
    EXPECT_GE(Ink(image, wxRect(d.Bx(), d.By() + k * 2 * u - 1, 18 * u, 3)), 18 * u) << k;
    EXPECT_GE(Ink(image, wxRect(d.Bx() + k * 2 * u - 1, d.By(), 3, 18 * u)), 18 * u) << k;
  }
  // Title and the file labels above the board.
  EXPECT_GT(Ink(image, wxRect(d.Bx(), d.y, 18 * u, 2 * u)), 0);
  EXPECT_GT(Ink(image, wxRect(d.Bx(), d.y + 2 * u, 18 * u, 2 * u)), 0);
  // The paragraph's lines: 【図1】より…, then move 1 at the left.
  const int paragraph = d.y + 24 * u;
  EXPECT_GT(Ink(image, wxRect(left, paragraph, W / 2, u)), 0);
  EXPECT_GT(Ink(image, wxRect(left, paragraph + u, W / 4, u)), 0);
  // After diagram 2 (ply 1) the first line holds the header, the next one
  // only the second player's move, at the right half of the column.
  const DiagramPlace d2 = PlaceOf(job, g, 1, 2);
  const int after = d2.y + 24 * u;
  EXPECT_GT(Ink(image, wxRect(left, after, W / 4, u)), 0);
  EXPECT_EQ(Ink(image, wxRect(left, after + u, W / 4 - 1, u)), 0);
  EXPECT_GT(Ink(image, wxRect(left + W / 4, after + u, W / 4, u)), 0);
}

TEST(PrintPage, UpperPiecesAndHandAreTurned) {
  // Bishops exchanged: each hand holds a bishop. The start position is
  // symmetric about the board's centre, so the upper player's pawn on 3c
  // turned round must look like the lower player's on 7g.
  Tree tree;
  tree.Line(tree.Root(), {7776, 3334, 18822, 3122});
  KifuPrintJob job(tree.record);
  const PrintGeometry g = A4Geometry();
  job.Paginate(g.lines);
  const wxImage image = DrawPageImage(job, g, 1);
  const DiagramPlace d1 = PlaceOf(job, g, 1, 1);
  const int u = g.lineHeight, d = 2 * u;
  const std::vector<int> lower = Cells(image, d1.Cell(7, 7), false);
  const std::vector<int> upper = Cells(image, d1.Cell(3, 3), false);
  const std::vector<int> upperTurned = Cells(image, d1.Cell(3, 3), true);
  ASSERT_GT(Ink(image, d1.Cell(7, 7)), 0);
  const long turnedApart = Difference(upperTurned, lower, d, d);
  const long asDrawnApart = Difference(upper, lower, d, d);
  EXPECT_LT(turnedApart * 3, asDrawnApart) << turnedApart << " " << asDrawnApart;

  // Diagram 2, after the exchange: "▲先手　角" down the right side ending
  // at the board's bottom; "△後手　角" turned round at the left, its last
  // character beside the top row. The full-width space leaves its cell
  // empty.
  const DiagramPlace d2 = PlaceOf(job, g, 1, 2);
  ASSERT_GT(d2.y, d1.y);
  const int x = d2.x, y = d2.y, by = d2.By();
  const bool inked[7] = {false, true, true, true, false, true, false};  // above, ▲ 先 手 　 角, below
  for (int j = 0; j < 7; ++j) {
    EXPECT_EQ(Ink(image, wxRect(x + 11 * d, y + 16 * u + j * u, d, u)) > 0, inked[j]) << j;
    EXPECT_EQ(Ink(image, wxRect(x, by + (5 - j) * u, d, u)) > 0, inked[j]) << j;
  }
  const wxRect lowerBishop(x + 11 * d, y + 21 * u, d, u);
  const wxRect upperBishop(x, by, d, u);
  EXPECT_LT(Difference(Cells(image, upperBishop, true), Cells(image, lowerBishop, false), d, u) * 3,
            Difference(Cells(image, upperBishop, false), Cells(image, lowerBishop, false), d, u));
}

TEST(PrintPage, PagesInAnyOrderLookTheSame) {
  Tree tree;
  printtest::BuildComb(tree, 40);
  KifuPrintJob job(tree.record);
  const PrintGeometry g = A4Geometry();
  job.Paginate(g.lines);
  ASSERT_GE(job.PageCount(), 3);
  const wxImage second = DrawPageImage(job, g, 2);
  const wxImage last = DrawPageImage(job, g, job.PageCount());
  const wxImage first = DrawPageImage(job, g, 1);
  const wxImage secondAgain = DrawPageImage(job, g, 2);
  ASSERT_EQ(second.GetWidth() * second.GetHeight(), secondAgain.GetWidth() * secondAgain.GetHeight());
  EXPECT_TRUE(std::equal(second.GetData(), second.GetData() + second.GetWidth() * second.GetHeight() * 3,
                         secondAgain.GetData()));
  EXPECT_FALSE(std::equal(first.GetData(), first.GetData() + first.GetWidth() * first.GetHeight() * 3,
                          second.GetData()));
  // Both columns of a middle page are used.
  const int u = g.lineHeight;
  EXPECT_GT(Ink(second, wxRect(g.area.x + g.area.width / 2 + 2, g.area.y + 2 * u, g.area.width / 2 - 4, 24 * u)), 0);
  // A page the job does not have: the header alone.
  const wxImage beyond = DrawPageImage(job, g, job.PageCount() + 1);
  EXPECT_GT(Ink(beyond, wxRect(g.area.x, g.area.y, g.area.width, 2 * u)), 0);
  EXPECT_EQ(Ink(beyond, wxRect(g.area.x, g.area.y + 2 * u, g.area.width / 2 - 2, g.area.height - 2 * u)), 0);
}

TEST(PrintText, TimeAndHands) {
  // The local time written field by field, the weekday in English.
  static const char* const kWeekdays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  for (std::time_t t : {kFixedTime, kFixedTime + 86400 * 3 + 3600 * 7 + 61}) {
    struct tm local {};
    localtime_r(&t, &local);
    char expected[64];
    std::snprintf(expected, sizeof expected, "%04d/%02d/%02d(%s) %02d:%02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, kWeekdays[local.tm_wday], local.tm_hour, local.tm_min,
                  local.tm_sec);
    EXPECT_EQ(PrintTimeText(t), expected);
  }

  struct HandCase {
    int teaiwari;
    int side;
    std::vector<std::pair<int, int>> counts;  // kind, count
    std::string text;
  };
  const HandCase cases[] = {
      {TEAI_HIRATE, 0, {}, "▲先手　"},
      {TEAI_HIRATE, 0, {{KOMA_FU, 1}}, "▲先手　歩"},
      {TEAI_HIRATE, 0, {{KOMA_FU, 18}, {KOMA_HI, 2}, {KOMA_KI, 10}}, "▲先手　飛二金十歩十八"},
      {TEAI_TSUME, 1, {{KOMA_KY, 4}, {KOMA_KE, 1}}, "△後手　桂香四"},
      {TEAI_HISHA, 0, {{KOMA_KA, 1}}, "▲下手　角"},
      {TEAI_HISHA, 1, {{KOMA_GI, 2}}, "△上手　銀二"},
      {TEAI_SONOTA, 1, {}, "△上手　"},
  };
  for (const HandCase& c : cases) {
    KifuPosition position;
    position.SetInitial(TEAI_HIRATE);
    position.teaiwari = c.teaiwari;
    for (const auto& [kind, count] : c.counts) position.counts[c.side][kind] = static_cast<int8_t>(count);
    EXPECT_EQ(PrintHandText(position, c.side), c.text) << c.teaiwari << " " << c.side;
  }
}

// --- the printout ---

struct PrinterPage {
  int ppi;
  wxSize page;
};

// Prepares a printout as the print path does and draws page `page` onto a
// memory bitmap `scale` times the printer's size (the preview's way).
wxImage PrintoutPage(KifuPrintout& printout, const PrinterPage& printer, double scale, int page) {
  wxBitmap bitmap(static_cast<int>(printer.page.x * scale), static_cast<int>(printer.page.y * scale), 24);
  wxMemoryDC dc(bitmap);
  dc.SetBackground(*wxWHITE_BRUSH);
  dc.Clear();
  printout.SetDC(&dc);
  printout.OnBeginPrinting();
  printout.OnPrintPage(page);
  printout.OnEndPrinting();
  printout.SetDC(nullptr);
  dc.SelectObject(wxNullBitmap);
  return bitmap.ConvertToImage();
}

void SetUpPrinter(KifuPrintout& printout, const PrinterPage& printer) {
  printout.SetPPIPrinter(printer.ppi, printer.ppi);
  printout.SetPageSizePixels(printer.page.x, printer.page.y);
  printout.SetPaperRectPixels(wxRect(0, 0, printer.page.x, printer.page.y));
}

wxPageSetupDialogData PageSetup(int marginMm) {
  wxPageSetupDialogData setup;
  setup.SetMarginTopLeft(wxPoint(marginMm, marginMm));
  setup.SetMarginBottomRight(wxPoint(marginMm, marginMm));
  return setup;
}

TEST(Printout, OneJobManyPages) {
  Tree tree;
  printtest::BuildComb(tree, 30);
  const PrinterPage a4{300, wxSize(2480, 3508)};
  KifuPrintout printout([&tree] { return &tree.record; }, PageSetup(15), "kifu");
  printout.SetClock([] { return kFixedTime; });
  SetUpPrinter(printout, a4);
  printout.OnPreparePrinting();
  const PrintGeometry& g = printout.Geometry();
  EXPECT_EQ(g.lineHeight, 42);
  EXPECT_EQ(g.area, wxRect(177, 177, 2480 - 354, 3508 - 354));
  EXPECT_EQ(g.lines, (3508 - 354 - 84) / 42);
  int minPage = 0, maxPage = 0, from = 0, to = 0;
  printout.GetPageInfo(&minPage, &maxPage, &from, &to);
  EXPECT_EQ(minPage, 1);
  EXPECT_EQ(maxPage, PrintPagination(tree.Root(), g.lines).PageCount());
  ASSERT_GE(maxPage, 2);
  EXPECT_TRUE(printout.HasPage(maxPage));
  EXPECT_FALSE(printout.HasPage(maxPage + 1));

  // The copy: the record may change after the job began.
  const KifuPrintJob* job = printout.Job();
  tree.Play(tree.Root(), 5958);
  const wxImage secondScaled = PrintoutPage(printout, a4, 0.25, 2);
  PrintoutPage(printout, a4, 0.25, 1);
  const wxImage secondAgain = PrintoutPage(printout, a4, 0.25, 2);
  EXPECT_EQ(printout.Preparations(), 1);
  EXPECT_EQ(printout.Job(), job);
  EXPECT_TRUE(std::equal(secondScaled.GetData(),
                         secondScaled.GetData() + secondScaled.GetWidth() * secondScaled.GetHeight() * 3,
                         secondAgain.GetData()));
  // Drawn at a quarter of the printer's size: the header and a diagram's
  // grid where the printer's pixels put them.
  EXPECT_GT(Ink(secondScaled, wxRect(177 / 4, 177 / 4, (2480 - 354) / 4, 42 / 4)), 0);
  EXPECT_GT(Ink(secondScaled, wxRect(177 / 4, (177 + 84) / 4, (2480 - 354) / 8, 24 * 42 / 4)), 50);
  EXPECT_EQ(Ink(secondScaled, wxRect(0, 0, 177 / 4 - 2, 3508 / 4)), 0);
}

TEST(Printout, LandscapeAndTooShortPages) {
  const PrintGeometry portrait =
      ComputePrintGeometry(300, 300, wxSize(2480, 3508), wxRect(), wxPoint(15, 15), wxPoint(15, 15));
  const PrintGeometry landscape =
      ComputePrintGeometry(300, 300, wxSize(3508, 2480), wxRect(), wxPoint(15, 15), wxPoint(15, 15));
  EXPECT_GT(landscape.area.width, portrait.area.width);
  EXPECT_LT(landscape.lines, portrait.lines);
  EXPECT_GE(landscape.lines, kMinPrintLines);
  // Margins stay on the printable page when the paper reaches past it.
  const PrintGeometry clipped =
      ComputePrintGeometry(300, 300, wxSize(2400, 3400), wxRect(-40, -50, 2480, 3508), wxPoint(0, 0), wxPoint(0, 0));
  EXPECT_EQ(clipped.area, wxRect(0, 0, 2400, 3400));

  // A page of fewer than 26 lines a column: no pages, the header alone.
  Tree tree;
  tree.Line(tree.Root(), {7776, 3334});
  const PrinterPage shortPage{300, wxSize(2480, 1300)};
  KifuPrintout printout([&tree] { return &tree.record; }, PageSetup(15), "kifu");
  SetUpPrinter(printout, shortPage);
  printout.OnPreparePrinting();
  EXPECT_LT(printout.Geometry().lines, kMinPrintLines);
  int minPage = 0, maxPage = -1, from = 0, to = 0;
  printout.GetPageInfo(&minPage, &maxPage, &from, &to);
  EXPECT_EQ(maxPage, 0);
  EXPECT_FALSE(printout.HasPage(1));
  const wxImage image = PrintoutPage(printout, shortPage, 0.5, 1);
  const int u = printout.Geometry().lineHeight;
  EXPECT_GT(Ink(image, wxRect(177 / 2, 177 / 2, 1000, u / 2)), 0);
  EXPECT_EQ(Ink(image, wxRect(177 / 2, (177 + 2 * u) / 2 + 1, (2480 - 354) / 4 - 2, (1300 - 354 - 2 * u) / 2 - 2)), 0);

  // A job whose refusal is asked for: it is refused as it is prepared, and
  // gives one page with nothing on it for the printing system.
  int refusals = 0;
  KifuPrintout refused([&tree] { return &tree.record; }, PageSetup(15), "kifu");
  refused.SetRefusal([&refusals] { ++refusals; });
  SetUpPrinter(refused, shortPage);
  refused.OnPreparePrinting();
  EXPECT_EQ(refusals, 1);
  EXPECT_TRUE(refused.Refused());
  refused.GetPageInfo(&minPage, &maxPage, &from, &to);
  EXPECT_EQ(maxPage, 1);
  EXPECT_FALSE(refused.HasPage(1));
  // A page that holds the record is not refused.
  KifuPrintout kept([&tree] { return &tree.record; }, PageSetup(15), "kifu");
  kept.SetRefusal([&refusals] { ++refusals; });
  SetUpPrinter(kept, PrinterPage{300, wxSize(2480, 3508)});
  kept.OnPreparePrinting();
  EXPECT_EQ(refusals, 1);
  EXPECT_FALSE(kept.Refused());
}

TEST(Printout, PrintedToAFileGivesItsPages) {
  Tree tree;
  printtest::BuildComb(tree, 24);
  char folder[] = "/tmp/kvs-print-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/record.ps";
  wxPrintData data;
  data.SetPaperId(wxPAPER_A4);
  data.SetPrintMode(wxPRINT_MODE_FILE);
  data.SetFilename(path);
  wxPrintDialogData dialogData(data);
  // All pages: the PostScript printer prints the dialog's range.
  dialogData.SetFromPage(1);
  dialogData.SetToPage(9999);
  wxPostScriptPrinter printer(&dialogData);
  KifuPrintout printout([&tree] { return &tree.record; }, PageSetup(15), "kifu");
  ASSERT_TRUE(printer.Print(nullptr, &printout, false));
  ASSERT_NE(printout.Job(), nullptr);
  const int pages = printout.Job()->PageCount();
  EXPECT_GE(pages, 2);
  EXPECT_EQ(pages, PrintPagination(tree.Root(), printout.Geometry().lines).PageCount());
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  int printed = 0;
  for (size_t at = text.str().find("%%Page:"); at != std::string::npos; at = text.str().find("%%Page:", at + 1)) {
    ++printed;
  }
  EXPECT_EQ(printed, pages);
  std::remove(path.c_str());
  rmdir(folder);
}

}  // namespace
}  // namespace kvs::ui
