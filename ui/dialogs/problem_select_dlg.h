// The problem selection of the two dojos: a grid of numbered buttons laid
// over a picture. A solved problem's button is gone and shows its piece of
// the picture; a failed one carries a red cross.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <wx/dialog.h>

#include "platform/message_box.h"
#include "ui/dialogs/mouse_point.h"
#include "ui/dib_surface.h"
#include "ui/picture_static.h"

class wxButton;
class wxMouseCaptureLostEvent;
class wxMouseEvent;
class wxStaticText;

namespace kvs::ui {

// The grid control. Cell i lies at column i % m_nColumns and row
// i / m_nColumns; every cell is (width / m_nColumns) x (height / m_nRows).
class CProblemGrid : public PictureStatic {
 public:
  static constexpr int kMaxCells = 100;

  CProblemGrid(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size);

  int m_nColumns = 4, m_nRows = 4, m_nCount = 0;
  int m_nState[kMaxCells] = {};       // 0 not tried, 1 failed, 2 solved
  std::string m_strTitle[kMaxCells];  // CP932, may hold '\n'
  int m_nPictureNo = 0;
  int m_nPressedColumn = -1, m_nPressedRow = -1, m_bPressed = 0;
  int m_nChosenItem = -1, m_nHoverItem = -1, m_bAllowRetry = 0;
  std::unique_ptr<DibSurface> m_pPicture;
  std::string installFolder;                     // UTF-8, ends with '/'; pictures in bitmaps/bppNN/sqNN.bmp
  platform::MessageBoxService* boxes = nullptr;  // for the two messages

  // Points in client coordinates. A press draws its cell sunken; the
  // release raises it again and, inside the same cell, chooses it and ends
  // the parent dialog with 1.
  void OnPress(const wxPoint& p);
  void OnRelease(const wxPoint& p);
  // Marks the solved cell under the point on the screen only.
  void OnHover(const wxPoint& p);
  // The background picture for the screen depth; a message when missing.
  void LoadPicture();
  void DrawItem() override;

 private:
  struct CellSize {
    int width = 0, height = 0;
  };
  CellSize ClientCell() const;
  // The three frame colours as pixel values of the back buffer's depth.
  std::uint32_t FaceColour() const;
  std::uint32_t HighlightColour() const;
  // A one-pixel frame: top and left in `topLeft`, bottom and right in
  // `bottomRight`.
  void DrawFrame(DibSurface& surface, int x, int y, int w, int h, std::uint32_t topLeft,
                 std::uint32_t bottomRight) const;
  // The pressed cell's frame into the back buffer, sunken or raised.
  void DrawPressedFrame(bool sunken);
  bool SomeUntried() const;
  void Message(const char* text);
};

// Answers 1 when a cell was chosen (m_grid->m_nChosenItem), also for Enter
// with nothing chosen (the index stays -1), and 2 for the quit button,
// Escape and the close box. The caller fills the fields and the grid
// before DoModal and reads the states back afterwards.
class CProblemSelectDlg : public wxDialog {
 public:
  static constexpr int IDC_GRID = 1118, IDC_SCORE = 1137, IDC_RESET = 1116;

  CProblemSelectDlg(wxWindow* parent, platform::MessageBoxService& boxes, std::string installFolder);

  int DoModal();

  int m_nGridWidth = 360, m_nGridHeight = 360, m_nCount = 16;
  int m_bResetDone = 0, m_bShowReset = 1, m_bCaptured = 0;
  PointerFollower m_follower;
  CProblemGrid* m_grid;                      // made by the constructor; the caller fills it before DoModal
  std::string m_strScore, m_strResetScore;   // CP932

  // Clears every state after the user's yes; asks nothing when none is set.
  void OnReset();

 private:
  void OnInitDialog();
  void Finish(int result);
  // The event's position in the grid's client coordinates.
  wxPoint GridPoint(const wxMouseEvent& event) const;
  void OnLeftDown(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnMotion(wxMouseEvent& event);
  void OnCaptureLost(wxMouseCaptureLostEvent& event);
  void OnCharHook(wxKeyEvent& event);

  platform::MessageBoxService& m_boxes;
  wxStaticText* m_score = nullptr;
  wxStaticText* m_prompt = nullptr;
  wxButton* m_reset = nullptr;
  wxButton* m_quit = nullptr;
};

}  // namespace kvs::ui
