// A record print job: its own copy of the record, laid out once, and the
// drawing of any of its pages onto a device context (a printer, the print
// preview, a memory bitmap), in the context's logical units.
#pragma once

#include <ctime>
#include <memory>

#include <wx/font.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

#include "records/kifu_record.h"
#include "ui/kifu_print.h"

class wxDC;

namespace kvs::ui {

class KifuPrintJob {
 public:
  // Copies the record; the original is not touched afterwards.
  explicit KifuPrintJob(const KifuRecord& record);
  ~KifuPrintJob();
  KifuPrintJob(const KifuPrintJob&) = delete;
  KifuPrintJob& operator=(const KifuPrintJob&) = delete;

  // Lays the copy out for columns of `lines` lines; below kMinPrintLines
  // the job has no pagination and no pages.
  void Paginate(int lines);
  const PrintPagination* Pagination() const { return pagination_.get(); }
  int PageCount() const { return pagination_ != nullptr ? pagination_->PageCount() : 0; }
  KifuRecord& Record() { return *record_; }

  // Draws page `page` (1 the first) into `area`, with lines `u` high: the
  // two header lines, the divider and the page's items. `now` is the time
  // the header shows. A page the job does not have gets the header only.
  void DrawPage(wxDC& dc, const wxRect& area, int u, int page, std::time_t now);
  // The board diagram `number` of the position after `node`, 24u square,
  // its top-left corner at (x, y); the upper player's pieces and hand are
  // drawn turned by 180 degrees.
  void PrintDiagram(wxDC& dc, const KifuMoveNode* node, int number, int u, int x, int y);

 private:
  // Selects the print font with a line height of u on the context.
  void SelectPrintFont(wxDC& dc, int u);

  std::unique_ptr<KifuRecord> record_;
  std::unique_ptr<PrintPagination> pagination_;
  wxFont font_;
};

// The header's time text, "%Y/%m/%d(%a) %H:%M:%S" in local time with the
// weekday in English, as the C library's default locale writes it.
std::string PrintTimeText(std::time_t now);
// A hand as printed: the side's label, a full-width space, then each kind
// held from rook down to pawn with its count in kanji when above one (CP932).
std::string PrintHandText(const KifuPosition& position, int side);

}  // namespace kvs::ui
