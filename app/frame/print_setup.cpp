/*
 * Moves the paper and orientation between the settings store and a wxPrintData. Every paper id
 * passes through KnownPaper in both directions, so an id the paper database cannot find is neither
 * applied nor written.
 */
#include "app/frame/print_setup.h"

#include <wx/paper.h>

namespace {

constexpr char kSection[] = "Settings";
constexpr char kPaper[] = "PrintPaper";
constexpr char kOrientation[] = "PrintOrientation";

bool KnownPaper(int id) {
  return id > wxPAPER_NONE && wxThePrintPaperDatabase != nullptr &&
         wxThePrintPaperDatabase->FindPaperType(static_cast<wxPaperSize>(id)) != nullptr;
}

}  // namespace

void LoadPrintSetup(kvs::platform::SettingsStore& store, wxPrintData& data) {
  const int paper = store.GetProfileInt(kSection, kPaper, wxPAPER_NONE);
  if (KnownPaper(paper)) data.SetPaperId(static_cast<wxPaperSize>(paper));
  const int orientation = store.GetProfileInt(kSection, kOrientation, 0);
  if (orientation == wxPORTRAIT || orientation == wxLANDSCAPE) {
    data.SetOrientation(static_cast<wxPrintOrientation>(orientation));
  }
}

bool SavePrintSetup(kvs::platform::SettingsStore& store, const wxPrintData& data) {
  int paper = data.GetPaperId();
  if (paper == wxPAPER_NONE && wxThePrintPaperDatabase != nullptr) {
    const wxSize mm = data.GetPaperSize();
    // The print data gives millimetres and the database works in tenths of one, so 210 x 297 is
    // looked up as 2100 x 2970.
    paper = wxThePrintPaperDatabase->GetSize(wxSize(mm.x * 10, mm.y * 10));
  }
  bool ok = true;
  if (KnownPaper(paper)) {
    ok = store.WriteProfileInt(kSection, kPaper, paper);
  } else if (!store.GetProfileString(kSection, kPaper, "").empty()) {
    ok = store.DeleteValue(kSection, kPaper);
  }
  const int orientation = data.GetOrientation() == wxLANDSCAPE ? wxLANDSCAPE : wxPORTRAIT;
  // The write stands before `&& ok`, so the orientation is stored even when the paper step failed.
  ok = store.WriteProfileInt(kSection, kOrientation, orientation) && ok;
  return ok;
}
