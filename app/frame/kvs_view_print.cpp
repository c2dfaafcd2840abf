// Record printing from the file menu: the print dialog and the print
// preview, each over printouts of the document's record laid out on the
// printer set-up of the run.
#include <dlfcn.h>
#include <wx/button.h>
#include <wx/paper.h>
#include <wx/print.h>
#include <wx/printdlg.h>
#ifdef __WXGTK__
#include <wx/gtk/print.h>
#endif

#include <functional>
#include <utility>

#include "app/command_ids.h"
#include "app/frame/kvs_app.h"
#include "app/frame/kvs_view.h"
#include "app/frame/main_frame.h"
#include "platform/charset.h"
#include "records/game_state.h"
#include "ui/kifu_printout.h"

namespace {

constexpr char kPreviewTitle[] = "棋譜印刷ﾌﾟﾚﾋﾞｭｰ";
constexpr char kTextPaperTooSmall[] = "用紙が小さすぎるため印刷できません。";

wxString Wx(const std::string& cp932) { return wxString::FromUTF8(kvs::platform::Cp932ToUtf8(cp932)); }

// Paper, orientation and margins as the printer set-up left them.
wxPageSetupDialogData CurrentPrintSetup() {
  auto* app = dynamic_cast<CKVSApp*>(wxApp::GetInstance());
  if (app != nullptr && app->m_printSetup != nullptr) return *app->m_printSetup;
  return wxPageSetupDialogData();
}

kvs::ui::KifuPrintout::RecordSource DocumentRecord(CKVSDoc* doc) {
  return [doc]() -> const KifuRecord* {
    return doc != nullptr && doc->m_pGame != nullptr ? doc->m_pGame->record : nullptr;
  };
}

// The paper of the set-up in millimetres as it lies (landscape: turned);
// 0 x 0 when the set-up names no paper the toolkit knows.
wxSize PaperMillimetres(const wxPrintData& data) {
  wxSize mm = data.GetPaperSize();
  if (data.GetPaperId() != wxPAPER_NONE && wxThePrintPaperDatabase != nullptr) {
    if (const wxPrintPaperType* paper = wxThePrintPaperDatabase->FindPaperType(data.GetPaperId())) {
      mm = paper->GetSizeMM();
    }
  }
  if (mm.x <= 0 || mm.y <= 0) return wxSize(0, 0);
  if (data.GetOrientation() == wxLANDSCAPE) std::swap(mm.x, mm.y);
  return mm;
}

// The printer's dots per inch for the print quality, as the toolkit's
// printer takes it: a named quality from 150 (draft) to 1200 (high), else
// the number itself.
int PrinterDpi(wxPrintQuality quality) {
  if (quality > 0) return quality;
  if (quality >= wxPRINT_QUALITY_DRAFT && quality <= wxPRINT_QUALITY_HIGH) return (1 << (quality + 4)) * 150;
  return 600;
}

// Whether the record is laid out on no page at all on the set-up's paper,
// which the printer gives whole: a page too short for one column. An
// unknown paper is left to the printer.
bool PaperTooSmall(const kvs::ui::KifuPrintout::RecordSource& source, const wxPageSetupDialogData& setup) {
  const wxSize mm = PaperMillimetres(setup.GetPrintData());
  if (mm.x <= 0 || mm.y <= 0) return false;
  const int dpi = PrinterDpi(setup.GetPrintData().GetQuality());
  const int width = static_cast<int>(mm.x * dpi / 25.4);
  const int height = static_cast<int>(mm.y * dpi / 25.4);
  kvs::ui::KifuPrintout trial(source, setup, wxString());
  trial.SetPPIPrinter(dpi, dpi);
  trial.SetPageSizePixels(width, height);
  trial.SetPaperRectPixels(wxRect(0, 0, width, height));
  trial.SetPageSizeMM(mm.x, mm.y);
  trial.OnPreparePrinting();
  return trial.Job() != nullptr && trial.Job()->PageCount() == 0;
}

// Tells the user when the record fits on no page of the set-up's paper;
// the job is not started then.
bool RefuseTooSmallPaper(CKVSDoc* doc, kvs::platform::MessageBoxService& boxes, const wxPageSetupDialogData& setup) {
  if (!PaperTooSmall(DocumentRecord(doc), setup)) return false;
  boxes.Show(kTextPaperTooSmall, kvs::platform::MB_OK | kvs::platform::MB_ICONEXCLAMATION);
  return true;
}

// Ends the toolkit's print job from inside its start, as the printing
// system's own cancel does: nothing is printed.
void CancelPrintJob(wxPrintDialogData& data) {
#ifdef __WXGTK__
  auto* native = dynamic_cast<wxGtkPrintNativeData*>(data.GetPrintData().GetNativeData());
  using Cancel = void (*)(GtkPrintOperation*);
  // Looked up in the toolkit's library, which the program runs with.
  static const auto cancel = reinterpret_cast<Cancel>(dlsym(RTLD_DEFAULT, "gtk_print_operation_cancel"));
  if (native != nullptr && native->GetPrintJob() != nullptr && cancel != nullptr) cancel(native->GetPrintJob());
#else
  (void)data;
#endif
}

// A job on a paper that holds no page of the record is ended, and the user
// told once the printing has returned.
std::function<void()> Refusal(wxPrintDialogData& data, kvs::platform::MessageBoxService& boxes) {
  return [&data, &boxes] {
    CancelPrintJob(data);
    boxes.Post(kTextPaperTooSmall, kvs::platform::MB_OK | kvs::platform::MB_ICONEXCLAMATION);
  };
}

}  // namespace

void CKVSView::RegisterPrintCommands(CMainFrame* frame) {
  using namespace cmd;
  frame->SetHandler(ID_FILE_PRINT, [this] { OnFilePrint(); });
  frame->SetHandler(ID_FILE_PRINT_PREVIEW, [this] { OnFilePrintPreview(); });
  frame->SetEnabler(ID_FILE_PRINT, [this] { return PrintAllowed(ID_FILE_PRINT); });
  frame->SetEnabler(ID_FILE_PRINT_PREVIEW, [this] { return PrintAllowed(ID_FILE_PRINT_PREVIEW); });
}

bool CKVSView::PrintAllowed(int id) const {
  // One print job at a time; the document's rule where it has one.
  if (m_bPrinting || m_pPreviewFrame != nullptr) return false;
  CKVSDoc* doc = m_services.doc;
  if (doc == nullptr || doc->m_pGame == nullptr || doc->m_pGame->record == nullptr) return false;
  const std::optional<CommandUi> ui = doc->UpdateCommand(id);
  return !ui || ui->enabled;
}

void CKVSView::OnFilePrint() {
  if (!PrintAllowed(cmd::ID_FILE_PRINT)) return;
  const wxPageSetupDialogData setup = CurrentPrintSetup();
  if (RefuseTooSmallPaper(m_services.doc, *m_services.boxes, setup)) return;
  wxPrintDialogData dialogData(setup.GetPrintData());
  wxPrinter printer(&dialogData);
  kvs::ui::KifuPrintout printout(DocumentRecord(m_services.doc), setup, Wx(m_services.doc->Title()));
  // A paper chosen in the printer's dialog is checked as the job begins.
  printout.SetRefusal(Refusal(printer.GetPrintDialogData(), *m_services.boxes));
  const std::shared_ptr<bool> alive = m_alive;
  m_bPrinting = true;
  const bool printed = printer.Print(this, &printout, true);
  if (!*alive) return;
  m_bPrinting = false;
  if (printout.Refused()) return;
  // The printer and paper chosen in the dialog stay for the next job.
  auto* app = dynamic_cast<CKVSApp*>(wxApp::GetInstance());
  if (printed && app != nullptr && app->m_printSetup != nullptr) {
    app->m_printSetup->SetPrintData(printer.GetPrintDialogData().GetPrintData());
  }
}

void CKVSView::OnFilePrintPreview() {
  if (!PrintAllowed(cmd::ID_FILE_PRINT_PREVIEW)) return;
  const wxPageSetupDialogData setup = CurrentPrintSetup();
  if (RefuseTooSmallPaper(m_services.doc, *m_services.boxes, setup)) return;
  wxPrintDialogData dialogData(setup.GetPrintData());
  const wxString title = Wx(m_services.doc->Title());
  // The second printout serves the preview's print button.
  auto* printing = new kvs::ui::KifuPrintout(DocumentRecord(m_services.doc), setup, title);
  auto* preview = new wxPrintPreview(new kvs::ui::KifuPrintout(DocumentRecord(m_services.doc), setup, title),
                                     printing, &dialogData);
  if (!preview->IsOk()) {
    delete preview;
    return;
  }
  printing->SetRefusal(Refusal(preview->GetPrintDialogData(), *m_services.boxes));
  wxWindow* parent = m_frame != nullptr ? static_cast<wxWindow*>(m_frame) : static_cast<wxWindow*>(this);
  // Over the main frame, which stays disabled until the preview is closed.
  auto* frame = new wxPreviewFrame(preview, parent, Wx(kPreviewTitle), parent->GetPosition(), parent->GetSize());
  frame->Initialize();
  // The program's own titles, whatever the locale gives the toolkit's.
  if (wxPreviewControlBar* bar = frame->GetControlBar()) {
    const std::pair<int, const char*> titles[] = {{wxID_PREVIEW_CLOSE, "閉じる(&C)"},
                                                  {wxID_PREVIEW_PRINT, "印刷(&P)..."}};
    for (const auto& [id, label] : titles) {
      if (auto* button = dynamic_cast<wxButton*>(bar->FindWindow(id))) button->SetLabel(Wx(label));
    }
    bar->Layout();
  }
  frame->Show();
  m_pPreviewFrame = frame;
}
