// Record printing as a person prints: the preview of a record with
// branches, page by page; the print dialog printing the same record to a
// PDF file of as many pages; and a paper too short for the record, refused
// with a message before any print job.
#include <algorithm>
#include <filesystem>
#include <iterator>
#include <optional>
#include <regex>
#include <string>

#include "kvshogi_session.h"

namespace kvs::desktop {
namespace {

namespace fs = std::filesystem;
using PrintScenario = DesktopTest;
using ::testing::AssertionFailure;
using ::testing::AssertionResult;
using ::testing::AssertionSuccess;

constexpr char kPreviewTitle[] = "棋譜印刷ﾌﾟﾚﾋﾞｭｰ";
constexpr char kPrintDialogTitle[] = "Print";  // the toolkit's own, in English under LANG=C.UTF-8
constexpr char kSettingsFile[] = ".config/kvshogi/settings.ini";

// The printer set-up an earlier run left (paper and orientation by the
// toolkit's numbers): A5 upright, where the branch record takes several
// pages, and the 3 5/8 x 6 1/2 inch envelope lying, 92 mm high, too short
// for one column of 26 lines of 10 points below the header.
constexpr char kPaperA5[] = "[@settings]\n@print@paper=14\n@print@orientation=1\n";
constexpr char kPaperTooShort[] = "[@settings]\n@print@paper=38\n@print@orientation=2\n";

fs::path Fixture(const char* name) {
  return fs::path(__FILE__).parent_path().parent_path() / "records" / "data" / name;
}

// The branch record from the command line, by a user who set up the paper
// before.
ProgramOptions OnPaper(const char* paper) {
  ProgramOptions options;
  options.args = {Fixture("branch.bkf").string()};
  options.files = {{kSettingsFile, std::string(kMeasuredSettings) + paper}};
  return options;
}

std::optional<WindowInfo> WaitForTitle(Desktop& d, const Program& p, const std::string& title) {
  return d.WaitForWindow([&](const WindowInfo& w) { return w.pid == p.pid() && w.title == title && w.mapped; });
}

// The window's picture, once two captures in a row agree and it shows more
// than a plain fill.
Image Steady(Desktop& d, const Rect& r) {
  Image last;
  Image now;
  d.WaitUntil([&] {
    now = d.Capture(r);
    const bool steady = now.DistinctColours(now.Bounds()) > 4 && !now.Differs(last, now.Bounds());
    last = now;
    return steady;
  });
  return now;
}

// --- the preview window ---------------------------------------------------------
// Its tool bar (the toolkit's preview frame): print, first, previous, the page
// number, "/ count", next, last, zoom, and Close at the right; below it the
// page on a grey canvas.

struct Preview {
  WindowInfo window;
  Rect page;  // the white sheet, in root coordinates
};

// The white sheet on the canvas: the rows and columns of the canvas (below
// the tool bar) that are mostly white.
std::optional<Rect> FindSheet(const Image& shot, const Rect& client) {
  const auto white = [](Rgb c) { return c.r > 245 && c.g > 245 && c.b > 245; };
  const int top_limit = client.y + 70;  // below the tool bar
  int top = -1, bottom = -1;
  for (int y = top_limit; y < client.bottom() - 30; ++y) {
    if (shot.Fraction({client.x, y, client.width, 1}, white) > 0.2) {
      if (top < 0) top = y;
      bottom = y + 1;
    }
  }
  if (top < 0) return std::nullopt;
  int left = -1, right = -1;
  for (int x = client.x; x < client.right(); ++x) {
    if (shot.Fraction({x, top, 1, bottom - top}, white) > 0.5) {
      if (left < 0) left = x;
      right = x + 1;
    }
  }
  if (left < 0) return std::nullopt;
  return Rect{left, top, right - left, bottom - top};
}

// The tool bar's buttons by their place from the window's left edge.
Point PreviewButton(const WindowInfo& w, int x) { return {w.client.x + x, w.client.y + 22}; }
constexpr int kPreviousX = 140;
constexpr int kNextX = 289;

// A tool-bar arrow is drawn grey (luma about 120) when enabled and faded
// (about 185) when not.
bool ButtonEnabled(Desktop& d, const WindowInfo& w, int x) {
  const Point at = PreviewButton(w, x);
  const Image icon = d.Capture({at.x - 8, at.y - 8, 16, 16});
  return icon.Fraction(icon.Bounds(), [](Rgb c) { return c.Luma() < 160; }) > 0.01;
}

// Rows of the sheet crossed by a dark line over a tenth of its width at
// least: the board lines of its diagrams.
int LongLines(const Image& shot, const Rect& sheet) {
  int lines = 0;
  bool in_line = false;
  for (int y = sheet.y; y < sheet.bottom(); ++y) {
    int run = 0, longest = 0;
    for (int x = sheet.x + 4; x < sheet.right() - 4; ++x) {
      run = shot.Pixel(x, y).Luma() < 140 ? run + 1 : 0;
      longest = std::max(longest, run);
    }
    const bool line = longest > sheet.width / 10;
    if (line && !in_line) ++lines;
    in_line = line;
  }
  return lines;
}

// The sheet shows a page of the record: a header of two lines at its top,
// and diagrams with their board lines (ten a diagram).
AssertionResult ShowsRecordPage(const Image& shot, const Rect& sheet) {
  const Rect header{sheet.x + 4, sheet.y + 2, sheet.width - 12, sheet.height / 30};
  if (shot.InkFraction(header, 140) < 0.01) return AssertionFailure() << "no header on the page " << sheet;
  const int lines = LongLines(shot, sheet);
  if (lines < 10) return AssertionFailure() << "no diagram on the page: " << lines << " board lines";
  if (shot.InkFraction(sheet.Inset(4), 140) < 0.02) return AssertionFailure() << "the page is nearly blank";
  return AssertionSuccess();
}

// File > print preview (by keys): the preview window with its first page
// drawn.
std::optional<Preview> OpenPreview(Session& s) {
  Desktop& d = s.desktop();
  s.MenuKeys('f', 'v');
  const std::optional<WindowInfo> w = WaitForTitle(d, s.program(), kPreviewTitle);
  if (!w) return std::nullopt;
  Preview p{*w, {}};
  std::optional<Rect> sheet;
  d.WaitUntil([&] {
    const Image shot = d.Capture();
    sheet = FindSheet(shot, w->client);
    return sheet && ShowsRecordPage(shot, *sheet);
  });
  if (!sheet) return std::nullopt;
  p.page = *sheet;
  return p;
}

// Leafs through the preview with its next-page button until the button is
// drawn disabled; each click shows a new page of the record. The pages seen.
int LeafThrough(Desktop& d, const Preview& p, AssertionResult& ok) {
  int pages = 1;
  Image before = Steady(d, p.page);
  while (ButtonEnabled(d, p.window, kNextX) && pages < 50) {
    d.Click(PreviewButton(p.window, kNextX));
    if (!d.WaitUntil([&] { return d.Capture(p.page).Differs(before, before.Bounds(), 40); })) {
      ok = AssertionFailure() << "page " << pages << ": the next-page button did not move on";
      return pages;
    }
    ++pages;
    before = Steady(d, p.page);
    const Image shot = d.Capture();
    if (AssertionResult shows = ShowsRecordPage(shot, p.page); !shows) {
      ok = AssertionFailure() << "page " << pages << ": " << shows.message();
      return pages;
    }
    d.Shot("page-" + std::to_string(pages));
  }
  return pages;
}

// A menu of the main window opens by its access key and closes again.
AssertionResult MainMenuWorks(Session& s) {
  Desktop& d = s.desktop();
  d.Activate(s.main());
  d.WaitUntil([&] { return d.ActiveWindow() == s.main().id; });
  d.Key("alt+v");
  if (!WaitForMenu(d, s.program().pid())) return AssertionFailure() << "Alt+V opened no menu";
  d.Key("Escape");
  if (!WaitNoMenu(d, s.program().pid())) return AssertionFailure() << "Escape left the menu open";
  return AssertionSuccess();
}

// Pages of a PDF file: its page objects (the PDF cairo writes keeps them
// out of object streams).
int PdfPages(const std::string& pdf) {
  static const std::regex page("/Type\\s*/Page(?![s\\w])");
  return static_cast<int>(std::distance(std::sregex_iterator(pdf.begin(), pdf.end(), page), std::sregex_iterator()));
}

// The program's windows that are neither the main window nor a pane.
std::optional<WindowInfo> WaitForNewBox(Session& s, WindowId not_this) {
  std::optional<WindowInfo> box;
  s.desktop().WaitUntil([&] {
    for (const WindowInfo& w : s.Boxes()) {
      if (w.id != not_this) box = w;
    }
    return box.has_value();
  });
  return box;
}

// The file ends as a complete PDF does.
std::optional<std::string> CompletePdf(const Program& p, const std::string& name) {
  const std::optional<std::string> pdf = p.ReadFile(name);
  if (!pdf || !pdf->starts_with("%PDF-") || pdf->find("%%EOF", pdf->size() > 64 ? pdf->size() - 64 : 0) == std::string::npos) {
    return std::nullopt;
  }
  return pdf;
}

// Ctrl+P, and in the toolkit's print dialog: the printer "Print to File"
// (the first in its list), the file named `name` in HOME through the file
// button, and Print. False with a picture's path when a step fails.
AssertionResult PrintToFile(Session& s, const std::string& name) {
  Desktop& d = s.desktop();
  d.Activate(s.main());
  d.WaitUntil([&] { return d.ActiveWindow() == s.main().id; });
  d.Key("ctrl+p");
  const std::optional<WindowInfo> dialog = WaitForTitle(d, s.program(), kPrintDialogTitle);
  if (!dialog) return AssertionFailure() << "Ctrl+P brought no print dialog " << d.Shot("no-print-dialog");
  Steady(d, dialog->client);
  d.Shot("print-dialog");
  // The first printer's row: selected, it shows the file button below the list.
  const Point row{dialog->client.x + 82, dialog->client.y + 86};
  d.Click(row);
  const auto selected = [](Rgb c) { return c.b > 180 && c.r < 120; };
  if (!d.WaitUntil([&] { return d.Capture({row.x, row.y - 4, 40, 8}).Fraction({0, 0, 40, 8}, selected) > 0.3; }, 10000)) {
    return AssertionFailure() << "the printer list's first row is not selected " << d.Shot("no-printer");
  }
  Steady(d, dialog->client);
  d.Shot("print-to-file");
  d.Click(dialog->client.x + 108, dialog->client.y + 295);
  const std::optional<WindowInfo> chooser = WaitForNewBox(s, dialog->id);
  if (!chooser) return AssertionFailure() << "the file button opened no file chooser " << d.Shot("no-chooser");
  Steady(d, chooser->client);
  d.Activate(*chooser);
  d.Key("ctrl+a");
  d.TypeText(name);
  Steady(d, chooser->client);
  d.Shot("file-chooser");
  d.Key("Return");
  if (!d.WaitForWindowGone(chooser->id)) return AssertionFailure() << "the file chooser stays " << d.Shot("chooser-stays");
  Steady(d, dialog->client);
  d.Shot("print-named");
  d.Activate(*dialog);
  d.Key("alt+p");
  if (!d.WaitForWindowGone(dialog->id)) return AssertionFailure() << "the print dialog stays " << d.Shot("dialog-stays");
  return AssertionSuccess();
}

// The record with its branches, previewed: the first page shows the
// header and diagrams, the next-page button leafs through the other pages
// to the last, and closing the preview gives the main window back.
TEST_F(PrintScenario, ThePreviewLeafsThroughTheRecordsPages) {
  Program& kvshogi = Launch(OnPaper(kPaperA5));
  Session s(desktop(), kvshogi);
  ASSERT_TRUE(s.Open());
  const std::optional<Preview> preview = OpenPreview(s);
  ASSERT_TRUE(preview) << "no preview page " << Shot("no-preview");
  Shot("page-1");
  EXPECT_FALSE(ButtonEnabled(desktop(), preview->window, kPreviousX)) << "the previous-page button on page 1";
  AssertionResult leafed = AssertionSuccess();
  const int pages = LeafThrough(desktop(), *preview, leafed);
  EXPECT_TRUE(leafed);
  EXPECT_GE(pages, 2) << "the branch record on A5";
  EXPECT_TRUE(ButtonEnabled(desktop(), preview->window, kPreviousX)) << "the previous-page button on the last page";

  desktop().ClickCloseButton(preview->window);
  ASSERT_TRUE(desktop().WaitForWindowGone(preview->window.id)) << "the preview stays";
  EXPECT_TRUE(s.WaitNoBoxes());
  EXPECT_TRUE(MainMenuWorks(s));
  Shot("closed");

  // Printed to a PDF file: as many pages as the preview had.
  ASSERT_TRUE(PrintToFile(s, "kifu.pdf"));
  std::optional<std::string> pdf;
  ASSERT_TRUE(desktop().WaitUntil([&] { return (pdf = CompletePdf(kvshogi, "kifu.pdf")).has_value(); }))
      << "no complete kifu.pdf in HOME " << Shot("no-pdf");
  EXPECT_EQ(PdfPages(*pdf), pages);
  EXPECT_TRUE(s.Boxes().empty()) << "a box after printing " << Shot("after-print");
  EXPECT_TRUE(MainMenuWorks(s));
}

// The paper left by the printer set-up is too short for the record: both
// the preview and Ctrl+P answer with a message box, and neither the preview
// nor the print dialog (nor the toolkit's assertion box) comes up.
TEST_F(PrintScenario, APaperTooShortIsRefusedWithAMessage) {
  Program& kvshogi = Launch(OnPaper(kPaperTooShort));
  Session s(desktop(), kvshogi);
  ASSERT_TRUE(s.Open());
  const struct {
    const char* keys;
    const char* name;
  } commands[] = {{"", "preview"}, {"ctrl+p", "print"}};
  for (const auto& c : commands) {
    SCOPED_TRACE(c.name);
    if (*c.keys == '\0') {
      s.MenuKeys('f', 'v');
    } else {
      desktop().Activate(s.main());
      desktop().WaitUntil([&] { return desktop().ActiveWindow() == s.main().id; });
      desktop().Key(c.keys);
    }
    const std::optional<WindowInfo> box = s.WaitForBox();
    ASSERT_TRUE(box) << "no message";
    EXPECT_EQ(box->title, kProgramTitle);
    EXPECT_EQ(box->type, "DIALOG");
    Steady(desktop(), box->client);
    Shot(std::string("refused-") + c.name);
    desktop().Activate(*box);
    desktop().Key("Return");
    ASSERT_TRUE(desktop().WaitForWindowGone(box->id)) << "Return left the message";
    EXPECT_TRUE(s.WaitNoBoxes()) << "a window after the message " << Shot(std::string("after-") + c.name);
    EXPECT_TRUE(kvshogi.Running());
    EXPECT_TRUE(MainMenuWorks(s));
  }
}

}  // namespace
}  // namespace kvs::desktop
