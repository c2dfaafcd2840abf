// Board input: pieces lifted and dropped with the mouse or the keyboard
// cursor, turned into board-edit changes, record moves or game moves.
#include <wx/dcclient.h>

#include <algorithm>
#include <memory>

#include "app/frame/kvs_view.h"
#include "app/frame/main_frame.h"
#include "records/kifu_record.h"
#include "ui/dialogs/promote_dlg.h"

using kvs::ui::DibSurface;
using kvs::ui::ViewDevice;
using kvs::ui::ViewRect;
using namespace kvs::ui;

namespace {

// Movement bits by view piece kind, for the reachable-square marks only.
constexpr int kRangeKnight = 0x1, kRangeForward = 0x2, kRangeDiagonalForward = 0x4, kRangeSideways = 0x8,
              kRangeBack = 0x10, kRangeDiagonalBack = 0x20, kRangeSlideForward = 0x40, kRangeSlideBack = 0x80,
              kRangeSlideSideways = 0x100, kRangeSlideDiagonal = 0x200;
// Indexed by code & 15, each entry is a sum of the bits above. Entry 4 is 0x26 = 0x20 + 0x4 + 0x2:
// one step forward and to all four diagonals. Entry 15 is 0x1e4 = 0x1c0 + 0x20 + 0x4: entry 7's
// slides plus the diagonal steps. Legality is not decided here; PlacePiece asks the position for
// that.
constexpr int PieceRangeTable[16] = {0,     0x2,   0x40,  0x1,   0x26,  0x1e,  0x200, 0x1c0,
                                     0x3e,  0x1e,  0x1e,  0x1e,  0x1e,  0,     0x21a, 0x1e4};

// A square of the view's board as a 0-based (column, row).
bool IsZeroBasedBoardCell(int column, int row) { return column >= 0 && column <= 8 && row >= 0 && row <= 8; }
bool IsHandArea(int area) { return area == VIEW_AREA_LOWERHAND || area == VIEW_AREA_UPPERHAND; }

// The key table: select, escape, or a cursor step.
struct KeyAction {
  int kind;  // 0 none, 1 select, 2 escape, 3 step
  // A step in view cells, not record squares: +1 in dx is one column right, +1 in dy one row down,
  // whichever player sits below.
  int dx, dy;
};

// Letters are matched in upper case only. I, J, K, L, U and O repeat 5, 1, 2, 3, 4 and 6.
KeyAction ActionOf(int key) {
  switch (key) {
    case WXK_CLEAR:
    case WXK_NUMPAD_BEGIN:
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
    case WXK_SPACE:
    case '5':
    case 'I':
    case WXK_NUMPAD5: return {1, 0, 0};
    case WXK_ESCAPE: return {2, 0, 0};
    case WXK_PAGEUP:
    case WXK_NUMPAD_PAGEUP:
    case '9':
    case WXK_NUMPAD9: return {3, 1, -1};
    case WXK_PAGEDOWN:
    case WXK_NUMPAD_PAGEDOWN:
    case '3':
    case 'L':
    case WXK_NUMPAD3: return {3, 1, 1};
    case WXK_END:
    case WXK_NUMPAD_END:
    case '1':
    case 'J':
    case WXK_NUMPAD1: return {3, -1, 1};
    case WXK_HOME:
    case WXK_NUMPAD_HOME:
    case '7':
    case WXK_NUMPAD7: return {3, -1, -1};
    case WXK_LEFT:
    case WXK_NUMPAD_LEFT:
    case '4':
    case 'U':
    case WXK_NUMPAD4: return {3, -1, 0};
    case WXK_UP:
    case WXK_NUMPAD_UP:
    case '8':
    case WXK_NUMPAD8: return {3, 0, -1};
    case WXK_RIGHT:
    case WXK_NUMPAD_RIGHT:
    case '6':
    case 'O':
    case WXK_NUMPAD6: return {3, 1, 0};
    case WXK_DOWN:
    case WXK_NUMPAD_DOWN:
    case '2':
    case 'K':
    case WXK_NUMPAD2: return {3, 0, 1};
    default: return {0, 0, 0};
  }
}

}  // namespace

// --- coordinates ---------------------------------------------------------------

int CKVSView::HitTest(int x, int y, int* area, int* index) const {
  if (m_pLayout == nullptr) return 0;
  const DesignLayout& L = *m_pLayout;
  const int left = m_originX + L[kBoardX], top = m_originY + L[kBoardY];
  const int w = L[kSquareWidth], h = L[kSquareHeight];
  // The bounds are half open, so the divisions give 0 to 8 only. With left = 100 and w = 40, x =
  // 459 gives column 8 and x = 460 is off the board. The tests on w and h also keep a zero size
  // out of the divisions.
  if (w > 0 && h > 0 && x >= left && x < left + 9 * w && y >= top && y < top + 9 * h) {
    *area = (x - left) / w;
    *index = (y - top) / h;
    return 1;
  }
  auto inside = [x, y](const ViewRect& r) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; };
  for (int side = 0; side < 2; ++side) {
    // Entry 0 of a side is the rectangle tested first; kinds 1 to 7 are looked at only inside it.
    if (!inside(m_handPieceRects[side][0])) continue;
    *area = VIEW_AREA_LOWERHAND + side;
    *index = 0;
    for (int kind = 1; kind <= 7; ++kind)
      if (inside(m_handPieceRects[side][kind])) {
        *index = kind;
        break;
      }
    // Index 0 here means over the hand but on no piece slot: nothing to lift, yet still a place
    // where a lifted piece can be released.
    return 2;
  }
  return 0;
}

// The view counts columns from the left and rows from the top, the record counts files from the
// right of the player below. View (2, 6) is file 7, rank 7 with Sente below, and file 3, rank 3
// with the board turned. For a hand, the file names its owner and the rank carries the piece kind.
void CKVSView::ToRecord(int area, int index, int* file, int* rank) const {
  if (IsHandArea(area)) {
    *file = KIFU_SENTE_HAND + SideOfArea(area);
    *rank = index;
  } else if (m_bSenteBelow) {
    *file = 9 - area;
    *rank = index + 1;
  } else {
    *file = area + 1;
    *rank = 9 - index;
  }
}

// Bit 0x10 of a view code means the upper side of the screen, not a fixed player. Code 0x13 is
// side 1 with Sente below and side 0 with the board turned.
int CKVSView::SideOfPiece(int code) const { return ((code & 0x10) != 0 ? 1 : 0) ^ (m_bSenteBelow ? 0 : 1); }

int CKVSView::SideOfArea(int area) const { return (area == VIEW_AREA_UPPERHAND ? 1 : 0) ^ (m_bSenteBelow ? 0 : 1); }

// --- mouse -----------------------------------------------------------------------

void CKVSView::OnLButtonDown(int x, int y) {
  if (m_bKeyCursor) ShowKeyCursor(false);
  m_bKeyCursor = 0;
  if (!m_bInitialized || m_services.doc->GetInputMode() == 0) return;
  int area = 0, index = 0;
  const int where = HitTest(x, y, &area, &index);
  if (where == 0) return;
  // Drag states: 0 nothing lifted, 1 lifted with the button down, 2 carried with no button held, 3
  // pressed again while carried, 4 being dropped. A press in state 2 only arms the drop; the
  // release carries it out.
  if (m_dragState == 0) {
    if (where == 2 && index == 0) return;
    PickUpPiece(area, index, x, y);
  } else if (m_dragState == 2) {
    m_dragState = 3;
  }
}

void CKVSView::OnLButtonUp(int x, int y) {
  if (m_bKeyCursor) ShowKeyCursor(false);
  m_bKeyCursor = 0;
  if (!m_bInitialized || m_dragState == 0) return;
  int area = 0, index = 0;
  const int where = HitTest(x, y, &area, &index);
  if (where == 0) {
    CancelDrag(true);
    return;
  }
  // Over a hand the exact slot does not matter: the index becomes the lifted piece's unpromoted
  // kind. A hand piece released anywhere over its own hand thus matches its origin below.
  if (where == 2) index = m_liftedPiece & 7;
  // Released where it was lifted, so this was a click rather than a drag: the piece stays lifted
  // and follows the pointer until the next click.
  if (m_dragState == 1 && area == m_dragFrom[0] && index == m_dragFrom[1]) {
    m_dragState = 2;
  } else if (m_dragState == 1 || m_dragState == 3) {
    m_dragState = 4;
    DropPiece(area, index);
  }
}

void CKVSView::OnMouseMove(int x, int y) {
  // Idle mouse movement leaves the keyboard cursor on screen; only a move with a piece lifted
  // hands control to the mouse.
  if (m_dragState == 0) return;
  if (m_bKeyCursor) ShowKeyCursor(false);
  m_bKeyCursor = 0;
  DrawDragImage(x, y);
}

void CKVSView::OnCaptureLost() {
  if (m_dragState != 0) CancelDrag(true);
}

void CKVSView::OnRButtonDown(int x, int y) {
  if (m_bKeyCursor) ShowKeyCursor(false);
  m_bKeyCursor = 0;
  if (!m_bInitialized) return;
  // While a piece is lifted, the right button only takes it back; the square under the pointer is
  // not turned.
  if (m_dragState != 0) {
    CancelDrag(true);
    return;
  }
  CKVSDoc& doc = *m_services.doc;
  if (doc.GetInputMode() != 1) return;
  int column = 0, row = 0;
  if (HitTest(x, y, &column, &row) != 1) return;
  if ((m_services.settings->stateFlags & MODE_MASK) == MODE_BOARDEDIT && !doc.ConfirmBoardChange()) return;
  int file = 0, rank = 0;
  ToRecord(column, row, &file, &rank);
  GameState& game = *doc.m_pGame;
  // Turning a piece is an edit move whose origin and target are the same square. The result is
  // read back from the position afterwards instead of being worked out here.
  KifuMove turn(file, rank, file, rank, game.position->GetSquare(file, rank), 0, 1, SASHITE_NORMAL);
  if (turn.piece.IsEmpty() || !game.position->ApplyEditMove(turn)) return;
  game.modified = 1;
  game.position->Recount();
  if (game.record->SetStartPosition(*game.position)) game.modified = 1;
  const KomaCode now = game.position->GetSquare(file, rank);
  int code = now.IsEmpty() ? 0 : now.GetValue() & 0x1F;
  // Record codes use bit 0x10 for the player, view codes for the upper side, so the bit flips when
  // Sente is not below: 0x13 becomes 0x03. An empty square has to stay 0, hence the test on code.
  if (code != 0 && !m_bSenteBelow) code ^= 0x10;
  m_squares[column * 9 + row] = code;
  std::unique_ptr<ViewDevice> device = OpenWindowDevice();
  DrawSquare(device.get(), column, row, m_marks[column * 9 + row]);
  doc.modified = game.modified != 0;
}

void CKVSView::OnRButtonUp() {
  if (m_bKeyCursor) ShowKeyCursor(false);
  m_bKeyCursor = 0;
}

// --- lifting and dropping ---------------------------------------------------------

void CKVSView::ClearRangeMarks() {
  // Clears the board's marks in memory only; the caller has to redraw the squares.
  for (int i = 0; i < 81; ++i)
    if (m_marks[i] == MARK_RANGE) m_marks[i] = 0;
}

void CKVSView::ShowRange(int column, int row, int code) {
  const int bits = PieceRangeTable[code & 15];
  // Row 0 is at the top, so forward is +1 for an upper piece and -1 for a lower one.
  const int forward = (code & 0x10) != 0 ? 1 : -1;
  int marked = 0;
  // Marks a square that is empty or held by the other side, and returns true only if it is empty.
  // That result lets a slide go on, and stops it at the board edge, before an own piece, or on the
  // first opposing piece, which is still marked.
  auto mark = [&](int c, int r) {
    if (!IsZeroBasedBoardCell(c, r)) return false;
    const int there = m_squares[c * 9 + r];
    if (there == 0 || ((there ^ code) & 0x10) != 0) {
      if (m_marks[c * 9 + r] != MARK_RANGE) {
        m_marks[c * 9 + r] = MARK_RANGE;
        DrawSquare(nullptr, c, r, MARK_RANGE);
        ++marked;
      }
    }
    return there == 0;
  };
  auto slide = [&](int dx, int dy) {
    // The marking happens in the loop condition, so the body is empty. A lower piece sliding
    // forward from row 8 tries rows 7, 6, 5 and so on until mark returns false.
    for (int c = column + dx, r = row + dy; mark(c, r); c += dx, r += dy) {
    }
  };
  if (bits & kRangeKnight) {
    // The two squares are tried directly, with no look at what lies between: from row 7 a lower
    // piece reaches row 5.
    mark(column - 1, row + 2 * forward);
    mark(column + 1, row + 2 * forward);
  }
  if (bits & kRangeForward) mark(column, row + forward);
  if (bits & kRangeDiagonalForward) {
    mark(column - 1, row + forward);
    mark(column + 1, row + forward);
  }
  if (bits & kRangeSideways) {
    mark(column - 1, row);
    mark(column + 1, row);
  }
  if (bits & kRangeBack) mark(column, row - forward);
  if (bits & kRangeDiagonalBack) {
    mark(column - 1, row - forward);
    mark(column + 1, row - forward);
  }
  if (bits & kRangeSlideForward) slide(0, forward);
  if (bits & kRangeSlideBack) slide(0, -forward);
  if (bits & kRangeSlideSideways) {
    slide(-1, 0);
    slide(1, 0);
  }
  if (bits & kRangeSlideDiagonal) {
    slide(-1, -1);
    slide(1, -1);
    slide(-1, 1);
    slide(1, 1);
  }
  // The squares were drawn one by one without a window device; a single blit then shows them
  // together.
  if (marked > 0) BlitBoard();
}

// Lifts a piece from a square or hand slot and returns 1, or 0 if there is nothing the user may
// lift. A negative x comes from the keyboard and asks for the image to be placed over the cell
// itself.
int CKVSView::PickUpPiece(int area, int index, int x, int y) {
  CKVSDoc& doc = *m_services.doc;
  const uint32_t mode = m_services.settings->stateFlags & MODE_MASK;
  int piece = 0;
  if (IsZeroBasedBoardCell(area, index)) {
    piece = m_squares[area * 9 + index];
  } else if (IsHandArea(area) && index >= 1 && index <= 7 && m_hands[area - VIEW_AREA_LOWERHAND][index] > 0) {
    // Hand pieces get the same view code as board pieces: kind 7 from the upper hand is 0x17.
    piece = (area - VIEW_AREA_LOWERHAND) * 16 + index;
  }
  // In a game and in record edit only the side to move can be lifted. Board edit has no such
  // limit.
  if (piece != 0 && (mode == MODE_GAME || mode == MODE_KIFUEDIT) &&
      SideOfPiece(piece) != (doc.m_pGame->position->teban & 1)) {
    piece = 0;
  }
  if (piece == 0) {
    m_dragFrom[0] = m_dragFrom[1] = 0;
    m_liftedPiece = 0;
    return 0;
  }
  ClearMarks(0);
  if (!HasCapture()) CaptureMouse();
  m_dragState = 1;
  m_dragFrom[0] = area;
  m_dragFrom[1] = index;
  // -1 stands for no image drawn yet, so the first DrawDragImage call does not take its position
  // for an unchanged one.
  m_dragImagePos[0] = m_dragImagePos[1] = -1;
  {
    std::unique_ptr<ViewDevice> device = OpenWindowDevice();
    if (IsZeroBasedBoardCell(area, index)) {
      // Only the view's copy of the board changes while a piece is lifted. The game's position
      // still holds the piece, and PutLiftedBack restores the view from m_dragFrom and
      // m_liftedPiece.
      m_squares[area * 9 + index] = 0;
      DrawSquare(device.get(), area, index, 0);
    } else {
      --m_hands[area - VIEW_AREA_LOWERHAND][index];
      DrawHandSlot(device.get(), area - VIEW_AREA_LOWERHAND, index, 0);
    }
  }
  if (IsZeroBasedBoardCell(area, index) && mode == MODE_GAME && m_services.settings->ShowRange != 0) {
    ShowRange(area, index, piece);
  }
  // Must be set before DrawDragImage, which picks the picture by it.
  m_liftedPiece = piece;
  if (x < 0 && m_pLayout != nullptr) {
    const DesignLayout& L = *m_pLayout;
    const int a = L[kPieceSize];
    if (IsZeroBasedBoardCell(area, index)) {
      x = m_originX + L[kBoardX] + area * L[kSquareWidth] + L[kSquareWidth] / 2;
      // The image sits a quarter of a piece above the centre of the cell, 12 pixels for a piece
      // size of 48, so that it looks raised.
      y = m_originY + L[kBoardY] + index * L[kSquareHeight] + L[kSquareHeight] / 2 - a / 4;
    } else {
      const ViewRect& r = m_handPieceRects[area - VIEW_AREA_LOWERHAND][index];
      x = r.left + r.Width() / 2;
      y = r.top + r.Height() / 2 - a / 4;
    }
  }
  DrawDragImage(x, y);
  return 1;
}

void CKVSView::DrawDragImage(int x, int y) {
  if (!m_bInitialized || m_pLayout == nullptr || !m_pBackBuffer || !m_pPieceSheet) return;
  if (x == m_dragImagePos[0] && y == m_dragImagePos[1]) return;
  std::unique_ptr<ViewDevice> device = OpenWindowDevice();
  EraseDragImage(*device);
  // A negative x only takes the old image away.
  if (x < 0) return;
  const int a = (*m_pLayout)[kPieceSize];
  // The image stays inside the window.
  x = std::clamp(x, a / 2 + 1, std::max(a / 2 + 1, m_nBackWidth - a / 2 - 1));
  // The inner max keeps the upper bound from falling below the lower one in a very small window,
  // which std::clamp does not allow. With a = 48 and a height of 600, y stays within 25 to 575.
  y = std::clamp(y, a / 2 + 1, std::max(a / 2 + 1, m_nBackHeight - a / 2 - 1));
  const int left = (x & ~1) - a / 2, top = (y & ~1) - a / 2;
  const int code = m_liftedPiece;
  // The top left cell of the sheet belongs to code 0, no piece, and serves as scratch space.
  // Background and piece are joined there and reach the window in one blit, so the bare background
  // never flashes up.
  m_pPieceSheet->Copy(0, 0, a, a, *m_pBackBuffer, left, top);
  // The sheet has one column for each kind and one row for each side: code 0x13 is taken from
  // column 3, second row.
  m_pPieceSheet->CopyTransparent(0, 0, a, a, *m_pPieceSheet, (code & 15) * a, (code & 0x10) != 0 ? a : 0, m_pieceKey);
  device->Blit(*m_pPieceSheet, left, top, 0, 0, a, a);
  m_dragImagePos[0] = x;
  m_dragImagePos[1] = y;
}

int CKVSView::DropPiece(int area, int index) {
  if (IsHandArea(area)) index = m_liftedPiece & 7;
  const int placed = PlacePiece(area, index);
  if (placed == 0) {
    if (m_bInitialized) {
      std::unique_ptr<ViewDevice> device = OpenWindowDevice();
      EraseDragImage(*device);
    }
    m_dragState = 0;
    DrawBoardPieces(nullptr);
    DrawHand(nullptr, 0);
    DrawHand(nullptr, 1);
    // Entries 0 to 80 are squares as column * 9 + row, 81 to 98 hand slots as side * 9 + slot.
    // Entry 92 is 11 past the board: side 1, slot 2.
    for (int i = 0; i < 99; ++i)
      if (m_marks[i] != 0) {
        if (i < 81) DrawSquare(nullptr, i / 9, i % 9, m_marks[i]);
        else DrawHandSlot(nullptr, (i - 81) / 9, (i - 81) % 9, m_marks[i]);
      }
    Invalidate(nullptr, false);
  }
  return placed;
}

void CKVSView::PutLiftedBack() {
  const int area = m_dragFrom[0], index = m_dragFrom[1];
  // With nothing lifted this does nothing, so a second call cannot add the same piece to a hand
  // twice.
  if (m_liftedPiece == 0) return;
  if (IsZeroBasedBoardCell(area, index)) {
    m_squares[area * 9 + index] = m_liftedPiece;
  } else if (IsHandArea(area) && index >= 1 && index <= 7) {
    ++m_hands[area - VIEW_AREA_LOWERHAND][index];
  }
  m_liftedPiece = 0;
}

int CKVSView::AskPromotion(int column, int row) {
  const DesignLayout& L = *m_pLayout;
  const int a = L[kPieceSize];
  // The prompt shows the lifted piece over a patch of the empty board.
  const int keep[2] = {m_dragImagePos[0], m_dragImagePos[1]};
  m_dragImagePos[0] = m_dragImagePos[1] = -1;
  if (keep[0] >= 0) DrawDragImage(keep[0], keep[1]);
  // Has to follow DrawDragImage, which uses the same scratch cell of the sheet. The patch comes
  // from the middle of the top left square of the board bitmap.
  m_pPieceSheet->Copy(0, 0, a, a, *m_pBoardBitmap, L[kBoardX] + (L[kSquareWidth] - a) / 2,
                      L[kBoardY] + (L[kSquareHeight] - a) / 2);
  const wxPoint screen = ClientToScreen(wxPoint(0, 0));
  const std::shared_ptr<bool> alive = m_alive;
  const int answer = m_services.boxes->ShowDialog("成りますか", [&] {
    CPromoteDlg dialog(m_frame != nullptr ? static_cast<wxWindow*>(m_frame) : this);
    dialog.x = screen.x + m_originX + L[kBoardX] + column * L[kSquareWidth] + L[kSquareWidth] / 2;
    // The prompt keeps off the target square. For row 2 the point is that square's bottom edge,
    // for row 6 its top edge, and the anchor differs to match.
    dialog.y = screen.y + m_originY + L[kBoardY] + (row < 4 ? row + 1 : row) * L[kSquareHeight];
    dialog.anchor = row < 4 ? 0 : 2;
    dialog.pieceSize = a;
    dialog.picture->m_colourTable = m_colourTable;
    dialog.picture->pieceCode = m_liftedPiece;
    dialog.picture->sheet = m_pPieceSheet.get();
    dialog.picture->keyColour = m_pieceKey;
    // AttachTimedBox reports success with 0. Detaching is a call on the view, so it is made only
    // if the view still exists after the dialog.
    const bool attached = AttachTimedBox(dialog.Target(), -1) == 0;
    const int result = dialog.DoModal();
    if (attached && *alive) DetachTimedBox(dialog.Target());
    return result;
  });
  if (!*alive) return -2;
  if (m_bInitialized) {
    std::unique_ptr<ViewDevice> device = OpenWindowDevice();
    EraseDragImage(*device);
  }
  return answer;
}

// Ends the drag and tries the move: an edit in input mode 1, a checked move in mode 2, nothing
// otherwise. Returns 1 if the move was taken. Refusals put the piece back and return 0, upon which
// DropPiece repaints.
int CKVSView::PlacePiece(int area, int index) {
  CKVSDoc& doc = *m_services.doc;
  AppSettings& s = *m_services.settings;
  GameState& game = *doc.m_pGame;
  if (m_bInitialized) {
    std::unique_ptr<ViewDevice> device = OpenWindowDevice();
    EraseDragImage(*device);
  }
  // Cleared before the capture is given up: OnCaptureLost cancels only while a drag is on, so a
  // loss reported from here on does not undo the drop.
  m_dragState = 0;
  if (HasCapture()) ReleaseMouse();
  int ff = 0, fr = 0, tf = 0, tr = 0;
  ToRecord(m_dragFrom[0], m_dragFrom[1], &ff, &fr);
  ToRecord(area, index, &tf, &tr);
  KifuMove move(ff, fr, tf, tr, 0, 0, 0, SASHITE_NORMAL);
  const int inputMode = doc.GetInputMode();
  const uint32_t mode = s.stateFlags & MODE_MASK;

  if (inputMode == 1) {
    if (doc.ConfirmBoardChange()) {
      game.position->CompleteMove(move);
      // The lifted code is relative to the screen, so the owner is worked out anew from the hand.
      // 0x13 from the upper hand with the board turned becomes plain 3.
      if (move.IsDrop()) move.piece = KomaCode((m_liftedPiece & 7) | (SideOfArea(m_dragFrom[0]) << 4));
      if (game.position->ApplyEditMove(move)) {
        game.modified = 1;
        game.position->Recount();
        if (game.record->SetStartPosition(*game.position)) game.modified = 1;
        // The position now holds the piece at its new place; putting it back in the view as well
        // would show it twice.
        m_liftedPiece = 0;
        RefreshPieces();
        Invalidate(nullptr, false);
        doc.modified = game.modified != 0;
        return 1;
      }
    }
    PutLiftedBack();
    return 0;
  }
  if (inputMode != 2) {
    PutLiftedBack();
    return 0;
  }

  // Marks are looked for as well as the option, since the option may have been switched off after
  // they were set.
  if (s.ShowRange != 0 || std::any_of(m_marks, m_marks + 81, [](std::uint8_t m) { return m == MARK_RANGE; })) {
    ClearRangeMarks();
    DrawBoardPieces(nullptr);
    BlitBoard();
  }
  const KifuMoveNode* current = game.current;
  // CompleteMove fills in the move from the position and has to run before the legality test and
  // the look at the captured piece. A hand is never a target here.
  bool refused = IsHandArea(area) || !game.position->CompleteMove(move);
  int cls = 0;
  if (!refused) {
    // 0 is an illegal move, 2 one that must promote, 3 one where the user chooses; other values go
    // on without promotion.
    cls = game.position->IsLegalMove(move, false);
    refused = cls == 0;
  }
  if (!refused && mode == MODE_KIFUEDIT) {
    // Record edit also refuses to capture a king, or to add a move after an entry that is not a
    // normal move, such as one that ends the game.
    refused = move.captured.GetKind() == KOMA_OU ||
              (current->next->ply > 0 && current->move.type != SASHITE_NORMAL);
  }
  if (!refused && cls == 2) move.promote = 1;
  if (!refused && cls == 3) {
    const int answer = AskPromotion(area, index);
    if (answer == -2) return 0;  // the view went while the prompt was up
    if (answer == 1 || answer == 0) {
      move.promote = static_cast<int8_t>(answer);
    } else {
      refused = true;
    }
    // The prompt may have outlived the game or the mode.
    if (!refused && doc.GetInputMode() != 2) refused = true;
  }
  if (refused) {
    PutLiftedBack();
    return 0;
  }
  if (mode == MODE_KIFUEDIT) {
    // The view goes back to the position before the move; the new one is shown by stepping the
    // record to ply + 1.
    PutLiftedBack();
    const int ply = game.current->next->ply;
    if (game.record->AddMoveAtPly(ply, move, 0, nullptr, -1) != nullptr) game.modified = 1;
    doc.modified = game.modified != 0;
    RefreshPieces();
    doc.GoToMove(ply + 1, false);
    return 1;
  }
  // Only one move may be applied at a time. If the claim fails, the piece returns and the game is
  // untouched; once it succeeds, the release below has to follow.
  if (!ClaimApplying()) {
    PutLiftedBack();
    return 0;
  }
  // The animation starts from the origin square, so the piece must be there again first.
  PutLiftedBack();
  AnimateMove(move, 2);
  KifuAnalysis none;
  ApplyMove(move, &none);
  ReleaseApplying();
  return 1;
}

// --- keyboard --------------------------------------------------------------------

void CKVSView::ShowKeyCursor(bool show) {
  if (!m_bInitialized || !m_pBackBuffer) return;
  ViewRect r;
  // The frame is two pixels thick on each side, so a cell of four pixels or less has no room for
  // it.
  if (!GetKeyCursorRect(&r) || r.Width() <= 4 || r.Height() <= 4) return;
  std::unique_ptr<ViewDevice> device = OpenWindowDevice();
  if (!show) {
    // The frame is drawn on the window only and never enters the back buffer, so copying the
    // buffer over it removes it.
    device->Blit(*m_pBackBuffer, r.left, r.top, r.left, r.top, r.Width(), r.Height());
    return;
  }
  DibSurface frame(m_pBackBuffer->BitsPerPixel());
  if (!frame.Create(r.Width(), r.Height())) return;
  frame.Copy(0, 0, r.Width(), r.Height(), *m_pBackBuffer, r.left, r.top);
  const std::uint32_t red = m_pBackBuffer->Encode(0xFF0000);
  frame.Fill(0, 0, r.Width(), 2, red);
  frame.Fill(0, r.Height() - 2, r.Width(), 2, red);
  frame.Fill(0, 0, 2, r.Height(), red);
  frame.Fill(r.Width() - 2, 0, 2, r.Height(), red);
  device->Blit(frame, r.left, r.top, 0, 0, r.Width(), r.Height());
}

// Returns true if the key was used. Editing modes take keys unless the engine is busy; a game
// takes them only when the side to move is not the computer.
bool CKVSView::OnKeyDown(int key) {
  if (!m_bInitialized) return false;
  const AppSettings& s = *m_services.settings;
  const uint32_t w = s.stateFlags;
  const uint32_t mode = w & MODE_MASK;
  bool handled = false;
  if (mode == MODE_BOARDEDIT || mode == MODE_KIFUEDIT) {
    handled = (w & BUSY_ENGINE) == 0;
  } else if (mode == MODE_GAME) {
    const int side = m_services.doc->m_pGame->position->teban & 1;
    handled = s.isComputer[side] == 0 && (w & 0x1f500) == 0;
  }
  const KeyAction action = ActionOf(key);
  if (!handled || action.kind == 0) return false;
  if (action.kind == 2) {
    if (m_bKeyCursor) ShowKeyCursor(false);
    m_bKeyCursor = 0;
    if (m_dragState != 0) CancelDrag(true);
    return true;
  }
  // The first key after the mouse was used only brings the cursor back: it neither moves nor
  // selects. With a piece lifted no frame is drawn, as the image shows the place.
  if (!m_bKeyCursor) {
    if (m_dragState == 0) ShowKeyCursor(true);
    m_bKeyCursor = 1;
    return true;
  }
  int& column = m_keyCursor[0];
  int& row = m_keyCursor[1];
  if (action.kind == 3) {
    if (m_dragState == 0) ShowKeyCursor(false);
    column += action.dx;
    row += action.dy;
    // Columns -2 and -1 are the upper hand at rows 0 to 3, columns 9 and 10 the lower hand at rows
    // 5 to 8. Each hand has eight cells for seven kinds, so the corners (-2, 0) and (10, 8) are
    // skipped. On the board itself rows wrap: -1 becomes 8 and 9 becomes 0.
    if (column < 0) {
      column = std::max(column, -2);
      row = std::clamp(row, 0, 3);
      if (column == -2 && row == 0) column = -1;
    } else if (column <= 8) {
      if (row < 0) row += 9;
      if (row > 8) row -= 9;
    } else {
      column = std::min(column, 10);
      row = std::clamp(row, 5, 8);
      if (column == 10 && row == 8) column = 9;
    }
    if (m_dragState == 0) {
      ShowKeyCursor(true);
    } else if (m_pLayout != nullptr) {
      ViewRect r;
      if (GetKeyCursorRect(&r)) {
        const int a = (*m_pLayout)[kPieceSize];
        DrawDragImage(r.left + r.Width() / 2, r.top + r.Height() / 2 - 2 * (a / 4));
      }
    }
    return true;
  }
  // Select: the cell as a view target.
  int area = column, index = row;
  if (column < 0) {
    area = VIEW_AREA_UPPERHAND;
    // Kinds run row by row: (-1, 0) is 1, (-2, 1) is 2, (-1, 1) is 3, (-1, 3) is 7.
    index = column + 2 * row + 2;
  } else if (column > 8) {
    area = VIEW_AREA_LOWERHAND;
    // The lower hand mirrors the upper one: (9, 8) is 1, (10, 7) is 2, (9, 5) is 7.
    index = 26 - 2 * row - column;
  }
  if (m_dragState == 0) {
    ShowKeyCursor(false);
    if (PickUpPiece(area, index, -1, -1)) {
      // No button is held, so the piece goes straight to the carried state; the next select key or
      // mouse click drops it.
      m_dragState = 2;
    } else {
      ShowKeyCursor(true);
    }
  } else if (m_dragState == 2) {
    DropPiece(area, index);
    m_bKeyCursor = 0;
  }
  return true;
}
