// Record printing from the file menu: the print dialog and the print
// preview, each over printouts of the document's record laid out on the
// printer set-up of the run.
#include <wx/print.h>
#include <wx/printdlg.h>

#include "app/command_ids.h"
#include "app/frame/kvs_app.h"
#include "app/frame/kvs_view.h"
#include "app/frame/main_frame.h"
#include "platform/charset.h"
#include "records/game_state.h"
#include "ui/kifu_printout.h"

namespace {

constexpr char kPreviewTitle[] = "棋譜印刷ﾌﾟﾚﾋﾞｭｰ";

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
  wxPrintDialogData dialogData(setup.GetPrintData());
  wxPrinter printer(&dialogData);
  kvs::ui::KifuPrintout printout(DocumentRecord(m_services.doc), setup, Wx(m_services.doc->Title()));
  const std::shared_ptr<bool> alive = m_alive;
  m_bPrinting = true;
  const bool printed = printer.Print(this, &printout, true);
  if (!*alive) return;
  m_bPrinting = false;
  // The printer and paper chosen in the dialog stay for the next job.
  auto* app = dynamic_cast<CKVSApp*>(wxApp::GetInstance());
  if (printed && app != nullptr && app->m_printSetup != nullptr) {
    app->m_printSetup->SetPrintData(printer.GetPrintDialogData().GetPrintData());
  }
}

void CKVSView::OnFilePrintPreview() {
  if (!PrintAllowed(cmd::ID_FILE_PRINT_PREVIEW)) return;
  const wxPageSetupDialogData setup = CurrentPrintSetup();
  wxPrintDialogData dialogData(setup.GetPrintData());
  const wxString title = Wx(m_services.doc->Title());
  // The second printout serves the preview's print button.
  auto* preview = new wxPrintPreview(new kvs::ui::KifuPrintout(DocumentRecord(m_services.doc), setup, title),
                                     new kvs::ui::KifuPrintout(DocumentRecord(m_services.doc), setup, title),
                                     &dialogData);
  if (!preview->IsOk()) {
    delete preview;
    return;
  }
  wxWindow* parent = m_frame != nullptr ? static_cast<wxWindow*>(m_frame) : static_cast<wxWindow*>(this);
  // Over the main frame, which stays disabled until the preview is closed.
  auto* frame = new wxPreviewFrame(preview, parent, Wx(kPreviewTitle), parent->GetPosition(), parent->GetSize());
  frame->Initialize();
  frame->Show();
  m_pPreviewFrame = frame;
}
