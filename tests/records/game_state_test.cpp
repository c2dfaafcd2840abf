/*
 * Checks GameState and its clocks on games built in memory: repetition, time replay, pasting a
 * line and resetting the game. Play adds a move below the current node and then moves both current
 * and the board copy, and later calls rely on the two agreeing. Two independent slow versions,
 * CountedVerdict and ChargeByLoop, work out the expected repetition verdict and clock charge, and
 * the real code must agree with them over many inputs. A RecordingSink shows which list updates a
 * paste sends.
 */
#include "records/game_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "records/kifu_analysis.h"
#include "tests/records/position_util.h"
#include "tests/records/random_play.h"
#include "tests/records/record_util.h"

namespace {

using testutil::BoardMove;
using testutil::RecordingSink;

// Plays the move after the current node, as the document does, and stands
// on it.
KifuMoveNode* Play(GameState& game, int code, int seconds = 0) {
  // A code holds the from and to squares as four digits: 7776 moves from file 7 rank 7 to file 7
  // rank 6. BoardMove takes the piece from the board copy, so that copy must match the current
  // node.
  KifuMoveNode* node = game.record->AddMoveAtPly(
      game.current->next->ply, BoardMove(*game.position, code), seconds, nullptr, -1);
  EXPECT_NE(node, nullptr);
  // Both must move together, or the next code would be looked up on the board before this move.
  game.current = node;
  *game.position = node->next->position;
  return node;
}

void PlayAll(GameState& game, std::initializer_list<int> codes) {
  for (int code : codes) Play(game, code);
}

KifuMoveNode* PlaySpecial(GameState& game, int type, int seconds = 0) {
  // A special move has no squares. The king of the side to move stands in as its piece, so the
  // node still tells who resigned or stopped.
  const int king = game.position->teban == 0 ? KOMA_OU : KOMA_OU | KOMA_GOTE;
  KifuMoveNode* node = game.record->AddMoveAtPly(game.current->next->ply,
                                                 KifuMove(0, 0, 0, 0, king, 0, 0, type), seconds,
                                                 nullptr, -1);
  game.current = node;
  *game.position = node->next->position;
  return node;
}

// Meant for a new game, where current is still the root. The board copy is set as well because
// Play reads its moves from it.
void StartFrom(GameState& game, const KifuPosition& start) {
  ASSERT_TRUE(game.record->SetStartPosition(start));
  *game.position = start;
}

// ▲４八銀 △６二銀 ▲３九銀 △７一銀: back to the start every four plies.
constexpr int kSilverShuffle[4] = {3948, 7162, 4839, 6271};

// --- Repetition ---

TEST(GameStateTest, FourthOccurrenceIsRepetition) {
  GameState game;
  // A game without moves has its start once, which is no repetition.
  EXPECT_EQ(game.CheckSennichite(), 0);
  for (int ply = 1; ply <= 12; ++ply) {
    Play(game, kSilverShuffle[(ply - 1) % 4]);
    // The start stands at plies 0, 4, 8 and 12, so ply 12 is its fourth time. The positions
    // between have come up three times at most by then: ply 11 matches only 3 and 7.
    EXPECT_EQ(game.CheckSennichite(), ply == 12 ? SASHITE_SENNICHITE : 0) << "ply " << ply;
  }
}

TEST(GameStateTest, RepetitionFollowsTheCurrentLine) {
  GameState game;
  // Leaves a full repetition on the first line. Its plies 5 to 12 must not count once the game
  // moves to another branch.
  for (int ply = 1; ply <= 12; ++ply) Play(game, kSilverShuffle[(ply - 1) % 4]);
  // A variation from ply 4 that shuffles the other silver: the start
  // occurs at 0, 4 and 8 of this line only.
  game.current = game.record->GetLineNode(4);
  *game.position = game.current->next->position;
  // Brings the start back at ply 8 of the new branch, its third time there. Counting the abandoned
  // branch as well would already give a verdict.
  PlayAll(game, {7968, 3142, 6879, 4231});
  EXPECT_EQ(game.CheckSennichite(), 0);
  PlayAll(game, {3948, 7162, 4839, 6271});
  EXPECT_EQ(game.CheckSennichite(), SASHITE_SENNICHITE);
}

TEST(GameStateTest, SpecialMoveAtTheEndIsNoExtraOccurrence) {
  GameState game;
  for (int ply = 1; ply <= 8; ++ply) Play(game, kSilverShuffle[(ply - 1) % 4]);
  // The special node repeats the position of ply 8. Counted as a position of its own, it would
  // make a fourth occurrence and a false verdict.
  PlaySpecial(game, SASHITE_CHUDAN);
  EXPECT_EQ(game.CheckSennichite(), 0);
  game.current = game.record->GetLineNode(8);
  *game.position = game.current->next->position;
  for (int ply = 9; ply <= 12; ++ply) Play(game, kSilverShuffle[(ply - 1) % 4]);
  // Here the fourth occurrence is at ply 12, below the special node, and the verdict must still be
  // found from the node after it.
  PlaySpecial(game, SASHITE_CHUDAN);
  EXPECT_EQ(game.CheckSennichite(), SASHITE_SENNICHITE);
}

// Gote's king on 5一, sente's rook on 4八 and king on 5九, sente to move.
KifuPosition RookAndKings() {
  return testutil::MakePosition({{51, KOMA_OU | KOMA_GOTE}, {59, KOMA_OU}, {48, KOMA_HI}}, 0);
}

TEST(GameStateTest, PerpetualCheckNamesTheCheckingSide) {
  struct Case {
    const char* name;
    bool flip;
    int cycle[4];
    int verdict;
  };
  // In the first cycle the rook goes from 4八 to 5八 and back while the king steps between 5一 and
  // 4一, so each rook move attacks the king's new file. In the last one the king steps to 6一, and
  // the rook's return to 4八 gives no check.
  const Case cases[] = {
      // Sente's rook checks at every move: gote is in check at each turn.
      {"sente checks", false, {4858, 5141, 5848, 4151}, SASHITE_SENNICHITE_SENTEOUTE},
      // The same turned round: gote's rook checks.
      {"gote checks", true, {6252, 5969, 5262, 6959}, SASHITE_SENNICHITE_GOTEOUTE},
      // Check only every other move: a plain repetition.
      {"some checks", false, {4858, 5161, 5848, 6151}, SASHITE_SENNICHITE},
  };
  for (const Case& c : cases) {
    GameState game;
    KifuPosition start = RookAndKings();
    if (c.flip) {
      start.Flip();
      // Gote owns the rook after the flip and has to make the first move of the cycle.
      start.teban = 1;
    }
    StartFrom(game, start);
    for (int ply = 1; ply <= 12; ++ply) {
      Play(game, c.cycle[(ply - 1) % 4]);
      EXPECT_EQ(game.CheckSennichite(), ply == 12 ? c.verdict : 0) << c.name << " ply " << ply;
    }
  }
}

// The verdict from the positions of the line alone: the fourth-last
// occurrence of the last position's key, and whether a side was in check at
// every one of its turns from there on.
int CountedVerdict(const std::vector<KifuPosition>& line) {
  // The line holds the start and each position after it, so it is never empty and back() is valid.
  uint32_t key[2];
  line.back().ComputeHash(key);
  int occurrences = 0;
  // The size of the line stands for "no fourth occurrence". The backward walk counts the last
  // position itself as the first of the four.
  size_t first = line.size();
  for (size_t i = line.size(); i-- > 0;) {
    uint32_t here[2];
    line[i].ComputeHash(here);
    if (here[0] == key[0] && here[1] == key[1] && ++occurrences == 4) {
      first = i;
      break;
    }
  }
  if (first == line.size()) return SASHITE_NORMAL;
  // Both sides start as checked and lose the mark at the first turn out of check. Only turns from
  // the fourth-last occurrence on count, so checks before the cycle have no say.
  bool checked_every_turn[2] = {true, true};
  for (size_t i = first; i < line.size(); ++i) {
    const int side = line[i].teban;
    if (!line[i].InCheck(side)) checked_every_turn[side] = false;
  }
  // The mark belongs to the side being checked, while the verdict names the side giving check,
  // hence the crossed names.
  if (checked_every_turn[0]) return SASHITE_SENNICHITE_GOTEOUTE;
  if (checked_every_turn[1]) return SASHITE_SENNICHITE_SENTEOUTE;
  return SASHITE_SENNICHITE;
}

// Random games that mostly move a piece back to where it came from two
// plies before, now and then branching from a few plies back.
TEST(GameStateTest, RepetitionAgreesWithACountOverTheLine) {
  // Counts how often each verdict came up, with the verdict as index, so the codes must stay below
  // 16.
  int verdicts[16] = {};
  for (uint64_t seed = 1; seed <= 200; ++seed) {
    testutil::SplitMix64 rng(seed);
    GameState game;
    // Even seeds use the rook and two kings, odd seeds a fuller board whose first mover changes:
    // seeds 1 and 5 start with side 0, seeds 3 and 7 with side 1. Few pieces make repeats likely
    // within 150 steps.
    KifuPosition start = seed % 2 == 0 ? RookAndKings()
                                       : testutil::MakePosition({{55, KOMA_OU},
                                                                 {53, KOMA_OU | KOMA_GOTE},
                                                                 {28, KOMA_HI + KOMA_PROMOTED},
                                                                 {82, KOMA_HI | KOMA_GOTE},
                                                                 {62, KOMA_KI | KOMA_GOTE}},
                                                                static_cast<int>(seed / 2 % 2));
    start.Recount();
    StartFrom(game, start);
    std::vector<KifuPosition> line{start};
    std::vector<KifuMove> moves;
    for (int step = 0; step < 150; ++step) {
      // Goes back one to three plies. More than four positions are needed first, so the start is
      // never popped and at least one move remains.
      if (line.size() > 4 && rng.Below(30) == 0) {
        for (int back = 1 + rng.Below(3); back > 0; --back) {
          // line, moves and the current node step back together; line always has one entry more
          // than moves.
          line.pop_back();
          moves.pop_back();
          game.current = game.record->GetParent(game.current, -1);
        }
        *game.position = game.current->next->position;
        continue;
      }
      const std::vector<KifuMove> legal = testutil::LegalMoves(*game.position);
      if (legal.empty()) break;
      KifuMove m = legal[static_cast<size_t>(rng.Below(static_cast<int>(legal.size())))];
      if (moves.size() >= 2 && rng.Below(10) < 8) {
        // The entry two back is the same side's last move. When a legal move takes that piece
        // back, it is chosen eight times in ten, since purely random play would seldom repeat. A
        // drop has no square to go back to.
        const KifuMove& before = moves[moves.size() - 2];
        for (const KifuMove& c : legal) {
          if (!before.IsDrop() && c.from_file == before.to_file && c.from_rank == before.to_rank &&
              c.to_file == before.from_file && c.to_rank == before.from_rank && c.promote == 0) {
            m = c;
          }
        }
      }
      KifuMoveNode* node =
          game.record->AddMoveAtPly(game.current->next->ply, m, 0, nullptr, -1);
      ASSERT_NE(node, nullptr);
      game.current = node;
      *game.position = node->next->position;
      line.push_back(*game.position);
      moves.push_back(m);
      const int verdict = game.CheckSennichite();
      // Checked after each move, so a verdict that comes too early fails as well as one that is
      // missed. The start is ply 0, hence the size less one.
      ASSERT_EQ(verdict, CountedVerdict(line)) << "seed " << seed << " ply " << line.size() - 1;
      ++verdicts[verdict];
      if (verdict != SASHITE_NORMAL) break;
    }
  }
  // Without these two checks the test could pass on games that never repeat.
  EXPECT_GT(verdicts[SASHITE_SENNICHITE], 0);
  EXPECT_GT(verdicts[SASHITE_SENNICHITE_GOTEOUTE] + verdicts[SASHITE_SENNICHITE_SENTEOUTE], 0);
}

// --- Clocks ---

TEST(ClockStateTest, Init) {
  ClockState clock;
  // Without main time and byo-yomi the clock is free and main_time becomes -1.
  clock.Init(0, 0, 0);
  EXPECT_EQ(clock.main_time, -1);
  EXPECT_EQ(clock.phase, CLOCK_PHASE_FREE);
  EXPECT_EQ(clock.time, 0);
  clock.Init(600, 30, 2);
  EXPECT_EQ(clock.main_time, 600);
  EXPECT_EQ(clock.byoyomi, 30);
  EXPECT_EQ(clock.count, 2);
  EXPECT_EQ(clock.phase, CLOCK_PHASE_MAIN);
  EXPECT_EQ(clock.time, 600);
  EXPECT_EQ(clock.counts_left, 2);
  EXPECT_EQ(clock.last_charge, 0);
  // With no main time the clock starts in byo-yomi at 0, since there time counts up within the
  // move.
  clock.Init(0, 30, 1);
  EXPECT_EQ(clock.phase, CLOCK_PHASE_BYOYOMI);
  EXPECT_EQ(clock.time, 0);
  EXPECT_EQ(clock.counts_left, 1);
}

TEST(ClockStateTest, ReplayChargesSenteMoves) {
  struct Case {
    int main, byoyomi, count;
    std::vector<int> seconds;  // of sente's moves, in order
    int phase, time, last, counts_left;
  };
  // First row: 100 seconds use up the 60 of main time, then the 30 of byo-yomi, which leaves 10.
  // That costs one of the two counts, time shows 10 and the last charge is 10 - 60 = -50. Using
  // exactly 60 stays in main time with 0 left; 61 is the first to enter byo-yomi. Negative seconds
  // count as 0.
  const Case cases[] = {
      {60, 30, 2, {100}, CLOCK_PHASE_BYOYOMI, 10, -50, 1},
      {60, 30, 2, {100, 20}, CLOCK_PHASE_BYOYOMI, 20, 20, 1},
      {0, 0, 0, {5, 7}, CLOCK_PHASE_FREE, 12, 7, 0},
      {600, 30, 0, {10, 20}, CLOCK_PHASE_MAIN, 570, 20, 0},
      {60, 30, 0, {60}, CLOCK_PHASE_MAIN, 0, 60, 0},
      {60, 30, 0, {61}, CLOCK_PHASE_BYOYOMI, 1, 1, 0},
      {0, 30, 0, {25}, CLOCK_PHASE_BYOYOMI, 25, 25, 0},
      {0, 30, 1, {200}, CLOCK_PHASE_BYOYOMI, 50, -10, 0},
      {60, 30, 3, {30, 95}, CLOCK_PHASE_BYOYOMI, 35, -25, 2},
      {600, 30, 0, {-5}, CLOCK_PHASE_MAIN, 600, 0, 0},
  };
  for (const Case& c : cases) {
    GameState game;
    int ply = 0;
    for (int s : c.seconds) {
      Play(game, kSilverShuffle[ply++ % 4], s);
      // Gote's replies keep the turns alternating but take no time, so a charge put on the wrong
      // clock shows in the checks on clocks[1].
      Play(game, kSilverShuffle[ply++ % 4], 0);
    }
    ClockState clocks[2];
    clocks[0].Init(c.main, c.byoyomi, c.count);
    clocks[1].Init(c.main, c.byoyomi, c.count);
    ClockState gote_before = clocks[1];
    // Stale values from a previous replay are overwritten.
    clocks[0].time = 12345;
    clocks[0].counts_left = 0;
    // The replay starts each clock from its own settings, so the false time and count set above
    // must not reach the result.
    game.ComputeClocks(clocks);
    const std::string label = std::to_string(c.main) + "/" + std::to_string(c.byoyomi) + "/" +
                              std::to_string(c.count) + " first " + std::to_string(c.seconds[0]);
    EXPECT_EQ(clocks[0].phase, c.phase) << label;
    EXPECT_EQ(clocks[0].time, c.time) << label;
    EXPECT_EQ(clocks[0].last_charge, c.last) << label;
    EXPECT_EQ(clocks[0].counts_left, c.counts_left) << label;
    // Gote's moves took no time.
    EXPECT_EQ(clocks[1].phase, gote_before.phase) << label;
    EXPECT_EQ(clocks[1].time, gote_before.time) << label;
    EXPECT_EQ(clocks[1].counts_left, gote_before.counts_left) << label;
  }
}

TEST(ClockStateTest, ReplayStopsAtTheCurrentNodeAndChargesTheMover) {
  GameState game;
  KifuPosition kaku;
  kaku.SetInitial(TEAI_KAKU);
  StartFrom(game, kaku);
  Play(game, 5152, 10);  // 上手 (gote) moves first
  Play(game, 7776, 20);
  Play(game, 5251, 30);
  ClockState clocks[2];
  clocks[0].Init(600, 0, 0);
  clocks[1].Init(600, 0, 0);
  clocks[1].phase = CLOCK_PHASE_COUNTING;  // the view's clock was running a count
  game.ComputeClocks(clocks);
  // Gote's moves take 10 and 30 seconds, so 600 falls to 560; sente's single move takes 20 and
  // leaves 580.
  EXPECT_EQ(clocks[0].time, 580);
  EXPECT_EQ(clocks[1].time, 560);
  EXPECT_EQ(clocks[1].phase, CLOCK_PHASE_MAIN);

  // Only the node moves back. The clocks are worked out again from the start up to ply 1, not
  // continued from the values they held.
  game.current = game.record->GetLineNode(1);
  game.ComputeClocks(clocks);
  EXPECT_EQ(clocks[0].time, 600);
  EXPECT_EQ(clocks[1].time, 590);
  EXPECT_EQ(clocks[1].last_charge, 10);

  // A resignation is charged to the side that resigned.
  game.current = game.record->GetLineNode(3);
  *game.position = game.current->next->position;
  // After gote's move at ply 3 it is sente's turn, so the 45 seconds come off sente's 580.
  PlaySpecial(game, SASHITE_TORYO, 45);
  game.ComputeClocks(clocks);
  EXPECT_EQ(clocks[0].time, 535);
  EXPECT_EQ(clocks[1].time, 560);
}

// The byo-yomi charge as a loop over the minutes, one count each: the
// arithmetic charge must give the same clock for every input.
void ChargeByLoop(ClockState& clock, int seconds) {
  // 64 bits keep the sums and the count below from overflowing at INT_MAX. Negative times count as
  // 0.
  int64_t s = seconds > 0 ? seconds : 0;
  if (clock.phase == CLOCK_PHASE_FREE) {
    clock.time = static_cast<int32_t>(std::min<int64_t>(clock.time + s, INT_MAX));
    clock.last_charge = static_cast<int32_t>(s);
    return;
  }
  if (clock.phase == CLOCK_PHASE_MAIN) {
    // A move that uses exactly the time left stays in main time; only a longer one passes its
    // remainder on to byo-yomi.
    if (clock.time >= s) {
      clock.time = static_cast<int32_t>(clock.time - s);
      clock.last_charge = static_cast<int32_t>(s);
      return;
    }
    s -= clock.time;
    clock.time = 0;
    clock.phase = CLOCK_PHASE_BYOYOMI;
  }
  // A clock in the counting phase records the charge and changes nothing else.
  if (clock.phase != CLOCK_PHASE_BYOYOMI) {
    clock.last_charge = static_cast<int32_t>(s);
    return;
  }
  // Within the byo-yomi allowance no count is lost, and time shows what this move used.
  if (clock.byoyomi >= s) {
    clock.time = static_cast<int32_t>(s);
    clock.last_charge = static_cast<int32_t>(s);
    return;
  }
  s -= clock.byoyomi;
  int64_t counts = clock.counts_left;
  // Each started minute beyond the allowance costs a count. With 30 seconds of byo-yomi and a
  // 150-second move, 120 are over: two passes, time ends at 60 and the last charge at 0.
  do {
    --counts;
    clock.time = static_cast<int32_t>(s);
    s -= 60;
  } while (s > 0);
  // The loop may run below zero when a move costs more counts than are left, so the result stops
  // at 0.
  clock.counts_left = static_cast<int32_t>(std::max<int64_t>(counts, 0));
  clock.last_charge = static_cast<int32_t>(s);
}

// Covers the four fields a charge can write in the loop version, so one string comparison shows
// which of them differ.
std::string Dump(const ClockState& c) {
  return std::to_string(c.phase) + " time " + std::to_string(c.time) + " last " +
         std::to_string(c.last_charge) + " counts " + std::to_string(c.counts_left);
}

TEST(ClockStateTest, ChargeAgreesWithTheMinuteLoop) {
  const int phases[] = {CLOCK_PHASE_FREE, CLOCK_PHASE_MAIN, CLOCK_PHASE_BYOYOMI,
                        CLOCK_PHASE_COUNTING};
  // The values sit on and beside the limits where a charge changes course: zero, a full minute
  // and, for the free clock, close enough to INT_MAX to pass it.
  const int times[] = {0, 1, 59, 60, 61, 600, INT_MAX - 5};
  const int byoyomis[] = {0, 1, 30, 59, 60, 61, 600};
  const int counts[] = {-3, 0, 1, 2, 10, INT_MAX};
  std::vector<int> seconds = {-7, INT_MAX, INT_MAX - 59, 3599, 3600, 3601, 100000};
  for (int s = 0; s <= 250; ++s) seconds.push_back(s);
  int cases = 0;
  for (int phase : phases) {
    for (int time : times) {
      for (int byoyomi : byoyomis) {
        for (int count : counts) {
          for (int s : seconds) {
            // Huge charges in byo-yomi are looped once below, not here.
            if (s > 200000 && phase != CLOCK_PHASE_FREE) continue;
            ClockState expected;
            expected.phase = phase;
            expected.time = time;
            expected.byoyomi = byoyomi;
            expected.counts_left = count;
            ClockState got = expected;
            ChargeByLoop(expected, s);
            ChargeClock(got, s);
            ASSERT_EQ(Dump(got), Dump(expected))
                << "phase " << phase << " time " << time << " byoyomi " << byoyomi << " count "
                << count << " seconds " << s;
            ++cases;
          }
        }
      }
    }
  }
  // Guards against a skip rule that would leave the grid nearly empty; as it stands it runs about
  // 300,000 cases.
  EXPECT_GT(cases, 10000);

  // The loop needs about 35.8 million passes for this charge when byo-yomi is 30, which is why it
  // runs here only and not in the grid.
  for (int byoyomi : {0, 30}) {
    ClockState expected;
    expected.Init(0, byoyomi, 5);
    ClockState got = expected;
    ChargeByLoop(expected, INT_MAX);
    ChargeClock(got, INT_MAX);
    EXPECT_EQ(Dump(got), Dump(expected)) << byoyomi;
  }
}

// Times the readers hold at INT_MAX: the free clock stops at INT_MAX and
// byo-yomi costs the same for every move, however long.
TEST(ClockStateTest, ReplayOfHostileTimes) {
  GameState game;
  // Each side makes 200 moves of the longest time, so a 32-bit sum would overflow at sente's
  // second move.
  for (int ply = 0; ply < 400; ++ply) Play(game, kSilverShuffle[ply % 4], INT_MAX);
  ClockState clocks[2];
  clocks[0].Init(0, 0, 0);
  clocks[1].Init(0, 30, 3);
  game.ComputeClocks(clocks);
  EXPECT_EQ(clocks[0].phase, CLOCK_PHASE_FREE);
  EXPECT_EQ(clocks[0].time, INT_MAX);
  EXPECT_EQ(clocks[0].last_charge, INT_MAX);
  // INT_MAX - 30 = 60 * 35791393 + 37.
  EXPECT_EQ(clocks[1].phase, CLOCK_PHASE_BYOYOMI);
  // Every move starts byo-yomi afresh, so the last of the 200 leaves the same time as the first,
  // and the counts stay at 0 once used up.
  EXPECT_EQ(clocks[1].time, 37);
  EXPECT_EQ(clocks[1].last_charge, 37 - 60);
  EXPECT_EQ(clocks[1].counts_left, 0);
}

// --- Pasting a line ---

// A record for a query from the game's current position, with the moves.
void FillQuery(KifuRecord& query, const KifuPosition& from, std::initializer_list<int> codes) {
  ASSERT_TRUE(query.SetStartPosition(from));
  // Seconds run 1, 2, 3 and evaluations 100, 200, 300, so a value pasted onto the wrong ply is
  // noticed.
  int seconds = 1;
  for (int code : codes) {
    // The last node of the line gives the board for the next code; for an empty record that is the
    // root.
    KifuMoveNode* at = query.GetLineNode(query.GetLineLength());
    KifuAnalysis analysis;
    analysis.evaluation = 100 * seconds;
    KifuMoveNode* node = query.AddMoveAtPly(query.GetLineLength(),
                                            BoardMove(at->next->position, code), seconds++,
                                            &analysis, -1);
    node->comment = "not copied";
  }
}

TEST(GameStateTest, PasteLineAppendsBelowTheCurrentNode) {
  GameState game;
  PlayAll(game, {7776, 3334});
  KifuMoveNode* before = game.current;
  RecordingSink sink;
  game.record->SetListSink(&sink);
  // Drops the calls made while attaching the sink, so the next Take holds only those of the paste.
  sink.Take();

  KifuRecord query;
  FillQuery(query, *game.position, {2726, 8384, 2625});
  ASSERT_TRUE(game.PasteLine(query.root, false));
  // Pasting adds below the current node but does not step onto the new moves.
  EXPECT_EQ(game.current, before);
  EXPECT_EQ(game.record->GetLineLength(), 5);
  for (int ply = 3; ply <= 5; ++ply) {
    const KifuMoveNode* pasted = game.record->GetLineNode(ply);
    // The query counts from its own start, so the game's ply 3 is its ply 1.
    const KifuMoveNode* source = query.GetLineNode(ply - 2);
    EXPECT_EQ(pasted->move, source->move);
    EXPECT_EQ(pasted->seconds, source->seconds);
    EXPECT_EQ(pasted->analysis.evaluation, source->analysis.evaluation);
    EXPECT_TRUE(pasted->comment.IsEmpty());
    EXPECT_TRUE(pasted->next->position.Equals(source->next->position));
  }
  const std::vector<std::string> calls = sink.Take();
  ASSERT_GE(calls.size(), 4u);
  // The list goes to the current ply and is cut there before the new rows are added. It ends with
  // six: the start and five plies.
  EXPECT_EQ(calls[2], "Select(2)");
  EXPECT_EQ(calls[3], "Truncate(2)");
  EXPECT_EQ(sink.lines.size(), 6u);

  // Pasting it again adds nothing new.
  const int positions = game.record->GetLineLength();
  ASSERT_TRUE(game.PasteLine(query.root, false));
  EXPECT_EQ(game.record->GetLineLength(), positions);
  // Equal moves join the existing nodes; a second child here would mean the line was stored twice.
  EXPECT_EQ(game.current->next->child_count, 1);
}

TEST(GameStateTest, PasteLineSelectsOnlyWhenAsked) {
  for (bool select : {false, true}) {
    GameState game;
    PlayAll(game, {7776, 3334, 2726});
    // Steps back below an existing third move, so the pasted line has to become a second branch
    // beside 2726.
    game.current = game.record->GetLineNode(2);
    *game.position = game.current->next->position;
    KifuRecord query;
    FillQuery(query, *game.position, {6978, 8384});
    ASSERT_TRUE(game.PasteLine(query.root, select));
    KifuPositionNode* at = game.current->next;
    ASSERT_EQ(at->child_count, 2);
    EXPECT_EQ(at->child_selected, select ? 1 : 0);
    // The first pasted move comes from file 6 and the old one from file 2, so the file tells which
    // branch the line follows.
    EXPECT_EQ(game.record->GetLineNode(3)->move.from_file, select ? 6 : 2);
    if (select) {
      EXPECT_EQ(game.record->GetLineNode(4)->next->ply, 4);
      EXPECT_EQ(game.record->GetLineLength(), 4);
    }
  }
}

TEST(GameStateTest, PasteLineStopsAtTheFirstPositionThatDiffers) {
  GameState game;
  PlayAll(game, {7776});
  RecordingSink sink;
  game.record->SetListSink(&sink);
  sink.Take();

  // A line from another position: nothing is added.
  KifuRecord elsewhere;
  // This line begins at the start of the game, while the game stands after 7776. The first
  // comparison fails, so neither the tree nor the list is touched.
  FillQuery(elsewhere, game.record->root->next->position, {2726, 3334});
  EXPECT_FALSE(game.PasteLine(elsewhere.root, true));
  EXPECT_EQ(game.current->next->child_count, 0);
  EXPECT_TRUE(sink.Take().empty());

  // A line whose third position does not follow from its moves (as a
  // reader may build one): the first two moves are pasted, then false.
  KifuRecord query;
  FillQuery(query, *game.position, {3334, 2726, 8384});
  // Empties one square in the position after the second move. That move is still pasted, but its
  // result differs from the query, so the third move is not reached and the line ends at 1 + 2 = 3
  // plies.
  query.GetLineNode(2)->next->position.SetSquare(1, 1, 0);
  EXPECT_FALSE(game.PasteLine(query.root, false));
  EXPECT_EQ(game.record->GetLineLength(), 3);
  EXPECT_EQ(game.record->GetLineNode(3)->next->child_count, 0);
  // The list shows what was pasted.
  EXPECT_EQ(sink.lines.size(), 4u);
  // A null line is refused with false.
  EXPECT_FALSE(game.PasteLine(nullptr, false));
}

// --- Game state life cycle ---

TEST(GameStateTest, NewGameAndComments) {
  GameState game;
  EXPECT_EQ(game.current, game.record->root);
  EXPECT_TRUE(game.position->Equals(game.record->root->next->position));
  EXPECT_EQ(game.modified, 0);
  EXPECT_TRUE(game.path.IsEmpty());
  EXPECT_EQ(game.lectureMode, 0);

  PlayAll(game, {7776, 3334});
  // Adds a second first move outside the selected line, so clearing comments has to walk the whole
  // tree and not just that line.
  game.record->AddMoveAtPly(0, BoardMove(game.record->root->next->position, 2726), 0, nullptr,
                            -1);
  for (KifuMoveNode* n = game.record->NextNode(nullptr); n != nullptr;
       n = game.record->NextNode(n)) {
    n->comment = "c";
  }
  game.ClearComments();
  int visited = 0;
  for (KifuMoveNode* n = game.record->NextNode(nullptr); n != nullptr;
       n = game.record->NextNode(n)) {
    EXPECT_TRUE(n->comment.IsEmpty());
    ++visited;
  }
  // The root, the two moves played and the side branch.
  EXPECT_EQ(visited, 4);

  // Sets the flag and path by hand, since playing moves here does not, so that NewGame has
  // something to reset.
  game.modified = 1;
  game.path = "/tmp/a.kif";
  game.NewGame(TEAI_NIMAI);
  KifuPosition nimai;
  nimai.SetInitial(TEAI_NIMAI);
  EXPECT_EQ(game.current, game.record->root);
  EXPECT_TRUE(game.position->Equals(nimai));
  EXPECT_EQ(game.position->teaiwari, TEAI_NIMAI);
  EXPECT_EQ(game.record->GetLineLength(), 0);
  EXPECT_EQ(game.modified, 0);
  EXPECT_TRUE(game.path.IsEmpty());
}

TEST(KifuAnalysisTest, CopyClearAndText) {
  // The values follow the order evaluation, strategy, predicted_reply, kind.
  KifuAnalysis source{KifuAnalysis::kNoEvaluation, 3, 0x1234, 2};
  KifuAnalysis target;
  KifuAnalysis::Copy(&target, &source);
  EXPECT_EQ(target.evaluation, KifuAnalysis::kNoEvaluation);
  EXPECT_EQ(target.strategy, 3);
  EXPECT_EQ(target.predicted_reply, 0x1234);
  EXPECT_EQ(target.kind, 2);
  // A null source clears the target, and a null target below is simply ignored.
  KifuAnalysis::Copy(&target, nullptr);
  EXPECT_EQ(target.evaluation, 0);
  EXPECT_EQ(target.predicted_reply, 0);
  KifuAnalysis::Copy(nullptr, &source);
  for (int style : {0, 1}) {
    // Starts with old text to show that ToText empties the string when there is no evaluation, in
    // both styles.
    TextString out("old");
    KifuAnalysis::ToText(&source, style, out);
    EXPECT_TRUE(out.IsEmpty());
  }
}

}  // namespace
