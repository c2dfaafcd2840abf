/*
 * Connects record print jobs to the wxWidgets printing framework. Preparation copies the record,
 * derives the page geometry from the printer's resolution, paper and margins, and paginates with
 * the resulting line count. The page queries and OnPrintPage rely on that job and geometry, so
 * they have nothing to offer before it.
 */
#include "ui/kifu_printout.h"

#include <wx/dc.h>

#include <cmath>
#include <utility>

namespace kvs::ui {

namespace {

// For example, 10 mm at 600 ppi is 236.2, rounded to 236 pixels.
int MillimetresToPixels(int mm, int ppi) { return static_cast<int>(std::lround(mm * ppi / 25.4)); }

}  // namespace

PrintGeometry ComputePrintGeometry(int ppiX, int ppiY, const wxSize& page, const wxRect& paper,
                                   const wxPoint& marginTopLeft, const wxPoint& marginBottomRight) {
  PrintGeometry geometry;
  // The default geometry has 0 lines, which leads to a job without pages.
  if (ppiX <= 0 || ppiY <= 0 || page.x <= 0 || page.y <= 0) return geometry;
  const wxRect printable(0, 0, page.x, page.y);
  const wxRect sheet = paper.IsEmpty() ? printable : paper;
  // Margins count from the paper's edge, which can lie outside the printable page: with sheet.x =
  // -100 and a margin of 236 pixels, left is 136.
  const int left = sheet.x + MillimetresToPixels(marginTopLeft.x, ppiX);
  const int top = sheet.y + MillimetresToPixels(marginTopLeft.y, ppiY);
  const int right = sheet.x + sheet.width - MillimetresToPixels(marginBottomRight.x, ppiX);
  const int bottom = sheet.y + sheet.height - MillimetresToPixels(marginBottomRight.y, ppiY);
  if (right <= left || bottom <= top) return geometry;
  geometry.area = wxRect(left, top, right - left, bottom - top).Intersect(printable);
  // The font's height at 10 points on this printer.
  geometry.lineHeight = static_cast<int>(std::lround(10.0 * ppiY / 72.0));
  const int u = geometry.lineHeight;
  // Two lines go to the header and a partial line is dropped: at 600 ppi u is 83, and a height of
  // 6600 gives 6434 / 83 = 77 lines.
  geometry.lines = u > 0 && geometry.area.height > 2 * u ? (geometry.area.height - 2 * u) / u : 0;
  return geometry;
}

KifuPrintout::KifuPrintout(RecordSource source, const wxPageSetupDialogData& setup, const wxString& title)
    : wxPrintout(title), source_(std::move(source)), setup_(setup), clock_([] { return std::time(nullptr); }) {}

KifuPrintout::~KifuPrintout() = default;

void KifuPrintout::OnPreparePrinting() {
  // Cleared before the source is asked, so a null record leaves no earlier job to print.
  job_.reset();
  geometry_ = PrintGeometry();
  ++preparations_;
  const KifuRecord* record = source_ ? source_() : nullptr;
  if (record == nullptr) return;
  job_ = std::make_unique<KifuPrintJob>(*record);
  int ppiX = 0, ppiY = 0, pageWidth = 0, pageHeight = 0;
  GetPPIPrinter(&ppiX, &ppiY);
  GetPageSizePixels(&pageWidth, &pageHeight);
  geometry_ = ComputePrintGeometry(ppiX, ppiY, wxSize(pageWidth, pageHeight), GetPaperRectPixels(),
                                   setup_.GetMarginTopLeft(), setup_.GetMarginBottomRight());
  job_->Paginate(geometry_.lines);
  if (refuse_ && job_->PageCount() == 0) {
    // Set before the callback, so that Refused() and GetPageInfo already answer accordingly while
    // it runs.
    refused_ = true;
    refuse_();
  }
}

void KifuPrintout::GetPageInfo(int* minPage, int* maxPage, int* pageFrom, int* pageTo) {
  const int count = refused_ ? 1 : job_ != nullptr ? job_->PageCount() : 0;
  *minPage = 1;
  *maxPage = count;
  *pageFrom = 1;
  *pageTo = count;
}

bool KifuPrintout::HasPage(int page) { return job_ != nullptr && page >= 1 && page <= job_->PageCount(); }

bool KifuPrintout::OnPrintPage(int page) {
  wxDC* dc = GetDC();
  if (dc == nullptr || job_ == nullptr) return false;
  int pageWidth = 0, pageHeight = 0;
  GetPageSizePixels(&pageWidth, &pageHeight);
  if (pageWidth <= 0 || pageHeight <= 0) return false;
  // One logical unit is one printer pixel, also when the preview draws the
  // page smaller.
  wxCoord width = 0, height = 0;
  dc->GetSize(&width, &height);
  // Set before DrawPage, which sizes its font and pens by this scale. A preview 500 pixels wide of
  // a 5000 pixel page gets 0.1.
  dc->SetUserScale(static_cast<double>(width) / pageWidth, static_cast<double>(height) / pageHeight);
  dc->SetDeviceOrigin(0, 0);
  dc->SetLogicalOrigin(0, 0);
  job_->DrawPage(*dc, geometry_.area, geometry_.lineHeight, page, clock_());
  return true;
}

}  // namespace kvs::ui
