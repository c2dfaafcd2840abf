// Helpers of the tests that drive the board view: the frame and the view
// opened and closed, where a square is on the window, a drag with the mouse,
// the selected line, and the checks that the record, the position and the
// picture agree.
#pragma once

#include <gtest/gtest.h>

#include <wx/gdicmn.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "app/frame/kvs_view.h"
#include "app/frame/main_frame.h"
#include "records/game_state.h"
#include "records/kifu_record.h"
#include "records/kifu_tree.h"
#include "window_test.h"

namespace testview {

// Record viewing, without voices or glides, on a machine measured before
// and without the start menu.
inline void QuietSettings(AppSettings& settings) {
  settings.stateFlags = STATE_WORD_VIEWING;
  settings.MachineSpeed = 1000;
  settings.AutoMenu = 0;
  std::fill(std::begin(settings.Sound), std::end(settings.Sound), 0);
  settings.AnimGame = settings.AnimEdit = settings.AnimPlay = 0;
}

// What every test view is given; the test adds the computer and the sound.
inline CKVSView::Services BaseServices(CKVSDoc& doc, AppSettings& settings, kvs::platform::MessageBoxService& boxes) {
  CKVSView::Services s;
  s.doc = &doc;
  s.settings = &settings;
  s.boxes = &boxes;
  s.startSound = [] { return 2; };
  return s;
}

// The main frame over the document at 800 x 576, shown; `gone` turns true
// when it is destroyed.
inline CMainFrame* ShowFrame(CKVSDoc& doc, kvs::platform::SettingsStore& store, kvs::platform::MessageBoxService& boxes,
                             bool& gone) {
  auto* frame = new CMainFrame(&doc, &store, &boxes);
  frame->SetOnDestroy([&gone] { gone = true; });
  frame->SetSize(0, 0, 800, 576);
  frame->Show();
  return frame;
}

// Creates the view in the frame, gives it to the document and waits until
// its start is done and what it posted has been handled.
template <class View>
void OpenView(View*& view, CMainFrame* frame, CKVSDoc& doc, const CKVSView::Services& services,
              kvs::platform::TickSource* ticks) {
  view = new View(testwin::InstallFolder(), testwin::Design(), services);
  // The panes would stand over the board that the tests read from the screen.
  view->SetPanesShownAtStart(false);
  ASSERT_TRUE(view->Create(frame));
  if (ticks != nullptr) view->SetTicks(ticks);
  doc.SetView(view);
  ASSERT_TRUE(testwin::PumpUntil([view] { return view->m_bInitialized != 0; }));
  ASSERT_TRUE(testwin::Drain());
}

// Destroys the frame unless it went already, and waits until it has.
inline void CloseFrame(CMainFrame* frame, const bool& gone) {
  if (frame == nullptr || gone) return;
  frame->Destroy();
  testwin::PumpUntil([&gone] { return gone; });
}

// The centre of a record square on the window.
inline wxPoint SquareCentre(const CKVSView& view, int file, int rank) {
  const kvs::ui::DesignLayout& L = *view.m_pLayout;
  const int column = view.m_bSenteBelow ? 9 - file : file - 1;
  const int row = view.m_bSenteBelow ? rank - 1 : 9 - rank;
  return {view.m_originX + L[kvs::ui::kBoardX] + column * L[kvs::ui::kSquareWidth] + L[kvs::ui::kSquareWidth] / 2,
          view.m_originY + L[kvs::ui::kBoardY] + row * L[kvs::ui::kSquareHeight] + L[kvs::ui::kSquareHeight] / 2};
}

// The piece code the view shows on a record square (the lower side's pieces
// without the gote bit).
inline int ShownCode(const CKVSView& view, int file, int rank) {
  const int column = view.m_bSenteBelow ? 9 - file : file - 1;
  const int row = view.m_bSenteBelow ? rank - 1 : 9 - rank;
  return view.m_squares[column * 9 + row];
}

// Press, a move half way, a move onto the target, release.
inline void Drag(CKVSView& view, wxPoint from, wxPoint to) {
  view.OnLButtonDown(from.x, from.y);
  view.OnMouseMove((from.x + to.x) / 2, (from.y + to.y) / 2);
  view.OnMouseMove(to.x, to.y);
  view.OnLButtonUp(to.x, to.y);
}

// The moves of the selected line up to the cursor.
inline std::vector<KifuMove> SelectedLine(const GameState& g) {
  std::vector<KifuMove> moves;
  for (const KifuMoveNode* n = g.current; n->owner != nullptr; n = n->owner->GetParent(n->owner->parent_selected))
    moves.insert(moves.begin(), n->move);
  return moves;
}

// The record's start with the selected line's moves made is the position.
inline void ExpectLineGivesPosition(const GameState& g) {
  KifuPosition replay = g.record->root->next->position;
  for (const KifuMove& m : SelectedLine(g)) {
    if (m.type != SASHITE_NORMAL) continue;
    ASSERT_EQ(replay.MakeMove(m), 1);
  }
  EXPECT_TRUE(replay.Equals(*g.position)) << "record and position";
}

// The view shows the position's board and hands, and no piece is lifted.
inline void ExpectViewShows(const CKVSView& view, const KifuPosition& p) {
  for (int file = 1; file <= 9; ++file)
    for (int rank = 1; rank <= 9; ++rank) {
      const KomaCode k = p.GetSquare(file, rank);
      int code = k.IsEmpty() ? 0 : k.GetValue() & 0x1F;
      if (code != 0 && !view.m_bSenteBelow) code ^= 0x10;
      EXPECT_EQ(ShownCode(view, file, rank), code) << "square " << file << rank;
    }
  for (int side = 0; side < 2; ++side) {
    const int area = (side == 0) == view.m_bSenteBelow ? 0 : 1;
    for (int kind = 1; kind <= 7; ++kind)
      EXPECT_EQ(view.m_hands[area][kind], p.counts[side][kind]) << "hand " << side << kind;
  }
  EXPECT_EQ(view.m_dragState, 0);
  EXPECT_EQ(view.m_liftedPiece, 0);
}

}  // namespace testview
