// Clock panels and the glide of a moving piece.
#include <algorithm>

#include "ui/shogi_view_base.h"

namespace kvs::ui {

namespace {

constexpr int kPanelExtra = 4;        // panels are restored this much wider
// 99:59:59, the highest time that two hour digits can show.
constexpr int kMaxClockSeconds = 99 * 3600 + 59 * 60 + 59;

// The last decimal digit, kept within 0 to 9 for negative values too, so it can serve as a glyph
// index: 47 gives 7 and -3 also gives 7.
int Digit(long long value) { return static_cast<int>(((value % 10) + 10) % 10); }

}  // namespace

// Clocks come in player order but are stored by panel, 0 being the lower one. They are stored
// before the graphics check, so a later drawing finds them. The second record is read from
// clocks[1] even when which is 1; null redraws the stored values.
void CShogiViewBase::DrawInfoPanels(int which, const ClockState* clocks) {
  if (clocks != nullptr) {
    const int firstPanel = m_bSenteBelow ? 0 : 1;
    if (which != 1) m_clocks[firstPanel] = clocks[0];
    if (which >= 1) m_clocks[1 - firstPanel] = clocks[1];
  }
  if (m_pLayout == nullptr || !m_pBackBuffer || !m_pBoardBitmap) return;
  const DesignLayout& L = *m_pLayout;
  for (int panel = 0; panel < 2; ++panel) {
    // which names a player; the player's panel depends on the board's turn.
    const int player = m_bSenteBelow ? panel : 1 - panel;
    if (which != 2 && which != player) continue;
    const int x = m_originX + (panel == 0 ? L[kLowerClockX] : L[kUpperClockX]);
    const int y = m_originY + (panel == 0 ? L[kLowerClockY] : L[kUpperClockY]);
    // Puts the board picture back first, because the glyphs are drawn with transparency and old
    // digits would show through.
    m_pBackBuffer->Copy(x, y, L[kClockWidth] + kPanelExtra, L[kClockHeight], *m_pBoardBitmap, x - m_originX,
                        y - m_originY);
    DrawInfoPanel(panel, x, y, L[kClockWidth], L[kClockHeight]);
  }
}

// Copies what the buffer holds without redrawing it, so DrawInfoPanels must have run first. The
// width includes the same extra pixels that were restored there.
void CShogiViewBase::PaintInfoPanel(ViewDevice& dc, int which) {
  if (m_pLayout == nullptr || !m_pBackBuffer) return;
  const DesignLayout& L = *m_pLayout;
  for (int panel = 0; panel < 2; ++panel) {
    const int player = m_bSenteBelow ? panel : 1 - panel;
    if (which != 2 && which != player) continue;
    const int x = m_originX + (panel == 0 ? L[kLowerClockX] : L[kUpperClockX]);
    const int y = m_originY + (panel == 0 ? L[kLowerClockY] : L[kUpperClockY]);
    dc.Blit(*m_pBackBuffer, x, y, x, y, L[kClockWidth] + kPanelExtra, L[kClockHeight]);
  }
}

// Draws one panel over a background already restored. Captions come from the sheet's top row and
// small glyphs from the second; the rows are centred in the height as a block. A phase outside 0
// to 4 draws nothing.
void CShogiViewBase::DrawInfoPanel(int panel, int x, int y, int width, int height) {
  if (m_pLayout == nullptr || !m_pBackBuffer || !m_pAccessorySheet || panel < 0 || panel > 1) return;
  const DesignLayout& L = *m_pLayout;
  const ClockState& c = m_clocks[panel];
  const int R = L[kAccessoryRow], C = L[kCaptionWidth], S = L[kSmallDigitWidth], mark = L[kCountMarkWidth];
  const int right = x + width;
  DibSurface& back = *m_pBackBuffer;
  const DibSurface& acc = *m_pAccessorySheet;
  auto caption = [&](int k, int top) { back.CopyTransparent(x, top, C, R, acc, k * C, 0, m_accessoryKey); };
  auto small = [&](int glyph, int left, int top, int w) {
    back.CopyTransparent(left, top, w, R, acc, glyph * S, R, m_accessoryKey);
  };
  switch (c.phase) {
    case 0: {
      const int t = y + (height - 2 * R) / 2;
      caption(0, t);
      caption(1, t + R);
      DrawClockDigits(right, t, c.last_charge);
      DrawClockDigits(right, t + R, c.time);
      break;
    }
    case 1: {
      const int t = y + (height - R) / 2;
      caption(1, t);
      DrawClockDigits(right, t, c.time);
      break;
    }
    case 2:
    case 3:
    case 4: {
      const int t = y + (height - 3 * R) / 2;
      for (int k = 0; k < 3; ++k) caption(2 + k, t + k * R);
      // The first row counts down in phase 2 and shows zero in phases 3 and 4. The arrow below
      // stands on row phase - 2.
      DrawClockDigits(right, t, c.phase == 2 ? c.time : 0);
      back.CopyTransparent(x + C, t + (c.phase - 2) * R, L[kArrowWidth], R, acc, 13 * S, R, m_accessoryKey);
      // The second row shows this value, a separator and byoyomi, two digits each. In phase 3 with
      // time 12 and byoyomi 30 it shows 12 and 30; in phase 2 the left value is 0 and in phase 4
      // it is the full byoyomi. Higher digits are dropped, so 125 would show as 25.
      const long long A = c.phase == 2 ? 0 : c.phase == 3 ? c.time : c.byoyomi;
      small(Digit(A / 10), right - 5 * S, t + R, S);
      small(Digit(A), right - 4 * S, t + R, S);
      small(10, right - 3 * S, t + R, S);
      small(Digit(c.byoyomi / 10), right - 2 * S, t + R, S);
      small(Digit(c.byoyomi), right - S, t + R, S);
      const long long W = c.phase == 4 ? c.time : 0;
      small(Digit(W / 10), right - 2 * S, t + 2 * R, S);
      small(Digit(W), right - S, t + 2 * R, S);
      // Marks run leftwards and stop before the arrow's column.
      const int limit = x + C + L[kArrowWidth];
      // Leaves a gap of two mark widths before the digits. With right = 200, S = 10 and mark = 8
      // the first mark is at 156; with the limit at 120, at most five fit, the last at 124.
      // UsableLayout guarantees a positive mark width, so the position keeps moving left.
      int left = right - 2 * S - 3 * mark;
      for (int i = 0; i < c.counts_left && left >= limit; ++i, left -= mark) small(12, left, t + 2 * R, mark);
      break;
    }
    default:
      break;
  }
}

// Draws right-aligned minutes and seconds in small digits, or with hours in large digits from 3600
// seconds on. 3725 becomes 1:02:05. Values outside the range are clamped, so negative times show
// as 00:00.
void CShogiViewBase::DrawClockDigits(int right, int y, int seconds) {
  if (m_pLayout == nullptr || !m_pBackBuffer || !m_pAccessorySheet) return;
  const DesignLayout& L = *m_pLayout;
  const int R = L[kAccessoryRow];
  const int s = std::clamp(seconds, 0, kMaxClockSeconds);
  DibSurface& back = *m_pBackBuffer;
  const DibSurface& acc = *m_pAccessorySheet;
  const bool large = s >= 3600;
  const int e = large ? L[kLargeDigitWidth] : L[kSmallDigitWidth];
  // Large digits are in the sheet's third row, spaced by their own width.
  const int row = large ? 2 * R : R;
  auto glyph = [&](int g, int left, int w) { back.CopyTransparent(left, y, w, R, acc, g * e, row, m_accessoryKey); };
  const int ms = s % 3600;
  if (large) {
    const int x0 = right - 7 * e;
    // The tens of hours appear only from ten hours on; below that their place stays empty.
    if (s > 35999) glyph(s / 36000, x0, e);
    glyph(s / 3600 % 10, x0 + e, e);
    glyph(11, x0 + 2 * e, e / 2);
  }
  // Minutes start four digits and a half-width separator from the right edge, so they line up with
  // the seconds whether or not hours are shown.
  const int x = right - e / 2 - 4 * e;
  glyph(ms / 600, x, e);
  glyph(ms / 60 % 10, x + e, e);
  glyph(11, x + 2 * e, e / 2);
  glyph(ms % 60 / 10, right - 2 * e, e);
  glyph(ms % 10, right - e, e);
}

// Gives the top-left corner for a piece centred in the slot, not the middle point. Needs a layout
// and an area of 0 or 1.
void CShogiViewBase::SlotCentre(int area, int kind, int* x, int* y) const {
  const int a = (*m_pLayout)[kPieceSize];
  const ViewRect& r = m_handSlots[area][kind];
  *x = r.left + (r.Width() - a) / 2;
  *y = r.top + (r.Height() - a) / 2;
}

// Uses the top-left cell of the piece sheet as scratch space: the buffer's background first, then
// the piece over it. The finished cell can go to the device in one copy, without a moment in which
// the piece is missing.
void CShogiViewBase::ComposeScratch(int x, int y, int code) {
  const int a = (*m_pLayout)[kPieceSize];
  m_pPieceSheet->Copy(0, 0, a, a, *m_pBackBuffer, x, y);
  m_pPieceSheet->CopyTransparent(0, 0, a, a, *m_pPieceSheet, (code & 15) * a, (code & 0x10) != 0 ? a : 0,
                                 m_pieceKey);
}

// Moves the piece on the device and leaves the back buffer unchanged, so the buffer must already
// be without the piece at its start, or the restoring copies would bring it back.
void CShogiViewBase::Glide(ViewDevice& dc, int sx, int sy, int ex, int ey, int code, int steps, int duration) {
  const int a = (*m_pLayout)[kPieceSize];
  ComposeScratch(sx, sy, code);
  dc.Blit(*m_pPieceSheet, sx, sy, 0, 0, a, a);
  const std::uint32_t t0 = m_ticks->Tick();
  int px = sx, py = sy;
  for (int k = 1; k <= steps; ++k) {
    // Counting back from the end makes the last step land exactly on it. From 100 to 200 in 20
    // steps, step 5 is at 200 - 100 * 15 / 20 = 125.
    const int x = ex + (sx - ex) * (steps - k) / steps;
    const int y = ey + (sy - ey) * (steps - k) / steps;
    ComposeScratch(x, y, code);
    if (duration > 0) {
      // Wake times are measured from the start, so a slow step does not delay the later ones; at
      // 200 ms, a step is due every 10 ms. The signed difference stays right when the tick counter
      // wraps round.
      const std::uint32_t wake = t0 + static_cast<std::uint32_t>(duration * k / steps);
      const auto ahead = static_cast<std::int32_t>(wake - m_ticks->Tick());
      if (ahead > 0) m_ticks->Sleep(static_cast<std::uint32_t>(ahead));
    }
    // The old place is restored before the piece is drawn at the new one; the two usually overlap,
    // and the other order would erase part of it.
    dc.Blit(*m_pBackBuffer, px, py, px, py, a, a);
    dc.Blit(*m_pPieceSheet, x, y, 0, 0, a, a);
    px = x;
    py = y;
  }
}

// Checks the move before changing anything, then lifts the piece, stores its arrival, glides and
// redraws the target. The target's new content is stored before the glide but drawn after it, so a
// captured piece stays visible until the moving one lands.
int CShogiViewBase::AnimateMove(ViewDevice& dc, int fa, int fr, int ta, int tr, int promote, int flags,
                                int duration) {
  if (m_pLayout == nullptr || !m_pBackBuffer || !m_pPieceSheet) return 0;
  auto validSquare = [](int area, int row) { return area >= 0 && area <= 8 && row >= 0 && row <= 8; };
  auto validHand = [](int area, int kind) {
    return (area == VIEW_AREA_LOWERHAND || area == VIEW_AREA_UPPERHAND) && kind >= 1 && kind <= 7;
  };
  if (!validSquare(fa, fr) && !validHand(fa, fr)) return 0;
  if (!validSquare(ta, tr) && !(ta == VIEW_AREA_LOWERHAND || ta == VIEW_AREA_UPPERHAND)) return 0;
  const DesignLayout& L = *m_pLayout;
  const int a = L[kPieceSize], w = L[kSquareWidth], h = L[kSquareHeight];
  const int X0 = m_originX + L[kBoardX] + (w - a) / 2, Y0 = m_originY + L[kBoardY] + (h - a) / 2;
  duration = std::min(duration, kMaxAnimationDuration);

  int code, sx, sy;
  if (fa >= 10) {
    if (m_hands[fa - 10][fr] <= 0) return 0;
    code = fr | (fa == VIEW_AREA_UPPERHAND ? 0x10 : 0);
  } else {
    code = m_squares[fa * 9 + fr];
    // An empty square has nothing to move, and a piece with bit 8 set cannot go straight to a
    // hand.
    if (code == 0 || (ta >= 10 && (code & 8) != 0)) return 0;
  }
  // A piece that goes to a hand must be one that a hand holds.
  if (ta >= 10 && (code & 7) == 0) return 0;
  if (fa >= 10) {
    --m_hands[fa - 10][fr];
    DrawHandSlot(&dc, fa - 10, fr, 0);
    SlotCentre(fa - 10, fr, &sx, &sy);
  } else {
    m_squares[fa * 9 + fr] = 0;
    DrawSquare(&dc, fa, fr, 0);
    sx = X0 + fa * w;
    sy = Y0 + fr * h;
  }

  int ex, ey, kind = 0, captured = 0;
  if (ta >= 10) {
    kind = code & 7;
    ++m_hands[ta - 10][kind];
    SlotCentre(ta - 10, kind, &ex, &ey);
  } else {
    // Read before the square is overwritten. If source and target are the same square it is
    // already 0, so a piece cannot capture itself.
    captured = m_squares[ta * 9 + tr];
    int arriving = code;
    // Toggles bit 8, so 1 becomes 9 and 9 becomes 1; codes whose low three bits are zero are left
    // alone. The glide still uses the old code, and the new face appears on arrival.
    if (promote != 0 && (arriving & 7) != 0) arriving ^= 8;
    if ((flags & 4) != 0) arriving ^= 0x10;
    m_squares[ta * 9 + tr] = arriving;
    // A captured piece loses bit 8, so 0x1B becomes 0x13. Code 8 itself keeps it and is therefore
    // kept out of the hands below.
    if ((captured & 15) >= 9) captured &= ~8;
    ex = X0 + ta * w;
    ey = Y0 + tr * h;
  }
  // A negative duration jumps in a single step; zero runs the 20 steps without waiting.
  const int steps = duration >= 0 ? 20 : 1;
  if ((flags & 1) != 0) Glide(dc, sx, sy, ex, ey, code, steps, duration);
  if (ta >= 10) DrawHandSlot(&dc, ta - 10, kind, 0);
  else DrawSquare(&dc, ta, tr, 0);

  // Flag 2 alone decides whether the captured piece glides to a hand and is counted there. The
  // hand is the mover's, taken from the code before flag 4 could change its side.
  if ((flags & 2) != 0 && captured != 0) {
    const int capturedKind = captured & 15;
    const int area = (code & 0x10) != 0 ? 1 : 0;
    // The captured kings and unknown codes stay out of the hands.
    if (capturedKind >= 1 && capturedKind <= 7) {
      int hx, hy;
      SlotCentre(area, capturedKind, &hx, &hy);
      // The target square has been redrawn by now, so the piece that landed shows as the captured
      // one leaves. The count rises after the glide, so the slot does not show the piece early.
      Glide(dc, ex, ey, hx, hy, captured, steps, duration);
      ++m_hands[area][capturedKind];
      DrawHandSlot(&dc, area, capturedKind, 0);
    }
  }
  return 1;
}

}  // namespace kvs::ui
