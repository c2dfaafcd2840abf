// Board edit and record edit through the document: the set-ups, transfers
// and side changes with the question before a record goes, and record
// edit's deletions, special moves and move times, with a view that answers
// the dialogs from the test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_ids.h"
#include "app/kvs_doc.h"
#include "game_util.h"
#include "platform/memory_settings_store.h"
#include "records/kifu_record.h"
#include "records/kifu_tree.h"
#include "records/koma_code.h"
#include "recording_view.h"

namespace {

using kvs::platform::IDCANCEL;
using kvs::platform::IDNO;
using kvs::platform::IDOK;
using kvs::platform::IDYES;

// Asked when the record has moves but no unsaved changes. A modified record gets an offer to save
// in place of this question.
constexpr char kAskBoardChange[] = "盤面を変更すると棋譜が消去されます。\nよろしいですか。";
constexpr char kAskDeleteKifu[] = "棋譜を全消去します。本当によろしいですか？";

// GetText can give null for a text that is not set, which std::string must not be built from.
std::string Text(const TextString& t) { return t.GetText() != nullptr ? t.GetText() : ""; }

int OnBoard(const KifuPosition& p) {
  int n = 0;
  for (int rank = 1; rank <= 9; ++rank)
    for (int file = 1; file <= 9; ++file) n += p.GetSquare(file, rank) != 0 ? 1 : 0;
  return n;
}

// Runs over the kinds from KOMA_FU to KOMA_HI, which leaves out the king. A full set of 40 pieces
// therefore gives at most 38 in the hands.
int InHand(const KifuPosition& p, int side) {
  int n = 0;
  for (int kind = KOMA_FU; kind <= KOMA_HI; ++kind) n += p.GetHandCount(side, kind);
  return n;
}

// RecordingView answers the dialogs and ScriptedMessageBoxService the boxes, both from what the
// test sets beforehand, so an answer has to be in place before the command runs.
class DocEditTest : public ::testing::Test {
 protected:
  DocEditTest() : settings(&store), doc(&settings, &boxes) {
    settings.stateFlags = STATE_WORD_VIEWING;
    doc.SetView(&view);
  }

  // An unmodified record of four moves with a name, in the mode given.
  void MakeRecord(uint32_t word) {
    // Played straight into the game and not through the document's commands, so the record counts
    // as unmodified and a board change asks its OK/Cancel question.
    testutil::Play(*doc.m_pGame, {7776, 3334, 2726, 8384});
    doc.m_pGame->record->names[0] = "先手の人";
    settings.stateFlags = word;
  }
  // The root is a move node without a move; the position behind it is the record's start.
  const KifuPosition& Start() const { return doc.m_pGame->record->root->next->position; }
  int Line() const { return doc.m_pGame->record->GetLineLength(); }
  int Ply() const { return doc.m_pGame->current->next->ply; }

  kvs::platform::MemorySettingsStore store;
  AppSettings settings;
  kvs::platform::ScriptedMessageBoxService boxes;
  CKVSDoc doc;
  RecordingView view;
};

// ---------------------------------------------------------------------------
// Board edit

TEST_F(DocEditTest, EachSetUpGivesItsHandicapPositionAndKeepsTheHeaders) {
  // Each bit set in code takes one piece from the upper player: 0x201 has two, which leaves 18,
  // and 0x30F has six, which leaves 14. The lower player keeps 20 throughout.
  const struct {
    int id;
    int code;
    int gotePieces;  // the upper player's pieces on the board
  } cases[] = {
      {cmd::ID_INIT_HIRATE, 0, 20},        {cmd::ID_INIT_HIRATE + 1, 1, 19},
      {cmd::ID_INIT_HIRATE + 2, 0x100, 19}, {cmd::ID_INIT_HIRATE + 3, 0x200, 19},
      {cmd::ID_INIT_HIRATE + 4, 0x201, 18}, {cmd::ID_INIT_HIRATE + 5, 0x300, 18},
      {cmd::ID_INIT_HIRATE + 6, 0x303, 16}, {cmd::ID_INIT_HIRATE + 7, 0x30F, 14},
      {cmd::ID_INIT_HACHIMAI, 0x33F, 12},
  };
  settings.stateFlags = STATE_WORD_BOARDEDIT;
  doc.m_pGame->record->names[1] = "上手の人";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    view.hints.clear();
    // From the second turn on the game is already marked modified by the turn before. No box comes
    // even so, because the record has no moves to lose.
    doc.OnInitPosition(c.id);
    KifuPosition expected;
    expected.SetInitial(c.code);
    expected.Recount();
    EXPECT_TRUE(doc.m_pGame->position->Equals(expected));
    EXPECT_TRUE(Start().Equals(expected));
    EXPECT_EQ(OnBoard(Start()), 20 + c.gotePieces);
    EXPECT_EQ(doc.m_pGame->modified, 1) << "a new start counts as a change";
    EXPECT_EQ(view.hints, std::vector<int>{UPDATE_ALL});
  }
  // A record without moves changes without a question and keeps its names.
  EXPECT_TRUE(boxes.Boxes().empty());
  EXPECT_EQ(Text(doc.m_pGame->record->names[1]), "上手の人");

  // Outside board edit nothing happens.
  settings.stateFlags = STATE_WORD_KIFUEDIT;
  doc.OnInitPosition(cmd::ID_INIT_HIRATE);
  // The last set-up left 20 + 12 pieces. An even start would show 40.
  EXPECT_EQ(OnBoard(Start()), 32);
}

TEST_F(DocEditTest, TheMateProblemSetUpAsksOnceAndLeavesTheDefendersKingAlone) {
  MakeRecord(STATE_WORD_BOARDEDIT);
  boxes.Answer(IDOK);
  doc.OnInitPosition(cmd::ID_INIT_TSUME);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, kAskBoardChange);
  EXPECT_EQ(Line(), 0);
  const KifuPosition& p = *doc.m_pGame->position;
  // One king on the board and 38 pieces in the second player's hand make 39: the first player's
  // king is in neither place.
  EXPECT_EQ(OnBoard(p), 1);
  EXPECT_EQ(p.GetSquare(5, 1), KOMA_OU | KOMA_GOTE);
  EXPECT_EQ(InHand(p, 1), 38);
  EXPECT_EQ(p.teban, 0);
  EXPECT_EQ(InHand(p, 0), 0);
  EXPECT_TRUE(Start().Equals(p));
  EXPECT_EQ(doc.Title(), "無題");

  // Cancelled: the record, the position and the mode stay, and the second
  // step does not ask again.
  doc.m_pGame->record->Reset(0);
  // The cursor and the position are not part of the record and are put back by hand, or Play would
  // go on from the mate problem's board.
  doc.m_pGame->current = doc.m_pGame->record->root;
  *doc.m_pGame->position = Start();
  testutil::Play(*doc.m_pGame, {7776});
  const KifuPosition before = *doc.m_pGame->position;
  boxes.Answer(IDCANCEL);
  doc.OnInitPosition(cmd::ID_INIT_TSUME);
  // The count includes the box from the first half, so the cancelled command added exactly one.
  EXPECT_EQ(boxes.Boxes().size(), 2u);
  EXPECT_EQ(Line(), 1);
  EXPECT_TRUE(doc.m_pGame->position->Equals(before));
  EXPECT_EQ(settings.stateFlags, STATE_WORD_BOARDEDIT);
}

TEST_F(DocEditTest, TransfersAndSideChangesMoveThePiecesAsNamed) {
  settings.stateFlags = STATE_WORD_BOARDEDIT;
  const KifuPosition even = *doc.m_pGame->position;
  struct Step {
    void (CKVSDoc::*run)();
    int board, sente, gote, teban;
  };
  // The even start has 40 pieces on the board. The first transfer leaves the two kings and gives
  // 38 to one hand, and the flip exchanges the hands but not the turn. The last two steps find an
  // empty hand and a board with only kings, so they must change nothing.
  const Step steps[] = {
      {&CKVSDoc::OnBoardToSenteHand, 2, 38, 0, 0}, {&CKVSDoc::OnSenteHandToGote, 2, 0, 38, 0},
      {&CKVSDoc::OnChangeTurn, 2, 0, 38, 1},      {&CKVSDoc::OnFlipSides, 2, 38, 0, 1},
      {&CKVSDoc::OnGoteHandToSente, 2, 38, 0, 1}, {&CKVSDoc::OnBoardToGoteHand, 2, 38, 0, 1},
  };
  for (const Step& s : steps) {
    (doc.*s.run)();
    const KifuPosition& p = *doc.m_pGame->position;
    EXPECT_EQ(OnBoard(p), s.board);
    EXPECT_EQ(InHand(p, 0), s.sente);
    EXPECT_EQ(InHand(p, 1), s.gote);
    EXPECT_EQ(p.teban, s.teban);
    EXPECT_TRUE(Start().Equals(p)) << "the start follows every change";
  }
  // The flip turned the kings round: the first player's king stands where
  // the second player's stood.
  EXPECT_EQ(doc.m_pGame->position->GetSquare(5, 9), KOMA_OU);
  EXPECT_EQ(doc.m_pGame->position->GetSquare(5, 1), KOMA_OU | KOMA_GOTE);

  // Flipping twice gives the position back.
  doc.OnInitPosition(cmd::ID_INIT_HIRATE + 3);
  // Taken from a handicap start because that is not symmetrical: the flip has to make a visible
  // difference before the second one can undo it.
  const KifuPosition handicap = *doc.m_pGame->position;
  doc.OnFlipSides();
  EXPECT_FALSE(doc.m_pGame->position->Equals(handicap));
  doc.OnFlipSides();
  EXPECT_TRUE(doc.m_pGame->position->Equals(handicap));
  EXPECT_FALSE(handicap.Equals(even));
  EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(DocEditTest, CancellingTheQuestionKeepsRecordPositionAndMode) {
  void (CKVSDoc::*const commands[])() = {&CKVSDoc::OnBoardToSenteHand, &CKVSDoc::OnBoardToGoteHand,
                                         &CKVSDoc::OnSenteHandToGote,  &CKVSDoc::OnGoteHandToSente,
                                         &CKVSDoc::OnFlipSides,        &CKVSDoc::OnChangeTurn};
  // One record serves the six commands, since a cancelled one must leave it ready for the next.
  MakeRecord(STATE_WORD_BOARDEDIT);
  const KifuPosition shown = *doc.m_pGame->position;
  for (auto run : commands) {
    boxes.Answer(IDCANCEL);
    (doc.*run)();
    EXPECT_EQ(Line(), 4);
    EXPECT_EQ(Ply(), 4);
    EXPECT_TRUE(doc.m_pGame->position->Equals(shown));
    EXPECT_EQ(Text(doc.m_pGame->record->names[0]), "先手の人");
  }
  EXPECT_EQ(boxes.Boxes().size(), std::size(commands));
  // OK: the shown position becomes the start of an empty record, changed.
  doc.OnChangeTurn();
  // No answer was queued for this box, and the scripted service then replies OK. The names go
  // together with the moves here, whereas a set-up on a record without moves keeps them.
  EXPECT_EQ(Line(), 0);
  EXPECT_EQ(doc.m_pGame->position->teban, 1 - shown.teban);
  EXPECT_EQ(Text(doc.m_pGame->record->names[0]), "");
  EXPECT_TRUE(doc.modified);
}

// ---------------------------------------------------------------------------
// Record edit

TEST_F(DocEditTest, DeletingFromTheStartNeedsNoQuestionButDeletingTheRecordAsks) {
  MakeRecord(STATE_WORD_KIFUEDIT);
  // Truncating removes the move under the cursor and what follows it. At ply 0 there is no such
  // move, so the whole line goes.
  doc.GoToMove(0, false);
  doc.OnTruncateKifu();
  EXPECT_TRUE(boxes.Boxes().empty());
  EXPECT_EQ(Line(), 0);
  EXPECT_TRUE(doc.modified);

  // A handicap start makes the later check tell: deleting the record must not fall back to the
  // even position. The upper player moves first from it, hence 3142 as the first move.
  doc.m_pGame->record->Reset(0x100);
  doc.m_pGame->current = doc.m_pGame->record->root;
  *doc.m_pGame->position = Start();
  testutil::Play(*doc.m_pGame, {3142, 7776});
  doc.m_pGame->record->names[0] = "残る名前";
  boxes.Answer(IDNO);
  doc.OnDeleteKifu();
  EXPECT_EQ(Line(), 2);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, kAskDeleteKifu);
  view.hints.clear();
  boxes.Answer(IDYES);
  doc.OnDeleteKifu();
  EXPECT_EQ(Line(), 0);
  EXPECT_EQ(Ply(), 0);
  EXPECT_EQ(Start().teaiwari, 0x100) << "the start position stays";
  EXPECT_TRUE(doc.m_pGame->position->Equals(Start()));
  EXPECT_EQ(Text(doc.m_pGame->record->names[0]), "残る名前");
  EXPECT_EQ(view.hints, std::vector<int>{UPDATE_POSITION | UPDATE_CLOCKS});

  // Only in record edit.
  settings.stateFlags = STATE_WORD_VIEWING;
  // One move gives both commands something to delete, so a line length of 1 afterwards shows that
  // the mode stopped them.
  testutil::Play(*doc.m_pGame, {3142});
  doc.OnDeleteKifu();
  doc.OnTruncateKifu();
  EXPECT_EQ(Line(), 1);
}

TEST_F(DocEditTest, DeletingFromAMoveKeepsTheOtherMovesThere) {
  MakeRecord(STATE_WORD_KIFUEDIT);
  // An alternative third move, and the cursor back on the main one.
  doc.GoToMove(2, false);
  testutil::Play(*doc.m_pGame, {1716});
  // Playing 1716 made it the chosen move at ply 2. Variation 0 is the older 2726, and selecting it
  // first lets GoToMove(3) land there.
  doc.m_pGame->record->SelectVariation(2, 0, false);
  doc.m_pGame->current = doc.m_pGame->record->GetLineNode(2);
  doc.GoToMove(3, false);
  ASSERT_EQ(doc.m_pGame->current->move.to_file, 2);
  view.hints.clear();
  doc.OnTruncateKifu();
  EXPECT_EQ(Ply(), 2);
  const KifuPositionNode* at = doc.m_pGame->current->next;
  ASSERT_EQ(at->child_count, 1);
  EXPECT_EQ(at->children[0]->move.to_file, 1) << "the alternative stays";
  KifuPosition replayed;
  replayed.SetInitial(0);
  for (int code : {7776, 3334}) {
    // The four digits are from file, from rank, to file and to rank: 7776 goes from 7,7 to 7,6.
    // CompleteMove has to fill in the piece before the move can be made.
    KifuMove m(code / 1000, code / 100 % 10, code / 10 % 10, code % 10, 0, 0, 0, SASHITE_NORMAL);
    ASSERT_TRUE(replayed.CompleteMove(m));
    replayed.MakeMove(m);
  }
  EXPECT_TRUE(doc.m_pGame->position->Equals(replayed));
  EXPECT_TRUE(doc.modified);
  EXPECT_EQ(view.hints, std::vector<int>{UPDATE_POSITION | UPDATE_CLOCKS | UPDATE_COMMENT});
}

TEST_F(DocEditTest, EachSpecialMoveIndexGivesItsTypeAndIsNotDuplicated) {
  // In the order of the dialog's list, so the index the view answers with picks the entry to
  // expect.
  const int types[] = {SASHITE_CHUDAN,      SASHITE_TORYO,        SASHITE_TSUMI,
                       SASHITE_KIREMAKE,    SASHITE_HANSOKUMAKE,  SASHITE_MAKE,
                       SASHITE_HANSOKUGACHI, SASHITE_KACHI,       SASHITE_SENNICHITE,
                       SASHITE_SENNICHITE_SENTEOUTE, SASHITE_SENNICHITE_GOTEOUTE, SASHITE_JISHOGI};
  MakeRecord(STATE_WORD_KIFUEDIT);
  doc.GoToMove(3, false);
  int expectedShown = 1;  // 投了 the first time in a run
  for (int index = 0; index < 12; ++index) {
    SCOPED_TRACE(index);
    view.specialAnswer = index;
    doc.OnInsertSpecialMove();
    ASSERT_FALSE(view.specialShown.empty());
    EXPECT_EQ(view.specialShown.back(), expectedShown);
    expectedShown = index;
    EXPECT_EQ(Ply(), 3) << "the cursor stays";
    const KifuPositionNode* at = doc.m_pGame->current->next;
    const KifuMoveNode* added = at->GetChild(at->child_count - 1);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->move.type, types[index]);
    EXPECT_EQ(added->move.piece, KOMA_OU | KOMA_GOTE) << "the king of the side to move";
    // At ply 3 there is the record's own fourth move and one special move for each turn so far, so
    // index 0 gives 2 and index 11 gives 13.
    EXPECT_EQ(at->child_count, index + 2);
    EXPECT_EQ(at->GetChild(at->child_selected), added);
  }
  // The same move again selects the one there.
  view.specialAnswer = 4;
  doc.OnInsertSpecialMove();
  EXPECT_EQ(doc.m_pGame->current->next->child_count, 13);
  // Not on a special move, and a cancelled dialog changes nothing.
  doc.GoToMove(4, false);
  // The special move chosen last is the selected continuation, so going to ply 4 landed on it and
  // not on 8384.
  ASSERT_NE(doc.m_pGame->current->move.type, SASHITE_NORMAL);
  const std::size_t runs = view.specialShown.size();
  doc.OnInsertSpecialMove();
  EXPECT_EQ(view.specialShown.size(), runs);
  doc.GoToMove(0, false);
  view.specialOk = false;
  doc.OnInsertSpecialMove();
  EXPECT_EQ(doc.m_pGame->current->next->child_count, 1);
  EXPECT_EQ(doc.m_specialMoveChoice, 4);
}

TEST_F(DocEditTest, MoveTimeForOneMoveOrAllRecomputesTheClocks) {
  MakeRecord(STATE_WORD_KIFUEDIT);
  settings.clocks[0].Init(600, 0, 0);
  settings.clocks[1].Init(600, 0, 0);
  doc.GoToMove(3, false);
  view.moveTimeAnswer = 70;
  doc.OnChangeMoveTime();
  EXPECT_EQ(view.moveTimeShown, std::vector<int>{0});
  EXPECT_EQ(doc.m_pGame->current->seconds, 70);
  EXPECT_EQ(doc.m_pGame->record->GetLineNode(1)->seconds, 0);
  EXPECT_TRUE(doc.modified);
  // A second pair of clocks is computed from the same record, so the settings are compared with a
  // fresh result and not with their own old values.
  ClockState fresh[2];
  fresh[0].Init(600, 0, 0);
  fresh[1].Init(600, 0, 0);
  doc.m_pGame->ComputeClocks(fresh);
  EXPECT_EQ(settings.clocks[0].time, fresh[0].time);
  EXPECT_NE(settings.clocks[0].time, 600) << "the first player's third move counted";

  view.moveTimeAnswer = 5;
  view.moveTimeAll = true;
  doc.OnChangeMoveTime();
  EXPECT_EQ(view.moveTimeShown.back(), 70);
  for (int ply = 1; ply <= 4; ++ply) EXPECT_EQ(doc.m_pGame->record->GetLineNode(ply)->seconds, 5);
  // The fourth move has 5 seconds as well, but it lies behind the cursor and is not charged.
  EXPECT_EQ(settings.clocks[1].time, 600 - 5) << "one move of the second player before ply 3";

  // Not at the start.
  doc.GoToMove(0, false);
  doc.OnChangeMoveTime();
  // The dialog was not opened a third time, because ply 0 has no move to time.
  EXPECT_EQ(view.moveTimeShown.size(), 2u);
}

}  // namespace
