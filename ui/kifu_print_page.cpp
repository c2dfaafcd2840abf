/*
 * Draws the pages of a paginated game record onto a device context, placing things by the line
 * height u and by fractions of the area's width. Paginate lays out the job's own copy of the
 * record; DrawPage then sets font and pen, writes the header and replays the page's items, handing
 * diagrams to PrintDiagram, which uses whatever font and pen the context holds. Text stays in
 * CP932 until Wx converts it for drawing.
 */
#include "ui/kifu_print_page.h"

#include <locale.h>
#include <time.h>

#include <wx/dc.h>
#include <wx/pen.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/charset.h"
#include "records/text_string.h"
#include "ui/picture_static.h"

namespace kvs::ui {

namespace {

// The print font: a Gothic face at 10 points for the printer.
constexpr char kPrintFace[] = "ＭＳ ゴシック";
constexpr double kPrintPoints = 10.0;

// Indexed by piece kind; a promoted kind is its plain kind plus 8, as 歩 at 1 and と at 9.
// PrintDiagram skips squares whose name is empty (0 and 13).
constexpr const char* kPieceNames[16] = {"",   "歩", "香", "桂", "銀", "金", "角", "飛",
                                         "玉", "と", "杏", "圭", "全", "",   "馬", "龍"};
constexpr const char* kFileLabels[9] = {"１", "２", "３", "４", "５", "６", "７", "８", "９"};
constexpr const char* kRankLabels[9] = {"一", "二", "三", "四", "五", "六", "七", "八", "九"};
constexpr const char* kKanjiDigits[10] = {"", "一", "二", "三", "四", "五", "六", "七", "八", "九"};

// The literals in this file pass through here too, so they must be CP932 like the record's text.
wxString Wx(const std::string& cp932) { return wxString::FromUTF8(platform::Cp932ToUtf8(cp932)); }

std::string Numbered(const char* format, int value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

enum class Align { kLeft, kCentre, kRight };

// One line of text centred vertically in the rectangle, clipped to it
// unless `clip` is off.
void DrawTextIn(wxDC& dc, const wxString& text, const wxRect& rect, Align align, bool clip) {
  wxCoord width = 0, height = 0;
  dc.GetTextExtent(text, &width, &height);
  int x = rect.x;
  // Text wider than the rectangle gets a negative offset, so unclipped it sticks out on both
  // sides.
  if (align == Align::kCentre) x += (rect.width - width) / 2;
  if (align == Align::kRight) x += rect.width - width;
  const int y = rect.y + (rect.height - height) / 2;
  if (clip) {
    wxDCClipper clipper(dc, rect);
    dc.DrawText(text, x, y);
  } else {
    dc.DrawText(text, x, y);
  }
}

// The text turned by 180 degrees and centred in the rectangle: it reads
// from the far side of the paper.
void DrawTurnedIn(wxDC& dc, const wxString& text, const wxRect& rect) {
  wxCoord width = 0, height = 0;
  dc.GetTextExtent(text, &width, &height);
  // The text turns about its top-left corner and then extends left and up from it, so the anchor
  // is the bottom-right corner of the centred box: a 10 by 10 text in a 20 by 20 cell is anchored
  // at (15, 15) and covers 5 to 15.
  dc.DrawRotatedText(text, rect.x + (rect.width + width) / 2, rect.y + (rect.height + height) / 2, 180.0);
}

wxRect Span(int left, int top, int right, int bottom) { return wxRect(left, top, right - left, bottom - top); }

// A pen one logical unit wide that stays at least one device pixel wide
// when the context scales down (the print preview).
wxPen LinePen(const wxDC& dc, wxPenStyle style) {
  double scaleX = 1.0, scaleY = 1.0;
  dc.GetUserScale(&scaleX, &scaleY);
  const double scale = std::min(scaleX, scaleY);
  // At a scale of 0.3 the width is ceil(3.33) = 4 units, or 1.2 device pixels. The test for a
  // positive scale also keeps the division from zero.
  const int width = scale > 0.0 && scale < 1.0 ? static_cast<int>(std::ceil(1.0 / scale)) : 1;
  return wxPen(*wxBLACK, width, style);
}

}  // namespace

std::string PrintTimeText(std::time_t now) {
  struct tm local {};
  localtime_r(&now, &local);
  char text[64] = "";
  // The weekday as the C library writes it before any locale is chosen.
  locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  // The buffer starts empty, so without a locale the result is an empty string.
  if (c_locale != static_cast<locale_t>(nullptr)) {
    strftime_l(text, sizeof text, "%Y/%m/%d(%a) %H:%M:%S", &local, c_locale);
    freelocale(c_locale);
  }
  return text;
}

std::string PrintHandText(const KifuPosition& position, int side) {
  const bool sides = position.teaiwari == TEAI_HIRATE || position.teaiwari == TEAI_TSUME;
  std::string text = side == 0 ? (sides ? "▲先手" : "▲下手") : (sides ? "△後手" : "△上手");
  text += "　";
  for (int kind = KOMA_HI; kind >= KOMA_FU; --kind) {
    const int count = position.GetHandCount(side, kind);
    if (count <= 0) continue;
    text += kPieceNames[kind];
    if (count > 1) {
      // One 十 for each ten, then the unit digit, which is empty for zero: 18 gives 十八 and 10 gives
      // 十.
      for (int tens = count / 10; tens > 0; --tens) text += "十";
      text += kKanjiDigits[count % 10];
    }
  }
  return text;
}

KifuPrintJob::KifuPrintJob(const KifuRecord& record) : record_(std::make_unique<KifuRecord>(record)) {}

// The pagination points into the tree of record_; record_ is declared before it and is therefore
// destroyed after it.
KifuPrintJob::~KifuPrintJob() = default;

void KifuPrintJob::Paginate(int lines) {
  // Dropping the old layout first leaves null, not a stale layout, when the lines are too few.
  pagination_.reset();
  if (lines >= kMinPrintLines) pagination_ = std::make_unique<PrintPagination>(record_->root, lines);
}

void KifuPrintJob::SelectPrintFont(wxDC& dc, int u) {
  // Made at 10 points, then sized so that a line of it is u units high on
  // this context, whatever its resolution and scale.
  const char* family = FittedFontFamily(kPrintFace);
  font_ = wxFont(wxFontInfo(kPrintPoints).FaceName(family != nullptr ? family : "IPAexGothic"));
  // Text height need not follow the point size exactly, so a second pass corrects the first. With
  // u = 15 and a measured height of 20, the first pass takes 10 points to 7.5.
  for (int pass = 0; pass < 2; ++pass) {
    dc.SetFont(font_);
    const int height = dc.GetCharHeight();
    if (height <= 0 || height == u) break;
    font_.SetFractionalPointSize(font_.GetFractionalPointSize() * u / height);
  }
  // The last pass may have resized font_ after it was selected, so it is selected again.
  dc.SetFont(font_);
}

void KifuPrintJob::DrawPage(wxDC& dc, const wxRect& area, int u, int page, std::time_t now) {
  if (u <= 0) return;
  const wxFont oldFont = dc.GetFont();
  const wxPen oldPen = dc.GetPen();
  SelectPrintFont(dc, u);
  // The pen width depends on the context's user scale, which the caller must have set by now.
  dc.SetPen(LinePen(dc, wxPENSTYLE_SOLID));
  dc.SetTextForeground(*wxBLACK);
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);

  const int W = area.width;
  const int H = area.height;
  const int left = area.x;
  const int top = area.y;
  auto at = [left, top](int x0, int y0, int x1, int y1) { return Span(left + x0, top + y0, left + x1, top + y1); };

  // Header: time, title and event, page number; the two players.
  DrawTextIn(dc, Wx(PrintTimeText(now)), at(0, 0, 3 * W / 10, u), Align::kLeft, true);
  std::string title = record_->title.GetText();
  if (!record_->event.IsEmpty()) {
    if (!title.empty()) title += "　　";
    title += "棋戦：";
    title += record_->event.GetText();
  }
  DrawTextIn(dc, Wx(title), at(3 * W / 10, 0, 9 * W / 10, u), Align::kLeft, true);
  char number[32];
  std::snprintf(number, sizeof number, "%d/%d", page, pagination_ != nullptr ? pagination_->PageCount() : 1);
  DrawTextIn(dc, Wx(number), at(9 * W / 10, 0, W, u), Align::kRight, true);
  DrawTextIn(dc, Wx(std::string("先手：") + record_->names[0].GetText()), at(0, u, 2 * W / 5, 2 * u), Align::kLeft,
             true);
  DrawTextIn(dc, Wx(std::string("後手：") + record_->names[1].GetText()), at(2 * W / 5, u, 4 * W / 5, 2 * u),
             Align::kLeft, true);

  const wxPen gridPen = dc.GetPen();
  dc.SetPen(LinePen(dc, wxPENSTYLE_SHORT_DASH));
  dc.DrawLine(left + W / 2, top + 2 * u, left + W / 2, top + H);
  dc.SetPen(gridPen);

  if (pagination_ != nullptr) {
    wxCoord labelWidth = 0, labelHeight = 0;
    // Measured with the print font already selected. Labels are right-aligned in this width, so
    // the move texts of a column start at the same x.
    dc.GetTextExtent(Wx("999手："), &labelWidth, &labelHeight);
    pagination_->ReplayPage(page, [&](const PrintStep& step) {
      const int x0 = step.column != 0 ? W / 2 : 0;
      const int y = 2 * u + step.line * u;
      const int value = PrintItemValue(step.item);
      switch (PrintItemKind(step.item)) {
        case PRINT_DIAGRAM:
          // Centres the 24u square in its half of the page: with W = 1200 and u = 20, 480 units in
          // 600 leave 60 on each side.
          PrintDiagram(dc, step.node, value, u, left + x0 + (W / 2 - kDiagramLines * u) / 2, top + y);
          break;
        case PRINT_FROMDIAGRAM:
          DrawTextIn(dc, Wx(Numbered("【図%d】より…", value)), at(x0 + u / 2, y, x0 + W / 2 - u / 2, y + u),
                     Align::kLeft, true);
          break;
        case PRINT_MOVE: {
          const int ply = step.node->next->ply;
          // Odd plies go in the left half of the column and even ones in the right half, so a move
          // and its reply can share a printed line.
          const bool firstPlayer = (ply & 1) != 0;
          const int labelLeft = firstPlayer ? x0 + u / 2 : x0 + W / 4;
          const int textRight = firstPlayer ? x0 + W / 4 : x0 + W / 2 - u / 2;
          // Four-digit move numbers reach into the margin before the label.
          DrawTextIn(dc, Wx(Numbered("%d手：", ply)), at(labelLeft, y, labelLeft + labelWidth, y + u), Align::kRight,
                     false);
          std::string text = step.node->GetText().GetText();
          if (step.suffix > 0) text += Numbered("【図%d】", step.suffix);
          DrawTextIn(dc, Wx(text), at(labelLeft + labelWidth, y, textRight, y + u), Align::kLeft, true);
          break;
        }
        // The other kinds draw nothing themselves: column changes and steps back show in the later
        // steps' column and node, and a diagram reference is written as the suffix of its move.
        default:
          break;
      }
    });
  }

  dc.SetPen(oldPen);
  dc.SetFont(oldFont);
}

void KifuPrintJob::PrintDiagram(wxDC& dc, const KifuMoveNode* node, int number, int u, int x, int y) {
  if (node == nullptr || node->next == nullptr) return;
  const KifuPosition& position = node->next->position;
  // Across the 24u: 2u for the upper hand, 18u of board, 2u of rank labels, 2u for the first
  // player's hand. Down: 2u of caption, 2u of file labels, then the board from 4u to 22u.
  const int d = 2 * u;
  const int bx = x + d;
  const int by = y + 4 * u;

  for (int k = 0; k <= 9; ++k) {
    dc.DrawLine(bx + k * d, by, bx + k * d, y + 22 * u);
    dc.DrawLine(bx, by + k * d, bx + 9 * d, by + k * d);
  }
  DrawTextIn(dc, Wx(Numbered("【図%d】", number)), wxRect(bx, y, 9 * d, 2 * u), Align::kCentre, true);
  for (int i = 0; i < 9; ++i) {
    // File 1 stands above the rightmost column, rank 1 beside the top row.
    DrawTextIn(dc, Wx(kFileLabels[i]), wxRect(bx + (8 - i) * d, y + 2 * u, d, 2 * u), Align::kCentre, false);
    DrawTextIn(dc, Wx(kRankLabels[i]), wxRect(bx + 9 * d, by + i * d, d, d), Align::kCentre, false);
  }

  for (int rank = 1; rank <= 9; ++rank) {
    for (int file = 1; file <= 9; ++file) {
      const KomaCode piece = position.GetSquare(file, rank);
      const char* name = kPieceNames[piece.GetKind()];
      if (*name == '\0') continue;
      // Files count from the right: file 7, rank 6 lies two cells from the left edge and five from
      // the top.
      const wxRect cell(bx + (9 - file) * d, by + (rank - 1) * d, d, d);
      if (piece.GetSide() == 0) {
        DrawTextIn(dc, Wx(name), cell, Align::kCentre, false);
      } else {
        DrawTurnedIn(dc, Wx(name), cell);
      }
    }
  }

  // The hands, one character to a cell: the first player's at the right,
  // ending at the board's bottom edge; the upper player's the same turned
  // round, at the left, ending at the board's top edge.
  for (int side = 0; side < 2; ++side) {
    const std::string text = PrintHandText(position, side);
    std::vector<std::string> characters;
    for (const char* p = text.c_str(); *p != '\0';) {
      // CP932 characters take one or two bytes; splitting one would leave halves that Wx cannot
      // convert.
      const int length = CharByteLength(p);
      characters.emplace_back(p, static_cast<size_t>(length));
      p += length;
    }
    const int n = static_cast<int>(characters.size());
    for (int j = 0; j < n; ++j) {
      const wxString character = Wx(characters[static_cast<size_t>(j)]);
      if (side == 0) {
        DrawTextIn(dc, character, wxRect(x + 11 * d, y + 22 * u - (n - j) * u, d, u), Align::kCentre, false);
      } else {
        // The order runs upwards, so it reads downwards from the far side: of five characters the
        // first is at y + 8u and the last at y + 4u.
        DrawTurnedIn(dc, character, wxRect(x, by + (n - 1 - j) * u, d, u));
      }
    }
  }
}

}  // namespace kvs::ui
