/*
 * Composes the board view in an off-screen buffer and copies parts of it, or the whole, to a
 * device on request. InitGraphics loads the pictures and picks a layout, SetDesign fits both to
 * the client size, and DrawBackground centres the board picture and sets the origin that squares,
 * hands, plates and panels are placed from. A square, slot or plate is redrawn by first restoring
 * its patch of the board picture. Squares, hands, names and clocks are stored as seen on the
 * screen, not by player, so turning the board rewrites them. SetPosition and SetNames store their
 * data even before graphics are ready.
 */
#include "ui/shogi_view_base.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/gui/screen.h"
#include "ui/picture_static.h"

namespace kvs::ui {

namespace {

// Thickness in pixels of the picture's border band that DrawBackground repeats to fill a client
// area larger than the picture.
constexpr int kEdgeStrip = 32;

// Depth folders tried for the board picture and the piece sheet.
const char* const* DepthFolders(int bits) {
  // The lists end with a null pointer, which stops the loop in LoadPicture. The screen's own depth
  // comes first and bpp08 last, as the final fallback; a depth without a case below gets the bpp08
  // list alone.
  static const char* const k8[] = {"bpp08", nullptr};
  static const char* const k16[] = {"bpp16", "bpp24", "bpp32", "bpp08", nullptr};
  static const char* const k24[] = {"bpp24", "bpp32", "bpp16", "bpp08", nullptr};
  static const char* const k32[] = {"bpp32", "bpp24", "bpp16", "bpp08", nullptr};
  switch (bits) {
    case 16: return k16;
    case 24: return k24;
    case 32: return k32;
    default: return k8;
  }
}

// First stored pixel: the bottom-left one.
std::uint32_t KeyOf(const DibSurface& sheet) { return sheet.Pixel(0, sheet.Height() - 1); }

// The sheet's column 8 holds the kings as seen with sente below, column 13
// as seen with gote below. The view keeps the pair for its orientation in
// column 8, where the piece codes find them, so each king keeps its face.
void SwapKingColumns(DibSurface& sheet) {
  // The sheet is two rows of 16 square cells, so half its height is the cell size. A height of 64
  // gives 32 and asks for a width of 512; a sheet of another shape is left as it is. With 3 bytes
  // per pixel, column 8 then starts at byte 768 of a row and column 13 at byte 1248. A second call
  // undoes the first, which FlipBoard relies on.
  const int a = sheet.Height() / 2, bytes = sheet.BitsPerPixel() / 8;
  if (a <= 0 || sheet.Width() != 16 * a) return;
  for (int y = 0; y < sheet.Height(); ++y) {
    std::uint8_t* row = sheet.RowPtr(y);
    std::swap_ranges(row + 8 * a * bytes, row + 9 * a * bytes, row + 13 * a * bytes);
  }
}

const char* const kRankLabels[9] = {"一", "二", "三", "四", "五", "六", "七", "八", "九"};
const char* const kFileLabels[9] = {"１", "２", "３", "４", "５", "６", "７", "８", "９"};
const char kLabelFace[] = "ＭＳゴシック";

}  // namespace

void DcViewDevice::Blit(const DibSurface& src, int dx, int dy, int sx, int sy, int w, int h) {
  src.DrawPart(m_dc, dx, dy, sx, sy, w, h);
}

// Works in two passes: DT_CALCRECT measures the text at the full box height, then the box is
// lowered in proportion if the text is too wide. For a 100 x 20 rectangle and text measured 125
// wide, the height becomes 20 * 100 / 125 = 16, and DT_VCENTER moves the top down by 2.
void DrawFittedText(DibSurface& surface, const char* text, int length, const ViewRect& rect, bool bold,
                    unsigned format, std::uint32_t colour) {
  if (text == nullptr || length <= 0 || rect.Width() <= 0 || rect.Height() <= 0) return;
  const std::string line(text, static_cast<std::size_t>(length));
  // The measuring pass changes its rectangle, so it gets one of its own and the drawing box starts
  // again from the caller's values.
  TextRect measure{rect.left, rect.top, rect.right, rect.bottom};
  if (!DrawTextFitted(surface, &measure, bold, line.c_str(), kLabelFace, false, format | DT_CALCRECT, 1)) return;
  TextRect box{rect.left, rect.top, rect.right, rect.bottom};
  const int textWidth = measure.right - measure.left;
  if (textWidth > rect.Width()) {
    // A lower font: the same box, the text centred in it as the format asks.
    const int height = static_cast<int>(static_cast<long long>(rect.Height()) * rect.Width() / textWidth);
    // Text so wide that the scaled height rounds down to zero is not drawn.
    if (height <= 0) return;
    if ((format & DT_VCENTER) != 0) box.top = rect.top + (rect.Height() - height) / 2;
    else if ((format & DT_BOTTOM) != 0) box.top = rect.bottom - height;
    box.bottom = box.top + height;
  }
  DrawTextFitted(surface, &box, bold, line.c_str(), kLabelFace, false, format, 1, colour);
}

// The configuration is held by reference, and m_pLayout later points into it. The tick source
// starts as the system's and can be replaced before an animation.
CShogiViewBase::CShogiViewBase(std::string installFolder, const DesignConfig& config)
    : m_installFolder(std::move(installFolder)), m_config(config), m_ticks(&platform::SystemTicks()) {}

CShogiViewBase::~CShogiViewBase() = default;

bool CShogiViewBase::UsableLayout(const DesignLayout& l) {
  // These are sizes and divisors everywhere the view and its input use them.
  for (int i : {kPieceSize, kSquareWidth, kSquareHeight, kCountMarkWidth, kLargeDigitWidth, kSmallDigitWidth,
                kAccessoryRow})
    if (l[i] <= 0) return false;
  return l[kPieceSize] <= 1024;
}

void CShogiViewBase::ClearColorTable() {
  for (RgbQuad& entry : m_colourTable) entry = RgbQuad{};
}

// Returns false for a screen under 8 bits, for 8 bits without a palette device or more bits with
// one, for a background index past the list, for a picture that fails to load and when no layout
// is usable. m_bGraphicsReady is set last, so until then SetDesign and OnDraw do nothing and the
// setters merely store.
bool CShogiViewBase::InitGraphics(int background, int pieceSet) {
  const platform::gui::ScreenInfo screen = platform::gui::GetScreenInfo();
  m_nScreenBits = screen.bitsPerPixel;
  // Fewer than 8 bits per pixel: no bitmaps for such screens.
  if (m_nScreenBits < 8) return false;
  if (m_nScreenBits == 8 && !screen.paletteDevice) return false;
  if (m_nScreenBits > 8 && screen.paletteDevice) return false;
  if (screen.paletteDevice) ClearColorTable();
  const int b = m_config.BackgroundIndex(background);
  if (b >= static_cast<int>(m_config.backgrounds.size())) return false;
  // Size 32 is a starting value; SetDesign later replaces it with the size that suits the client
  // area.
  if (!LoadBitmapSet(32, b, pieceSet)) return false;
  if (m_pLayout == nullptr) return false;
  if (screen.paletteDevice) {
    m_pPalette = std::make_unique<Palette>();
    // Must follow LoadBitmapSet, which merges the pictures' colours into the table the palette is
    // made from.
    CreateIdentityPalette(*m_pPalette, m_colourTable);
  }
  // A small placeholder buffer, replaced when SetDesign learns the client size.
  CreateBackBuffer(16, 16);
  LayoutHands();
  m_bGraphicsReady = 1;
  return true;
}

// Tries the folders in DepthFolders order and keeps the first picture that loads. On a 24-bit
// screen, kind "km", size 32 and number 1 give bitmaps/bpp24/km3201.bmp, then the same name under
// bpp32, bpp16 and bpp08.
bool CShogiViewBase::LoadPicture(DibSurface& surface, const char* kind, int pieceSize, int number) const {
  for (const char* const* folder = DepthFolders(m_nScreenBits); *folder != nullptr; ++folder) {
    char name[64];
    std::snprintf(name, sizeof name, "bitmaps/%s/%s%02d%02d.bmp", *folder, kind, pieceSize, number);
    if (surface.Load(m_installFolder + name)) return true;
  }
  return false;
}

// Reloads just the pictures whose size or number changed and returns 1 at once when nothing did; 0
// means a picture could not be loaded. The blocks below compare against m_nPieceSize, so that
// member must not be updated until they have all run.
int CShogiViewBase::LoadBitmapSet(int pieceSize, int background, int pieceSet) {
  if (pieceSize == m_nPieceSize && background == m_nBackground && pieceSet == m_nPieceSet) return 1;
  const int depth = m_nScreenBits > 8 ? m_nScreenBits : 8;
  if (pieceSize != m_nPieceSize || background != m_nBackground) {
    m_pBoardBitmap = std::make_unique<DibSurface>(depth);
    if (!LoadPicture(*m_pBoardBitmap, "bg", pieceSize, background)) return 0;
    m_nBackground = background;
  }
  if (pieceSize != m_nPieceSize || pieceSet != m_nPieceSet) {
    m_pPieceSheet = std::make_unique<DibSurface>(depth);
    if (!LoadPicture(*m_pPieceSheet, "km", pieceSize, pieceSet)) return 0;
    // A freshly loaded sheet has its kings arranged for sente below, so the swap has to be
    // repeated after a reload while the board is turned.
    if (!m_bSenteBelow) SwapKingColumns(*m_pPieceSheet);
    m_nPieceSet = pieceSet;
  }
  // The accessory sheet depends on the piece size alone and comes from one file for all screen
  // depths.
  if (pieceSize != m_nPieceSize || !m_pAccessorySheet) {
    m_pAccessorySheet = std::make_unique<DibSurface>(depth);
    char name[64];
    std::snprintf(name, sizeof name, "bitmaps/acc%02d.bmp", pieceSize);
    if (!m_pAccessorySheet->Load(m_installFolder + name)) return 0;
  }
  if (depth == 8) {
    // On 8-bit screens the three pictures share table entries 11 to 245, handed out in turn. If
    // the pieces take 40 and the board 100, the board starts at 51 with 195 entries left and the
    // accessories at 151 with 95. Pieces go first, so they have the widest choice.
    for (int i = 11; i <= 245; ++i) m_colourTable[static_cast<std::size_t>(i)].reserved = 1;
    const int p = m_pPieceSheet->MergePalette(m_colourTable, 11, 235, 0);
    const int b = m_pBoardBitmap->MergePalette(m_colourTable, 11 + p, 235 - p, 0);
    m_pAccessorySheet->MergePalette(m_colourTable, 11 + p + b, 235 - p - b, 0);
    // The second round offers no new entries and runs after the table has received the colours of
    // all three pictures.
    m_pPieceSheet->MergePalette(m_colourTable, 0, 0, 0);
    m_pBoardBitmap->MergePalette(m_colourTable, 0, 0, 0);
    m_pAccessorySheet->MergePalette(m_colourTable, 0, 0, 0);
  }
  // The keys are read after the palette merges, so they match the pixels as they now stand.
  // SwapKingColumns leaves the key pixel alone, since it lies in column 0.
  m_pieceKey = KeyOf(*m_pPieceSheet);
  m_accessoryKey = KeyOf(*m_pAccessorySheet);
  m_nPieceSize = pieceSize;
  // SelectLayout reads both m_nPieceSize and m_nBackground, so it comes after they are set.
  SelectLayout();
  return 1;
}

// Looks for a usable layout of exactly the loaded piece size, else settles for the last usable
// one. With none, m_pLayout stays null and the drawing methods that need a layout return early.
void CShogiViewBase::SelectLayout() {
  m_pLayout = nullptr;
  if (m_nBackground < 0 || m_nBackground >= static_cast<int>(m_config.backgrounds.size())) return;
  for (const DesignLayout& l : m_config.backgrounds[static_cast<std::size_t>(m_nBackground)].layouts) {
    if (!UsableLayout(l)) continue;
    if (l[kPieceSize] == m_nPieceSize) {
      // Points into the configuration's own list, so that list must not be changed while the view
      // uses it.
      m_pLayout = &l;
      break;
    }
    m_pLayout = &l;  // the last usable one unless one matches
  }
  LayoutHands();
}

// Takes the configuration's choice for the window if it is usable. Otherwise the backward scan
// returns the first layout that fits, which is the largest only while the list runs from small to
// large.
int CShogiViewBase::GetLayoutPieceSize(int width, int height) const {
  const int b = m_config.BackgroundIndex(m_nBackground);
  if (b >= static_cast<int>(m_config.backgrounds.size())) return m_nPieceSize;
  const auto& layouts = m_config.backgrounds[static_cast<std::size_t>(b)].layouts;
  const int i = m_config.FindLayout(b, width, height);
  if (i >= 0 && i < static_cast<int>(layouts.size()) && UsableLayout(layouts[static_cast<std::size_t>(i)]))
    return layouts[static_cast<std::size_t>(i)][kPieceSize];
  // An unusable pick: the largest usable layout that fits, else the current size.
  for (int j = static_cast<int>(layouts.size()) - 1; j >= 0; --j) {
    const DesignLayout& l = layouts[static_cast<std::size_t>(j)];
    if (UsableLayout(l) && l[kMinWidth] <= width && l[kMinHeight] <= height) return l[kPieceSize];
  }
  return m_nPieceSize;
}

int CShogiViewBase::WholeDrawingHeight() const {
  if (m_pLayout == nullptr || !m_pBoardBitmap) return 0;
  const DesignLayout& L = *m_pLayout;
  const int top = std::min({L[kUpperNameY], L[kLowerNameY], L[kUpperHandY], L[kLowerHandY], L[kUpperClockY],
                            L[kLowerClockY], L[kBoardY]});
  const int bottom = std::max({L[kUpperNameY] + L[kNameHeight], L[kLowerNameY] + L[kNameHeight],
                               L[kUpperHandY] + L[kHandHeight], L[kLowerHandY] + L[kHandHeight],
                               L[kUpperClockY] + L[kClockHeight], L[kLowerClockY] + L[kClockHeight],
                               L[kBoardY] + 9 * L[kSquareHeight]});
  // The board picture of height H is centred: its top at (client - H) / 2.
  // A few pixels of the surround stay around the drawing.
  constexpr int kMargin = 4;
  const int H = m_pBoardBitmap->Height();
  // With client height h, the bottom fits when (h - H) / 2 + bottom + 4 <= h and the top when (h -
  // H) / 2 + top - 4 >= 0; the larger bound satisfies both. For H = 400, top = 10 and bottom = 395
  // the bounds are 398 and 388, so the result is 398.
  return std::max(2 * (bottom + kMargin) - H, H - 2 * (top - kMargin));
}

// Turns the layout's hand positions into buffer coordinates. The result depends on the origin, the
// layout and the piece size, so it must be run again after one of them changes. Slot 0 is the
// whole hand area, slots 1 to 7 hold the kinds, and slot 8 is an empty rectangle.
void CShogiViewBase::LayoutHands() {
  if (m_pLayout == nullptr) return;
  const DesignLayout& L = *m_pLayout;
  const int a = L[kPieceSize];
  for (int area = 0; area < 2; ++area) {
    const int x = m_originX + (area == 0 ? L[kLowerHandX] : L[kUpperHandX]);
    const int y = m_originY + (area == 0 ? L[kLowerHandY] : L[kUpperHandY]);
    ViewRect* slots = m_handSlots[area];
    slots[0] = {x, y, x + L[kHandWidth], y + L[kHandHeight]};
    slots[8] = {x, y, x, y};
    // Kind 1 has a row to itself, three and a half pieces wide: the bottom row of the lower area,
    // the top row of the upper one.
    const int top1 = area == 0 ? y + 7 * a / 2 : y + a / 2;
    slots[1] = {x + a / 4, top1, x + a / 4 + 7 * a / 2, top1 + a};
    // Left and top offsets of kinds 2..7 in the lower area; the upper area
    // is the same turned by 180 degrees.
    static const int kLower[8][2] = {{0, 0}, {0, 0}, {8, 10}, {1, 10}, {8, 6}, {1, 6}, {8, 2}, {1, 2}};
    static const int kUpper[8][2] = {{0, 0}, {0, 0}, {1, 6}, {8, 6}, {1, 10}, {8, 10}, {1, 14}, {8, 14}};
    for (int kind = 2; kind <= 7; ++kind) {
      const int* o = area == 0 ? kLower[kind] : kUpper[kind];
      // Offsets are in quarters of a piece, multiplied before dividing to lose less in rounding.
      // With a = 32, kind 2 in the lower area has offsets 8 and 10, so its slot starts 64 right
      // and 80 down and is 56 wide.
      const int left = x + o[0] * a / 4, top = y + o[1] * a / 4;
      slots[kind] = {left, top, left + 7 * a / 4, top + a};
    }
    // Until DrawHandSlot records where the pieces really are, the whole slot stands for them.
    for (int kind = 0; kind < 9; ++kind) m_handPieceRects[area][kind] = slots[kind];
  }
}

// Keeps the present buffer when the size is unchanged, so a new colour table alone does not
// rebuild it. A new surface replaces the old one only after Create succeeds, and its pixels start
// at zero, so the caller has to redraw everything.
void CShogiViewBase::CreateBackBuffer(int width, int height) {
  if (width == m_nBackWidth && height == m_nBackHeight && m_pBackBuffer) return;
  width = std::clamp(width, 1, kMaxSurfaceSide);
  height = std::clamp(height, 1, kMaxSurfaceSide);
  const int depth = m_nScreenBits > 8 ? m_nScreenBits : 8;
  auto surface = std::make_unique<DibSurface>(depth);
  const std::size_t size = static_cast<std::size_t>(DibSurface::StrideFor(depth, width)) * static_cast<std::size_t>(height);
  auto bits = std::make_unique<std::uint8_t[]>(size);
  if (!surface->Create(width, height, bits.get())) return;
  if (depth == 8) surface->Colours() = m_colourTable;
  // The surface draws into memory that m_hDibSection owns, so the old surface is released before
  // its old pixels.
  m_pBackBuffer = std::move(surface);
  m_hDibSection = std::move(bits);
  m_nBackWidth = width;
  m_nBackHeight = height;
}

// The order matters: the piece size selects pictures and layout, the buffer takes the client size,
// DrawBackground sets the origin from both, and LayoutHands needs that origin before the hands are
// drawn.
void CShogiViewBase::SetDesign(int width, int height) {
  if (!m_bGraphicsReady) return;
  const int s = GetLayoutPieceSize(width, height);
  LoadBitmapSet(s, m_nBackground, m_nPieceSet);
  CreateBackBuffer(width, height);
  DrawBackground();
  LayoutHands();
  DrawBoardPieces(nullptr);
  DrawHand(nullptr, 0);
  DrawHand(nullptr, 1);
  DrawInfoPanels(2, nullptr);
  DrawNamePlates();
}

void CShogiViewBase::SetPieceAndBoardType(int background, int pieceSet) {
  if (!m_bGraphicsReady) return;
  background = m_config.BackgroundIndex(background);
  const int oldBackground = m_nBackground, oldPieceSet = m_nPieceSet;
  LoadBitmapSet(m_nPieceSize, background, pieceSet);
  bool backgroundChanged = m_nBackground != oldBackground;
  // On 8-bit screens either picture can change the shared colour table, so the palette and the
  // buffer's copy of the table must be renewed.
  if (m_nScreenBits == 8 && (backgroundChanged || m_nPieceSet != oldPieceSet)) {
    m_pPalette = std::make_unique<Palette>();
    CreateIdentityPalette(*m_pPalette, m_colourTable);
    const int w = m_nBackWidth, h = m_nBackHeight;
    // Going through another size gets past the early return in CreateBackBuffer, which would
    // otherwise keep the buffer with the old colours.
    CreateBackBuffer(16, 16);
    CreateBackBuffer(w, h);
    // The rebuilt buffer is blank, so the background is needed even if only the pieces changed.
    backgroundChanged = true;
  }
  if (backgroundChanged) {
    DrawBackground();
    LayoutHands();
  }
  DrawBoardPieces(nullptr);
  DrawHand(nullptr, 0);
  DrawHand(nullptr, 1);
  DrawInfoPanels(2, nullptr);
  DrawNamePlates();
}

// Mode 0 asks for sente below, mode 1 for gote below, and another value turns the board over
// regardless. A request for the present orientation changes nothing.
void CShogiViewBase::FlipBoard(int mode) {
  if ((mode == 0 && m_bSenteBelow) || (mode == 1 && !m_bSenteBelow)) return;
  m_bSenteBelow = !m_bSenteBelow;
  if (m_pPieceSheet) SwapKingColumns(*m_pPieceSheet);
  std::int32_t turned[81];
  for (int i = 0; i < 81; ++i) {
    // A half turn sends index i to 80 - i, and bit 0x10 changes because the piece now faces the
    // other way: code 5 at index 1 becomes 0x15 at index 79. An empty square stays 0, since 0x10
    // alone would count as a piece.
    const std::int32_t code = m_squares[80 - i];
    turned[i] = code != 0 ? code ^ 0x10 : 0;
  }
  std::copy(std::begin(turned), std::end(turned), std::begin(m_squares));
  std::swap(m_hands[0], m_hands[1]);
  std::swap(m_names[0], m_names[1]);
  std::swap(m_clocks[0], m_clocks[1]);
  if (!m_bGraphicsReady) return;
  // The labels move to the opposite edges, so the background is repainted first to remove the old
  // ones. The origin does not change, and the hand slots stay valid.
  DrawBackground();
  DrawBoardPieces(nullptr);
  DrawHand(nullptr, 0);
  DrawHand(nullptr, 1);
  DrawInfoPanels(2, nullptr);
  DrawNamePlates();
}

// Converts from rank order to the view's column order, column * 9 + row. The first code, rank 1
// and file 1, goes to column 8, row 0, index 72; with gote below it goes to index 8, the same
// place FlipBoard would move it to.
void CShogiViewBase::SetPosition(const int* board, const int* hands) {
  for (int rank = 0; rank < 9; ++rank) {
    for (int file = 0; file < 9; ++file) {
      // Normal view: file 1 is the rightmost column.
      std::int32_t code = board[rank * 9 + file];
      int column = 8 - file, row = rank;
      if (!m_bSenteBelow) {
        column = file;
        row = 8 - rank;
        if (code != 0) code ^= 0x10;
      }
      m_squares[column * 9 + row] = code;
    }
  }
  for (int side = 0; side < 2; ++side) {
    const int area = m_bSenteBelow ? side : 1 - side;
    for (int kind = 0; kind < 9; ++kind) m_hands[area][kind] = hands[side * 9 + kind];
  }
  if (!m_bGraphicsReady) return;
  DrawBoardPieces(nullptr);
  DrawHand(nullptr, 0);
  DrawHand(nullptr, 1);
}

// A null name is stored as empty text. Index 0 is the lower plate, so the names change places when
// the first player sits above.
void CShogiViewBase::SetNames(const char* first, const char* second) {
  m_names[0] = first != nullptr ? first : "";
  m_names[1] = second != nullptr ? second : "";
  if (!m_bSenteBelow) std::swap(m_names[0], m_names[1]);
  if (m_bGraphicsReady) DrawNamePlates();
}

void CShogiViewBase::DrawBackground() {
  if (!m_pBackBuffer || !m_pBoardBitmap) return;
  DibSurface& back = *m_pBackBuffer;
  const DibSurface& board = *m_pBoardBitmap;
  const int W = board.Width(), H = board.Height(), BW = back.Width(), BH = back.Height();
  // Both are negative when the client is smaller than the picture, which then loses its edges
  // equally; the filling loops below do not run in that direction.
  const int left = (BW - W) / 2, top = (BH - H) / 2;
  back.Copy(left, top, W, H, board, 0, 0);
  const int strip = std::min(kEdgeStrip, H);
  // Fills above and below with the picture's outer strips, stepping outwards while part of a strip
  // is still visible.
  for (int y = top - strip; y + strip > 0; y -= strip) back.Copy(left, y, W, strip, board, 0, 0);
  for (int y = top + H; y < BH; y += strip) back.Copy(left, y, W, strip, board, 0, H - strip);
  const int column = std::min(kEdgeStrip, W);
  // The sides are copied from the buffer itself at full height, so they must follow the strips
  // above and below, which they repeat into the corners. With a client of 700 and a picture of
  // 640, left is 30 and one column at x = -2 closes the gap.
  for (int x = left - column; x + column > 0; x -= column) back.Copy(x, 0, column, BH, back, left, 0);
  for (int x = left + W; x < BW; x += column) back.Copy(x, 0, column, BH, back, left + W - column, 0);
  // The origin has to be stored before the labels are drawn, as DrawCoordinates places them from
  // it.
  m_originX = left;
  m_originY = top;
  DrawCoordinates();
}

// Expects text that is not null and an existing back buffer; DrawCoordinates checks the buffer
// first.
void CShogiViewBase::DrawText(const char* text, const ViewRect& rect, bool bold, std::uint32_t colour) {
  DrawFittedText(*m_pBackBuffer, text, static_cast<int>(std::strlen(text)), rect, bold,
                 DT_CENTER | DT_VCENTER | DT_SINGLELINE, colour);
}

void CShogiViewBase::DrawCoordinates() {
  if (m_pLayout == nullptr || !m_pBackBuffer) return;
  const DesignLayout& L = *m_pLayout;
  const int sx = m_originX + L[kBoardX], sy = m_originY + L[kBoardY];
  const int w = L[kSquareWidth], h = L[kSquareHeight], a = L[kPieceSize];
  // A label is a little under half a piece: 12 pixels for size 32. At size 9 or less nothing is
  // left and the labels are omitted.
  const int l = a / 2 - 4;
  if (l <= 0) return;
  // White goes down first and black over it, two pixels left and one up, so a light edge shows at
  // the lower right of the black text.
  auto label = [&](const char* text, int x, int y) {
    const ViewRect box{x, y, x + l, y + l};
    DrawText(text, box, true, 0xFFFFFF);
    DrawText(text, ViewRect{x - 2, y - 1, x - 2 + l, y - 1 + l}, true, 0x000000);
  };
  for (int i = 0; i < 9; ++i) {
    if (m_bSenteBelow) {
      // Rank i + 1 beside row i on the right; file i + 1 above column 8 - i.
      label(kRankLabels[i], sx + 9 * w + 3 + 1, sy + i * h + (h - l) / 2 + 1);
      label(kFileLabels[i], sx + (8 - i) * w + (w - l) / 2 + 1, sy - 2 - l + 1);
    } else {
      label(kRankLabels[i], sx - 1 - l + 1, sy + (8 - i) * h + (h - l) / 2 + 1);
      label(kFileLabels[i], sx + i * w + (w - l) / 2 + 1, sy + 9 * h + 2 + 1);
    }
  }
}

// Runs after the board patch is restored and before the piece is drawn, so the piece keeps its own
// colours. Value 2 marks the middle half: in a cell 40 wide, 20 pixels starting at 10. Other
// values leave the cell plain.
void CShogiViewBase::ApplyHighlight(int x, int y, int w, int h, int highlight) {
  switch (highlight) {
    case 1: m_pBackBuffer->Darken(x, y, w, h); break;
    case 2: m_pBackBuffer->Darken(x + w / 4, y + h / 4, w / 2, h / 2); break;
    case 3: m_pBackBuffer->Lighten(x, y, w, h); break;
    default: break;
  }
}

// Redraws one square in the buffer and, given a device, copies it there. Positions off the board
// are ignored.
void CShogiViewBase::DrawSquare(ViewDevice* dc, int column, int row, int highlight) {
  if (m_pLayout == nullptr || !m_pBackBuffer || column < 0 || column > 8 || row < 0 || row > 8) return;
  const DesignLayout& L = *m_pLayout;
  const int w = L[kSquareWidth], h = L[kSquareHeight], a = L[kPieceSize];
  const int x = m_originX + L[kBoardX] + column * w, y = m_originY + L[kBoardY] + row * h;
  // Restoring the picture erases the earlier piece and highlight; without it they would show
  // around the new piece.
  m_pBackBuffer->Copy(x, y, w, h, *m_pBoardBitmap, x - m_originX, y - m_originY);
  ApplyHighlight(x, y, w, h, highlight);
  const int code = m_squares[column * 9 + row];
  // The low four bits choose the sheet column and bit 0x10 the second row: code 0x15 at size 32 is
  // taken from (160, 32). Pixels of the key colour are left out, and the piece is centred in its
  // square.
  if (code != 0)
    m_pBackBuffer->CopyTransparent(x + (w - a) / 2, y + (h - a) / 2, a, a, *m_pPieceSheet, (code & 15) * a,
                                   (code & 0x10) != 0 ? a : 0, m_pieceKey);
  if (dc != nullptr) dc->Blit(*m_pBackBuffer, x, y, x, y, w, h);
}

// Draws the squares into the buffer and then copies the board to the device once, rather than
// square by square. Highlights are removed, since the squares are drawn with 0.
void CShogiViewBase::DrawBoardPieces(ViewDevice* dc) {
  if (m_pLayout == nullptr || !m_pBackBuffer) return;
  for (int row = 0; row < 9; ++row)
    for (int column = 0; column < 9; ++column) DrawSquare(nullptr, column, row, 0);
  if (dc != nullptr) {
    const DesignLayout& L = *m_pLayout;
    const int x = m_originX + L[kBoardX], y = m_originY + L[kBoardY];
    dc->Blit(*m_pBackBuffer, x, y, x, y, 9 * L[kSquareWidth], 9 * L[kSquareHeight]);
  }
}

// Shows the count by the number of pieces drawn and records the rectangle they cover in
// m_handPieceRects. A count of zero leaves the bare board picture and an empty rectangle.
void CShogiViewBase::DrawHandSlot(ViewDevice* dc, int area, int kind, int highlight) {
  if (m_pLayout == nullptr || !m_pBackBuffer || area < 0 || area > 1 || kind < 0 || kind > 8) return;
  const int a = (*m_pLayout)[kPieceSize];
  const ViewRect R = m_handSlots[area][kind];
  m_pBackBuffer->Copy(R.left, R.top, R.Width(), R.Height(), *m_pBoardBitmap, R.left - m_originX, R.top - m_originY);
  ApplyHighlight(R.left, R.top, R.Width(), R.Height(), highlight);
  const int n = m_hands[area][kind];
  const int sheetX = kind * a, sheetY = area * a;
  ViewRect drawn{R.left, R.top, R.left, R.top};
  if (n == 1) {
    const int x = R.left + (R.Width() - a) / 2;
    m_pBackBuffer->CopyTransparent(x, R.top, a, a, *m_pPieceSheet, sheetX, sheetY, m_pieceKey);
    drawn = {x, R.top, x + a, R.bottom};
  } else if (n == 2 && kind == 1) {
    const int x = R.left + R.Width() / 2 - a;
    m_pBackBuffer->CopyTransparent(x, R.top, a, a, *m_pPieceSheet, sheetX, sheetY, m_pieceKey);
    m_pBackBuffer->CopyTransparent(x + a, R.top, a, a, *m_pPieceSheet, sheetX, sheetY, m_pieceKey);
    drawn = {x, R.top, x + 2 * a, R.bottom};
  } else if (n >= 2) {
    // Spread from the right edge to the left, each over the previous one;
    // more pieces than pixels would only redraw the same places.
    const int count = std::min(n, std::max(2, R.Width() - a + 1));
    for (int i = 0; i < count; ++i) {
      // The first piece touches the right edge and the last the left. In a slot 56 wide with size
      // 32, three pieces stand at offsets 24, 12 and 0.
      const int x = R.left + static_cast<int>(static_cast<long long>(R.Width() - a) * (count - 1 - i) / (count - 1));
      m_pBackBuffer->CopyTransparent(x, R.top, a, a, *m_pPieceSheet, sheetX, sheetY, m_pieceKey);
    }
    drawn = R;
  }
  m_handPieceRects[area][kind] = drawn;
  if (dc != nullptr) dc->Blit(*m_pBackBuffer, R.left, R.top, R.left, R.top, R.Width(), R.Height());
}

// Kinds 1 to 7 are drawn into the buffer, then slot 0, the whole hand area, goes to the device in
// one copy.
void CShogiViewBase::DrawHand(ViewDevice* dc, int area) {
  if (area < 0 || area > 1) return;
  for (int kind = 1; kind <= 7; ++kind) DrawHandSlot(nullptr, area, kind, 0);
  if (dc != nullptr && m_pBackBuffer) {
    const ViewRect& R = m_handSlots[area][0];
    dc->Blit(*m_pBackBuffer, R.left, R.top, R.left, R.top, R.Width(), R.Height());
  }
}

void CShogiViewBase::DrawNamePlates() {
  if (m_pLayout == nullptr || !m_pBackBuffer) return;
  const DesignLayout& L = *m_pLayout;
  for (int plate = 0; plate < 2; ++plate) {
    const int x = m_originX + (plate == 0 ? L[kLowerNameX] : L[kUpperNameX]);
    const int y = m_originY + (plate == 0 ? L[kLowerNameY] : L[kUpperNameY]);
    const int w = L[kNameWidth], h = L[kNameHeight];
    m_pBackBuffer->Copy(x, y, w, h, *m_pBoardBitmap, x - m_originX, y - m_originY);
    ViewRect box{x, y, x + w, y + h};
    const std::string& name = m_names[plate];
    // The size counts bytes, so seven double-byte characters already reach 14. Such names get a
    // box lowered by an eighth at the top and bottom, 18 instead of 24 pixels, and so a smaller
    // font.
    if (name.size() >= 14) {
      box.top += h / 8;
      box.bottom -= h / 8;
    }
    DrawFittedText(*m_pBackBuffer, name.c_str(), static_cast<int>(name.size()), box, false,
                   DT_CENTER | DT_VCENTER | DT_SINGLELINE, 0x000000);
  }
}

void CShogiViewBase::OnDraw(ViewDevice& dc) {
  if (!m_bGraphicsReady || !m_pBackBuffer) return;
  dc.Blit(*m_pBackBuffer, 0, 0, 0, 0, m_nBackWidth, m_nBackHeight);
}

// Builds a fresh palette from a copy of the colour table, leaving the view's table as it is, and
// repaints only if the entries differ from those in use. Without a palette there is nothing to
// compare.
bool CShogiViewBase::OnQueryNewPalette() {
  if (!m_pPalette) return true;
  ColourTable table = m_colourTable;
  Palette fresh;
  CreateIdentityPalette(fresh, table);
  if (fresh.Entries() != m_pPalette->Entries()) {
    *m_pPalette = fresh;
    InvalidateClient();
  }
  return true;
}

}  // namespace kvs::ui
