// The drawing half of the board view: a back buffer the size of the client
// area holding the board picture, labels, pieces, hands, name plates and
// clock panels. The window that derives from it decides when the buffer
// reaches the screen.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ticks.h"
#include "records/game_state.h"
#include "ui/design_config.h"
#include "ui/dib_surface.h"

class wxDC;

namespace kvs::ui {

struct ViewRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  friend bool operator==(const ViewRect&, const ViewRect&) = default;
};

// Where copies from the back buffer go: the window's device context, or a
// recording device in tests.
class ViewDevice {
 public:
  virtual ~ViewDevice() = default;
  // Copies the w x h area at (sx, sy) of the surface to (dx, dy).
  virtual void Blit(const DibSurface& src, int dx, int dy, int sx, int sy, int w, int h) = 0;
};

// A toolkit device context as a view device.
class DcViewDevice : public ViewDevice {
 public:
  explicit DcViewDevice(wxDC& dc) : m_dc(dc) {}
  void Blit(const DibSurface& src, int dx, int dy, int sx, int sy, int w, int h) override;

 private:
  wxDC& m_dc;
};

// Hand areas as view areas.
constexpr int VIEW_AREA_LOWERHAND = 10;
constexpr int VIEW_AREA_UPPERHAND = 11;

// The highest glide duration in milliseconds (the AnimationSpeed setting's
// upper bound).
constexpr int kMaxAnimationDuration = 600;

// Draws CP932 text fitted into a rectangle: a font of the rectangle's
// height, narrowed when the text would be wider. Nothing for an empty
// text or an empty rectangle.
void DrawFittedText(DibSurface& surface, const char* text, int length, const ViewRect& rect, bool bold,
                    unsigned format, std::uint32_t colour);

class CShogiViewBase {
 public:
  // The install folder ends with a slash; the design file belongs to the
  // application and outlives the view.
  CShogiViewBase(std::string installFolder, const DesignConfig& config);
  virtual ~CShogiViewBase();
  CShogiViewBase(const CShogiViewBase&) = delete;
  CShogiViewBase& operator=(const CShogiViewBase&) = delete;

  bool InitGraphics(int background, int pieceSet);
  void SetDesign(int width, int height);
  void SetPieceAndBoardType(int background, int pieceSet);
  void FlipBoard(int mode);
  // 81 codes rank by rank from rank 1, file 1 first within a rank; the
  // first player's nine hand counts, then the second player's.
  void SetPosition(const int* board, const int* hands);
  void SetNames(const char* first, const char* second);

  void DrawSquare(ViewDevice* dc, int column, int row, int highlight);
  void DrawHandSlot(ViewDevice* dc, int area, int kind, int highlight);
  void DrawHand(ViewDevice* dc, int area);
  void DrawBoardPieces(ViewDevice* dc);

  // Clock panels: which 0 the first player's, 1 the second's, 2 both;
  // clocks null or the two players' records.
  void DrawInfoPanels(int which, const ClockState* clocks);
  void PaintInfoPanel(ViewDevice& dc, int which);
  void DrawInfoPanel(int panel, int x, int y, int width, int height);
  void DrawClockDigits(int right, int y, int seconds);

  // Moves a piece between view areas, gliding on the device only. 1 when
  // something moved, 0 when there was nothing to move.
  int AnimateMove(ViewDevice& dc, int fromArea, int fromRow, int toArea, int toRow, int promote, int flags,
                  int duration);

  void OnDraw(ViewDevice& dc);
  bool OnEraseBkgnd() { return true; }
  bool OnQueryNewPalette();

  int GetLayoutPieceSize(int width, int height) const;
  // The client height at which the present layout's drawing, centred in
  // the window, shows whole: name plates, hands, clocks and the board; 0
  // before a layout is chosen.
  int WholeDrawingHeight() const;

  // Where the sleeps and the tick of the animation come from.
  void SetTickSource(platform::TickSource* ticks) { m_ticks = ticks; }

  // Asks the window to repaint its whole client area; the view overrides it.
  virtual void InvalidateClient() {}

  int m_bGraphicsReady = 0;
  std::unique_ptr<DibSurface> m_pBackBuffer;
  std::unique_ptr<DibSurface> m_pBoardBitmap;
  std::unique_ptr<DibSurface> m_pPieceSheet;
  std::unique_ptr<DibSurface> m_pAccessorySheet;
  std::uint32_t m_pieceKey = 0, m_accessoryKey = 0;
  std::int32_t m_nBackWidth = 0, m_nBackHeight = 0;
  std::int32_t m_nScreenBits = 0;
  std::int32_t m_originX = 0, m_originY = 0;
  std::int32_t m_nPieceSize = -1;
  std::int32_t m_nBackground = -1;
  std::int32_t m_nPieceSet = -1;
  bool m_bSenteBelow = true;
  const DesignLayout* m_pLayout = nullptr;
  std::int32_t m_squares[81] = {};
  std::int32_t m_hands[2][9] = {};
  std::string m_names[2];
  ClockState m_clocks[2] = {};
  std::unique_ptr<std::uint8_t[]> m_hDibSection;
  ViewRect m_handSlots[2][9] = {};
  ViewRect m_handPieceRects[2][9] = {};
  std::unique_ptr<Palette> m_pPalette;
  ColourTable m_colourTable{};

 protected:
  int LoadBitmapSet(int pieceSize, int background, int pieceSet);
  void SelectLayout();
  void LayoutHands();
  void ClearColorTable();
  void CreateBackBuffer(int width, int height);
  void DrawBackground();
  void DrawCoordinates();
  void DrawNamePlates();

 private:
  bool LoadPicture(DibSurface& surface, const char* kind, int pieceSize, int number) const;
  void ApplyHighlight(int x, int y, int w, int h, int highlight);
  void DrawText(const char* text, const ViewRect& rect, bool bold, std::uint32_t colour);
  void SlotCentre(int area, int kind, int* x, int* y) const;
  void ComposeScratch(int x, int y, int code);
  void Glide(ViewDevice& dc, int sx, int sy, int ex, int ey, int code, int steps, int duration);
  static bool UsableLayout(const DesignLayout& layout);

  std::string m_installFolder;
  const DesignConfig& m_config;
  platform::TickSource* m_ticks;
};

}  // namespace kvs::ui
