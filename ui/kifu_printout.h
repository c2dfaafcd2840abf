// The toolkit's side of record printing: a printout that owns one print job
// (the record's copy and its pagination, made once when the job is
// prepared) and draws its pages in any order and as often as the printer
// or the print preview asks, on the paper, orientation and margins of the
// page set-up it was given.
#pragma once

#include <ctime>
#include <functional>
#include <memory>

#include <wx/cmndata.h>
#include <wx/prntbase.h>

#include "records/kifu_record.h"
#include "ui/kifu_print_page.h"

namespace kvs::ui {

// The drawing rectangle, line height and lines per column of a page, all in
// printer pixels.
struct PrintGeometry {
  wxRect area;
  int lineHeight = 0;  // u: the print font's height on the printer
  int lines = 0;       // lines per column below the two header lines
};

// The page's geometry for a printer of ppiY dots per inch (vertically) and
// ppiX across: `page` is the printable page in printer pixels, `paper` the
// paper relative to it; the margins (millimetres) are kept inside the paper
// and the rectangle stays on the printable page.
PrintGeometry ComputePrintGeometry(int ppiX, int ppiY, const wxSize& page, const wxRect& paper,
                                   const wxPoint& marginTopLeft, const wxPoint& marginBottomRight);

class KifuPrintout : public wxPrintout {
 public:
  // Gives the record to print when a job is prepared (null: nothing).
  using RecordSource = std::function<const KifuRecord*()>;

  // `title` (UTF-8) names the job for the printing system.
  KifuPrintout(RecordSource source, const wxPageSetupDialogData& setup, const wxString& title);
  ~KifuPrintout() override;

  // A new job: the record copied and laid out for this printer's page.
  void OnPreparePrinting() override;
  // Pages 1 to the page count; no pages (maximum 0) when the page holds
  // fewer than 26 lines a column.
  void GetPageInfo(int* minPage, int* maxPage, int* pageFrom, int* pageTo) override;
  bool HasPage(int page) override;
  bool OnPrintPage(int page) override;

  // The time the page headers show; the clock by default.
  void SetClock(std::function<std::time_t()> clock) { clock_ = std::move(clock); }
  // Called when a job is prepared on a page that holds no page of the
  // record (the paper chosen in the printer's dialog), to end that job. The
  // printout then gives one page with nothing on it, as the toolkit needs
  // one, and Refused() tells of it.
  void SetRefusal(std::function<void()> refuse) { refuse_ = std::move(refuse); }
  bool Refused() const { return refused_; }
  // The job of the last preparation (null before one) and its geometry.
  const KifuPrintJob* Job() const { return job_.get(); }
  const PrintGeometry& Geometry() const { return geometry_; }
  // How many times a job was prepared.
  int Preparations() const { return preparations_; }

 private:
  RecordSource source_;
  wxPageSetupDialogData setup_;
  std::function<std::time_t()> clock_;
  std::unique_ptr<KifuPrintJob> job_;
  PrintGeometry geometry_;
  int preparations_ = 0;
  std::function<void()> refuse_;
  bool refused_ = false;
};

}  // namespace kvs::ui
