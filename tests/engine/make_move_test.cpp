/*
 * Drives DoMove and UndoMove through random games and hand-built positions and checks the
 * position, the attack records, the per-ply log and the threat lists they maintain. DoChecked
 * plays one move and compares the outcome with a plain model, a rebuild and the rules; UndoChecked
 * takes it back and demands the earlier bytes; RoundTrip joins the two. The helpers return an
 * empty string for success and a message otherwise, so a test can print the failing move beside
 * it. Position and engine state are changed in place, so snapshots must be taken before a move,
 * and moves must be undone in reverse order.
 */
#include "engine/make_move.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "tests/engine/engine_test_support.h"

namespace {

using namespace enginetest;

// Turns a 0-based square index into 1-based "file-rank" text, files being the outer step of nine:
// 40 gives 40 / 9 + 1 = 5 and 40 % 9 + 1 = 5, so "5-5", while 12 gives "2-4".
std::string Square(int sq) { return std::to_string(sq / 9 + 1) + "-" + std::to_string(sq % 9 + 1); }

// Compares board and hands as raw bytes, then the side to move; a difference in any of the three
// makes the models unequal.
bool SameModel(const Model& a, const Model& b) {
  return std::memcmp(a.board, b.board, sizeof(a.board)) == 0 && std::memcmp(a.hands, b.hands, sizeof(a.hands)) == 0 &&
         a.teban == b.teban;
}

// his_koma counts only when the move starts from a real file, 1 or more; a move without a source
// square is not a capture here.
bool IsCapture(const EngineMove& mv) { return mv.from_x > 0 && mv.his_koma != KomaNASHI; }

// The squares of the threat list at head index ply + 1, newest first; fails
// on a broken link or a repeated square.
std::string ReadThreatList(EngineState& engine, int ply, std::vector<int>* squares) {
  // Clearing first means a caller may reuse its vector; after an error it holds the squares read
  // up to the bad entry.
  squares->clear();
  PlyAttackLogEntry* const row = engine.PlyAttackLog[ply];
  // The head has no newer neighbour, so its back link must be null; after that each entry must
  // point back to the one just visited.
  const PlyAttackLogEntry* newer = nullptr;
  for (const PlyAttackLogEntry* e = engine.ThreatSquareList[ply + 1]; e != nullptr; e = e->older) {
    // Entries live inside the ply's own row of 81, so the distance from the start of the row is
    // the square index. An entry belonging to another ply's row falls outside 0 to 80 and is
    // reported.
    const long sq = e - row;
    if (sq < 0 || sq >= 81) return "list entry outside the ply's log";
    if (e->newer != newer) return "newer link broken at " + Square(static_cast<int>(sq));
    if (e->file != sq / 9 + 1 || e->rank != sq % 9 + 1) return "entry coordinates wrong";
    for (int seen : *squares) {
      // Besides catching duplicates, this bounds the walk: there are 81 possible squares, so links
      // that form a loop cannot keep it running.
      if (seen == sq) return "square listed twice: " + Square(static_cast<int>(sq));
    }
    squares->push_back(static_cast<int>(sq));
    newer = e;
  }
  return "";
}

// What the threat list of a capture holds: the squares the capturing piece
// attacked before and not after, and the squares beyond the source that an
// opponent slider attacking the source directly now reaches.
std::set<int> ExpectedThreats(const EnginePosition& before, const EnginePosition& after, const EngineMove& mv) {
  // s is the side making the move and o its opponent; before.teban is used because the move flips
  // the side in the after position.
  const int s = before.teban, o = s ^ 1;
  const AttackSets a0 = ReferenceAttacks(before), a1 = ReferenceAttacks(after);
  std::set<int> want;
  // Attack sets are 64-bit masks with one bit per piece id, so the moving piece can be followed
  // from one position to the other by its id.
  const uint64_t mover = uint64_t{1} << mv.my_number;
  for (int sq = 0; sq < 81; ++sq) {
    // Direct and x-ray attacks are merged on both sides of the test, so a square that merely
    // changes from direct to x-ray is not counted as given up.
    if (((a0.direct[sq][s] | a0.xray[sq][s]) & mover) && !((a1.direct[sq][s] | a1.xray[sq][s]) & mover)) {
      want.insert(sq);
    }
  }
  // Opponent pieces that reach the source only by x-ray are left out. The captured piece is
  // skipped below as well, since it is no longer on the board afterwards.
  const uint64_t direct_on_source = a0.direct[SquareIndex(mv.from_x, mv.from_y)][o];
  for (int id = 0; id < PIECE_ID_COUNT; ++id) {
    if (!(direct_on_source & (uint64_t{1} << id)) || id == mv.his_number) continue;
    const int df = mv.from_x - before.koma[id].file, dr = mv.from_y - before.koma[id].rank;
    // A piece that is neither on a shared rank or file nor on a diagonal with the source, such as
    // a knight, has no line to continue.
    if (df != 0 && dr != 0 && std::abs(df) != std::abs(dr)) continue;
    const int ux = (df > 0) - (df < 0), uy = (dr > 0) - (dr < 0);
    // The step from attacker to source is reduced to a unit direction, and the piece must slide
    // that way. A rook on 5-1 attacking 5-7 has df 0 and dr 6, giving direction (0, 1).
    if (ReachOf(before.koma[id].code, ux, uy) != 2) continue;
    const uint64_t bit = uint64_t{1} << id;
    // The walk starts one square past the source, so for that rook it looks at 5-8 and then 5-9.
    // Only squares the slider did not attack before, directly or by x-ray, are added.
    for (int f = mv.from_x + ux, r = mv.from_y + uy; OnBoard(f, r); f += ux, r += uy) {
      const int sq = SquareIndex(f, r);
      if (((a1.direct[sq][o] | a1.xray[sq][o]) & bit) && !((a0.direct[sq][o] | a0.xray[sq][o]) & bit)) want.insert(sq);
    }
  }
  return want;
}

// Attacker counts by square and side, kept apart from the position so that two moments can be
// subtracted.
struct Totals {
  int t[81][2];
};

Totals TotalsOf(const EnginePosition& p) {
  Totals t;
  for (int sq = 0; sq < 81; ++sq) {
    for (int s = 0; s < 2; ++s) t.t[sq][s] = p.attack[sq].total[s];
  }
  return t;
}

// Makes the move and checks every table against the rules, a rebuild and a
// plain model; with the log, the deltas and the threat list as well.
std::string DoChecked(EngineState& engine, EnginePosition* p, const EngineMove& mv, int log) {
  // DoMove works in place, so this copy is the sole record of the old position for the model, the
  // totals and the expected threats.
  const EnginePosition before = *p;
  const int ply = engine.SearchPly;
  // The log is expected to change only for a real move made with logging on, at a ply that has a
  // row. In other cases the log checks below are skipped.
  const bool logged = log != 0 && mv.from_x != MOVE_PASS && ply >= 0 && ply < PLY_ATTACK_LOG_PLIES;
  // Deltas are compared as a change against these saved values, so the check also holds when the
  // row was not zero to begin with.
  int8_t deltas_before[81][2] = {};
  if (logged) {
    for (int sq = 0; sq < 81; ++sq) {
      for (int s = 0; s < 2; ++s) deltas_before[sq][s] = engine.PlyAttackLog[ply][sq].delta[s];
    }
  }
  Model model = ModelOf(before);
  ApplyToModel(&model, mv);

  DoMove(engine, p, &mv, log);

  // A pass leaves SearchPly where it was; other moves advance it by one.
  if (engine.SearchPly != ply + (mv.from_x == MOVE_PASS ? 0 : 1)) return "SearchPly not advanced";
  if (!SameModel(ModelOf(*p), model)) return "board or hands differ from the model";
  std::string err = CompareWithRebuild(*p);
  if (err.empty()) err = CompareWithRules(*p);
  if (!err.empty()) return err;
  if (logged) {
    const Totals t0 = TotalsOf(before), t1 = TotalsOf(*p);
    for (int sq = 0; sq < 81; ++sq) {
      for (int s = 0; s < 2; ++s) {
        // The log must have gained exactly the change in attacker count: a square going from 2
        // attackers to 1 for a side needs its delta lowered by 1.
        if (engine.PlyAttackLog[ply][sq].delta[s] - deltas_before[sq][s] != t1.t[sq][s] - t0.t[sq][s]) {
          return "log delta wrong at " + Square(sq);
        }
      }
    }
    std::vector<int> listed;
    err = ReadThreatList(engine, ply, &listed);
    if (!err.empty()) return err;
    // Drops and quiet moves must leave an empty list, so entries left by an earlier capture at the
    // same ply show up as a failure.
    const std::set<int> want = IsCapture(mv) ? ExpectedThreats(before, *p, mv) : std::set<int>{};
    // Comparing sets ignores the order of the list; the order itself is checked in
    // ThreatListOfCaptures.
    if (std::set<int>(listed.begin(), listed.end()) != want) return "threat list wrong";
  }
  return "";
}

// Takes the move back and checks that the position is the one before, byte
// for byte, and that the log of the ply is as before.
std::string UndoChecked(EngineState& engine, EnginePosition* p, const EngineMove& mv, const EnginePosition& before,
                        int log, const PlyAttackLogEntry (&row_before)[81]) {
  const int ply = engine.SearchPly;
  UndoMove(engine, p, &mv, log);
  if (engine.SearchPly != ply - (mv.from_x == MOVE_PASS ? 0 : 1)) return "SearchPly not restored";
  // A byte comparison also covers the order of ids inside an attack record, so an undo that puts
  // back the right attackers in a different order fails here.
  if (std::memcmp(p, &before, sizeof(before)) != 0) {
    // Once a mismatch is known, this search names the first differing attack record; if there is
    // none, the difference lies elsewhere in the position.
    for (int sq = 0; sq < 81; ++sq) {
      if (std::memcmp(&p->attack[sq], &before.attack[sq], sizeof(AttackRecord)) != 0) {
        return "attack record of " + Square(sq) + " not restored";
      }
    }
    return "position not restored";
  }
  // SearchPly has already stepped back here, so it indexes the same row that the caller saved
  // before the move.
  if (engine.SearchPly >= 0 && engine.SearchPly < PLY_ATTACK_LOG_PLIES) {
    for (int sq = 0; sq < 81; ++sq) {
      for (int s = 0; s < 2; ++s) {
        if (engine.PlyAttackLog[engine.SearchPly][sq].delta[s] != row_before[sq].delta[s])
          return "log delta not returned";
      }
    }
  }
  return "";
}

// Makes and takes back one move, saving the position and the current log row first. If the first
// half fails, the undo is not run and the position stays in its moved state.
std::string RoundTrip(EngineState& engine, EnginePosition* p, const EngineMove& mv, int log) {
  const EnginePosition before = *p;
  PlyAttackLogEntry row[81] = {};
  // Outside the logged plies there is no row to copy; the zeroed one is passed on, and UndoChecked
  // skips its comparison under the same range test.
  if (engine.SearchPly >= 0 && engine.SearchPly < PLY_ATTACK_LOG_PLIES)
    std::memcpy(row, engine.PlyAttackLog[engine.SearchPly], sizeof(row));
  std::string err = DoChecked(engine, p, mv, log);
  if (err.empty()) err = UndoChecked(engine, p, mv, before, log, row);
  return err;
}

// Builds the text for failure messages, such as "7-7 to 7-6" or "8-8 to 2-2 promoting"; a drop
// shows the numeric piece code in place of a source square.
std::string Describe(const EngineMove& mv) {
  if (mv.from_x == MOVE_PASS) return "pass";
  std::string s = mv.from_x == MOVE_DROP ? "drop " + std::to_string(mv.my_koma)
                                         : std::to_string(mv.from_x) + "-" + std::to_string(mv.from_y);
  s += " to " + std::to_string(mv.to_x) + "-" + std::to_string(mv.to_y);
  if (mv.nari) s += " promoting";
  return s;
}

// Plays 240 seeded games, a third from the initial position and the rest from random setups.
// Errors that build up over many moves show here, because the tables are carried along and not
// rebuilt between plies.
TEST(MakeMove, RandomGamesMatchRebuildAndUndoExactly) {
  const std::unique_ptr<EngineState> engine_owner = NewEngineState();
  EngineState& engine = *engine_owner;
  for (int game = 0; game < 240; ++game) {
    // The seed depends only on the game number, so a failure can be replayed from the number
    // printed in its message.
    std::mt19937 rng(static_cast<unsigned>(7000 + game));
    EnginePosition p;
    if (game % 3 == 0) {
      SetInitialPosition(&p);
    } else {
      const EngineSetup setup = RandomSetup(rng, true);
      ASSERT_EQ(BuildEnginePosition(&p, &setup), 0);
    }
    InitPlyAttackLog(engine);
    std::vector<EnginePosition> history;
    std::vector<EngineMove> line;
    const int plies = 100 + static_cast<int>(rng() % 60);
    for (int ply = 0; ply < plies; ++ply) {
      const std::vector<EngineMove> moves = PseudoLegalMoves(p);
      if (moves.empty()) break;
      // Three trial moves are made and undone before one is kept. The move list stays valid
      // throughout because the round trip has to restore the position exactly.
      for (int i = 0; i < 3; ++i) {
        const EngineMove& mv = moves[rng() % moves.size()];
        const std::string err = RoundTrip(engine, &p, mv, 1);
        ASSERT_EQ(err, "") << "game " << game << " ply " << ply << " trying " << Describe(mv);
      }
      // Favour captures and king moves, which stress the lines most.
      std::vector<const EngineMove*> captures, king_moves;
      // The two lists hold pointers into moves, which must therefore not change until the choice
      // below is made.
      for (const EngineMove& mv : moves) {
        if (IsCapture(mv)) captures.push_back(&mv);
        if (mv.from_x > 0 && (mv.my_koma & 0x0F) == EKOMA_OU) king_moves.push_back(&mv);
      }
      EngineMove mv = moves[rng() % moves.size()];
      const unsigned roll = rng() % 100;
      // Rolls 0 and 1 pass, 2 to 29 capture and 30 to 39 move the king. A roll of 15 with no
      // capture available falls through to a king move, and if that is missing too the random move
      // picked above stands.
      if (roll < 2) {
        mv = MakePass();
      } else if (roll < 30 && !captures.empty()) {
        mv = *captures[rng() % captures.size()];
      } else if (roll < 40 && !king_moves.empty()) {
        mv = *king_moves[rng() % king_moves.size()];
      }
      // Saved before the move, so history[i] is the position that undoing line[i] must bring back.
      history.push_back(p);
      const std::string err = DoChecked(engine, &p, mv, 1);
      ASSERT_EQ(err, "") << "game " << game << " ply " << ply << " playing " << Describe(mv);
      line.push_back(mv);
    }
    // The whole game is unwound from the last move. The test-then-decrement form reaches index 0
    // without wrapping the unsigned counter.
    for (size_t i = line.size(); i-- > 0;) {
      UndoMove(engine, &p, &line[i], 1);
      ASSERT_EQ(std::memcmp(&p, &history[i], sizeof(p)), 0) << "game " << game << " undoing ply " << i;
    }
    ASSERT_EQ(engine.SearchPly, 0);
    // With the whole game undone, the additions and removals must cancel in all rows of the log,
    // leaving zero deltas for both sides.
    for (const auto& row : engine.PlyAttackLog) {
      for (const PlyAttackLogEntry& e : row) ASSERT_TRUE(e.delta[0] == 0 && e.delta[1] == 0);
    }
  }
}

// One expectation about an attack record: how the piece id of the given side should appear on a
// square.
struct Entry {
  int file, rank, side, id;
  int part;  // 0 absent, 1 direct, 2 x-ray
};

// A record stores a side's direct attackers first and its x-ray attackers after them, so the index
// tells the kind. With direct 1 and total 2, index 0 gives 1 and index 1 gives 2; an id not in the
// list gives 0.
int PartOf(const EnginePosition& p, const Entry& e) {
  const AttackRecord& rec = p.attack[SquareIndex(e.file, e.rank)];
  for (int i = 0; i < rec.total[e.side]; ++i) {
    if (rec.ids[e.side][i] == e.id) return i < rec.direct[e.side] ? 1 : 2;
  }
  return 0;
}

// A square-to-square move, or a drop when ff is 0: {0, 3, 5, 6, 0} drops a piece of kind 3 on 5-6.
struct MoveSpec {
  int ff, fr, tf, tr, nari;  // ff 0: a drop of kind fr
};

// One scenario: a setup, the moves to play in order, and the attack entries expected after the
// last of them. extra may be null; otherwise it checks fields that Entry cannot express.
struct MoveCase {
  const char* name;
  std::vector<std::pair<int, uint8_t>> pieces;  // (file * 10 + rank, code)
  std::vector<std::pair<int, int>> hands;       // (side, kind)
  int teban;
  std::vector<MoveSpec> moves;
  std::vector<Entry> after;
  std::function<void(const EnginePosition&)> extra;
};

// In these cases a slider attacks directly through the enemy king but just one square past it.
// With the rook on 5-9 and the king gone from 5-5 to 5-4, the rook must hold 5-4 and 5-3 directly
// and be absent from 5-2. Behind a piece of its own side the attack goes on as x-ray, as with the
// lance behind the promoted rook.
TEST(MakeMove, LineCasesFollowTheRules) {
  const std::unique_ptr<EngineState> engine_owner = NewEngineState();
  EngineState& engine = *engine_owner;
  // Board ids: kings 0, 1; rooks 2, 3 and bishops 4, 5 in board order (rank
  // outer, file inner); golds from 6, silvers 10, lances 18, pawns 22.
  const std::vector<MoveCase> cases = {
      {"king steps away along the checking rook's file",
       {{59, S(1)}, {55, G(8)}, {52, G(7)}}, {}, 1, {{5, 5, 5, 4, 0}},
       {{5, 4, 0, 2, 1}, {5, 3, 0, 2, 1}, {5, 2, 0, 2, 0}}, nullptr},
      {"king steps toward the checking rook",
       {{59, S(1)}, {55, G(8)}}, {}, 1, {{5, 5, 5, 6, 0}},
       {{5, 6, 0, 2, 1}, {5, 5, 0, 2, 1}, {5, 4, 0, 2, 0}}, nullptr},
      {"king steps off the checking line",
       {{59, S(1)}, {55, G(8)}, {52, G(7)}}, {}, 1, {{5, 5, 4, 4, 0}},
       {{5, 5, 0, 2, 1}, {5, 4, 0, 2, 1}, {5, 3, 0, 2, 1}, {5, 2, 0, 2, 1}, {5, 1, 0, 2, 0}}, nullptr},
      {"king steps away along a checking diagonal onto the edge",
       {{99, S(2)}, {22, G(8)}}, {}, 1, {{2, 2, 1, 1, 0}},
       {{2, 2, 0, 4, 1}, {1, 1, 0, 4, 1}}, nullptr},
      {"the piece behind a checked king leaves",
       {{59, S(1)}, {55, G(8)}, {54, G(3)}}, {}, 1, {{5, 4, 6, 4, 0}},
       {{5, 4, 0, 2, 1}, {5, 3, 0, 2, 0}}, nullptr},
      {"dragon steps off the rank and uncovers the rook through the king",
       {{95, S(1)}, {85, S(0x11)}, {35, G(8)}}, {}, 0, {{8, 5, 7, 4, 0}},
       {{8, 5, 0, 3, 1}, {4, 5, 0, 3, 1}, {3, 5, 0, 3, 1}, {2, 5, 0, 3, 1}, {1, 5, 0, 3, 0}}, nullptr},
      {"gold in front of the king steps aside",
       {{95, S(1)}, {45, S(3)}, {35, G(8)}}, {}, 0, {{4, 5, 4, 4, 0}},
       {{4, 5, 0, 2, 1}, {3, 5, 0, 2, 1}, {2, 5, 0, 2, 1}, {1, 5, 0, 2, 0}}, nullptr},
      {"gold dropped between the checking rook and the king",
       {{59, S(1)}, {53, G(8)}}, {{1, 3}}, 1, {{0, 3, 5, 6, 0}},
       {{5, 7, 0, 2, 1}, {5, 6, 0, 2, 1}, {5, 5, 0, 2, 0}, {5, 3, 0, 2, 0}, {5, 2, 0, 2, 0},
        {5, 7, 1, 6, 1}, {4, 7, 1, 6, 1}, {5, 5, 1, 6, 1}},
       nullptr},
      {"rook slides toward the opponent rook on its file",
       {{59, S(1)}, {51, G(1)}}, {}, 0, {{5, 9, 5, 5, 0}},
       {{5, 5, 1, 2, 1}, {5, 6, 1, 2, 0}, {5, 9, 1, 2, 0}, {5, 2, 0, 3, 1}, {5, 1, 0, 3, 1}}, nullptr},
      {"rook in front of a lance moves up and promotes",
       {{59, S(6)}, {58, S(1)}, {51, G(8)}}, {}, 0, {{5, 8, 5, 3, 1}},
       {{5, 3, 0, 18, 1}, {5, 4, 0, 18, 1}, {5, 2, 0, 2, 1}, {5, 2, 0, 18, 2}, {5, 1, 0, 18, 2}}, nullptr},
      {"pawn promotes, then the tokin is taken",
       {{54, S(7)}, {62, G(4)}, {59, S(8)}, {11, G(8)}}, {}, 0, {{5, 4, 5, 3, 1}, {6, 2, 5, 3, 0}},
       {{5, 4, 1, 10, 1}},
       [](const EnginePosition& p) {
         // The tokin has left the board, so both its list entry and the pawn mark for file 5 must
         // be gone.
         EXPECT_EQ(p.tokinList[0].count, 0);
         EXPECT_EQ(p.fuRank[0][5], 0);
         // The captured tokin goes to the capturer's hand as a plain pawn.
         EXPECT_EQ(p.mochigoma[1][EKOMA_FU], 1);
         // Pawns do not add to mochiCount: it stays 0 here, while the captured rook in the next
         // case raises it to 1.
         EXPECT_EQ(p.mochiCount[1], 0);
         // The captured piece keeps its id, 22, which must now be in the first hand slot for
         // pawns.
         EXPECT_EQ(p.mochiIds[FirstPieceId[EKOMA_FU]], 22);
       }},
      {"a promoted rook is captured",
       {{55, G(0x11)}, {56, S(3)}, {32, G(1)}}, {}, 0, {{5, 6, 5, 5, 0}},
       {},
       [](const EnginePosition& p) {
         EXPECT_EQ(p.mochiCount[0], 1);
         // The dragon is held in hand under its unpromoted kind.
         EXPECT_EQ(p.mochigoma[0][EKOMA_HI], 1);
         // 3-2 got id 2 (rank 2 comes first), the dragon id 3.
         EXPECT_EQ(p.mochiIds[FirstPieceId[EKOMA_HI]], 3);
         // File 0 marks a piece that is not on the board.
         EXPECT_EQ(p.koma[3].file, 0);
       }},
  };
  for (const MoveCase& c : cases) {
    const EngineSetup setup = SetupOf(c.pieces, c.hands, c.teban);
    EnginePosition p;
    ASSERT_EQ(BuildEnginePosition(&p, &setup), 0) << c.name;
    InitPlyAttackLog(engine);
    std::vector<EnginePosition> history;
    std::vector<EngineMove> made;
    for (const MoveSpec& m : c.moves) {
      // Each move is built from the current position, so it has to come after the previous one was
      // played: the silver's capture on 5-3 depends on the pawn having promoted there.
      const EngineMove mv = m.ff == 0 ? MakeDrop(p, m.fr, m.tf, m.tr) : MakeBoardMove(p, m.ff, m.fr, m.tf, m.tr, m.nari);
      history.push_back(p);
      ASSERT_EQ(DoChecked(engine, &p, mv, 1), "") << c.name;
      made.push_back(mv);
    }
    for (const Entry& e : c.after) {
      EXPECT_EQ(PartOf(p, e), e.part) << c.name << ": id " << e.id << " on " << e.file << "-" << e.rank;
    }
    // An empty std::function tests false, which skips the cases given with nullptr.
    if (c.extra) c.extra(p);
    for (size_t i = made.size(); i-- > 0;) {
      UndoMove(engine, &p, &made[i], 1);
      ASSERT_EQ(std::memcmp(&p, &history[i], sizeof(p)), 0) << c.name;
    }
  }
}

TEST(MakeMove, PassChangesOnlyTheSideToMove) {
  const std::unique_ptr<EngineState> engine_owner = NewEngineState();
  EngineState& engine = *engine_owner;
  EnginePosition p;
  SetInitialPosition(&p);
  InitPlyAttackLog(engine);
  // Plants a non-null head so that a pass which cleared or rebuilt the threat list would be
  // noticed; DoMove and logging are on, yet the pointer must survive.
  engine.ThreatSquareList[1] = &engine.PlyAttackLog[0][3];
  const EngineMove pass = MakePass();
  EnginePosition before = p;
  DoMove(engine, &p, &pass, 1);
  EXPECT_EQ(p.teban, 1);
  // The expected position is the old one with just the side changed, so the byte comparison covers
  // all the rest.
  before.teban = 1;
  EXPECT_EQ(std::memcmp(&p, &before, sizeof(p)), 0);
  EXPECT_EQ(engine.SearchPly, 0);
  EXPECT_EQ(engine.ThreatSquareList[1], &engine.PlyAttackLog[0][3]);
  UndoMove(engine, &p, &pass, 1);
  EXPECT_EQ(p.teban, 0);
  EXPECT_EQ(engine.SearchPly, 0);
}

TEST(MakeMove, ThreatListOfCaptures) {
  const std::unique_ptr<EngineState> engine_owner = NewEngineState();
  EngineState& engine = *engine_owner;
  // A pawn takes straight ahead: only the square it took is listed; a quiet
  // move afterwards at the same ply leaves the list empty.
  {
    const EngineSetup setup = SetupOf({{56, S(7)}, {55, G(7)}, {19, S(8)}, {91, G(8)}});
    EnginePosition p;
    ASSERT_EQ(BuildEnginePosition(&p, &setup), 0);
    InitPlyAttackLog(engine);
    // The pawn attacked 5-5 from 5-6 and attacks 5-4 once it stands on 5-5, so 5-5 is the one
    // square it gives up.
    const EngineMove take = MakeBoardMove(p, 5, 6, 5, 5, 0);
    DoMove(engine, &p, &take, 1);
    std::vector<int> listed;
    ASSERT_EQ(ReadThreatList(engine, 0, &listed), "");
    EXPECT_EQ(listed, (std::vector<int>{SquareIndex(5, 5)}));
    UndoMove(engine, &p, &take, 1);
    // Undoing first brings the search back to ply 0, so the quiet move uses the same list head and
    // must empty what the capture left there.
    const EngineMove quiet = MakeBoardMove(p, 1, 9, 1, 8, 0);
    DoMove(engine, &p, &quiet, 1);
    EXPECT_EQ(engine.ThreatSquareList[1], nullptr);
    UndoMove(engine, &p, &quiet, 1);
  }
  // A bishop takes off a file on which a gote rook attacked it: the squares
  // it gave up (in the order they were given up), then those the rook now
  // reaches, newest first.
  {
    const EngineSetup setup = SetupOf({{51, G(1)}, {57, S(2)}, {35, G(7)}, {99, S(8)}, {11, G(8)}});
    EnginePosition p;
    ASSERT_EQ(BuildEnginePosition(&p, &setup), 0);
    InitPlyAttackLog(engine);
    // A ply other than 0 shows that row 5 and head 6 are used, not fixed ones.
    engine.SearchPly = 5;
    const EngineMove take = MakeBoardMove(p, 5, 7, 3, 5, 0);
    ASSERT_EQ(DoChecked(engine, &p, take, 1), "");
    std::vector<int> listed;
    ASSERT_EQ(ReadThreatList(engine, 5, &listed), "");
    // From 3-5 the bishop still covers 4-6, 6-8 and 7-9, so those are not listed. It gives up 3-5,
    // the four squares from 6-6 to 9-3, then 4-8 and 3-9; the rook on 5-1 afterwards gains 5-8 and
    // 5-9. Read newest first, that order is reversed.
    const std::vector<int> want = {SquareIndex(5, 9), SquareIndex(5, 8), SquareIndex(3, 9), SquareIndex(4, 8),
                                   SquareIndex(9, 3), SquareIndex(8, 4), SquareIndex(7, 5), SquareIndex(6, 6),
                                   SquareIndex(3, 5)};
    EXPECT_EQ(listed, want);
    UndoMove(engine, &p, &take, 1);
    EXPECT_EQ(engine.SearchPly, 5);
  }
}

TEST(MakeMove, LogIsWrittenOnlyWithinItsPlies) {
  const std::unique_ptr<EngineState> engine_owner = NewEngineState();
  EngineState& engine = *engine_owner;
  EnginePosition p;
  SetInitialPosition(&p);
  InitPlyAttackLog(engine);
  const EngineMove m1 = MakeBoardMove(p, 7, 7, 7, 6, 0);
  // The last ply that has a row. Its threat list head is at index PLY_ATTACK_LOG_PLIES, which is
  // why the head array is one longer than the log.
  engine.SearchPly = PLY_ATTACK_LOG_PLIES - 1;
  DoMove(engine, &p, &m1, 1);
  EXPECT_EQ(engine.SearchPly, PLY_ATTACK_LOG_PLIES);
  // The last ply of the log was written.
  bool written = false;
  for (const PlyAttackLogEntry& e : engine.PlyAttackLog[PLY_ATTACK_LOG_PLIES - 1]) written = written || e.delta[0] != 0;
  EXPECT_TRUE(written);

  // Deeper logged moves write nothing, and come back in step.
  std::vector<PlyAttackLogEntry> log_copy(&engine.PlyAttackLog[0][0],
                                          &engine.PlyAttackLog[0][0] + PLY_ATTACK_LOG_PLIES * 81);
  // Copies all PLY_ATTACK_LOG_PLIES + 1 heads, including the one the move above could set.
  std::vector<PlyAttackLogEntry*> heads(engine.ThreatSquareList, engine.ThreatSquareList + PLY_ATTACK_LOG_PLIES + 1);
  const EngineMove m2 = MakeBoardMove(p, 3, 3, 3, 4, 0);
  DoMove(engine, &p, &m2, 1);
  // The bishop's diagonal is open only because m1 moved the pawn off 7-7 and m2 the one off 3-3,
  // so this move must be built after both.
  const EngineMove m3 = MakeBoardMove(p, 8, 8, 2, 2, 1);  // a capture, which would build a threat list
  DoMove(engine, &p, &m3, 1);
  EXPECT_EQ(engine.SearchPly, PLY_ATTACK_LOG_PLIES + 2);
  EXPECT_EQ(CompareWithRebuild(p), "");
  UndoMove(engine, &p, &m3, 1);
  UndoMove(engine, &p, &m2, 1);
  // Checked after the undos too: an undo that subtracted deltas which were never added would alter
  // the log just as a stray write would.
  EXPECT_EQ(std::memcmp(log_copy.data(), engine.PlyAttackLog, sizeof(engine.PlyAttackLog)), 0);
  EXPECT_TRUE(std::equal(heads.begin(), heads.end(), engine.ThreatSquareList));
  UndoMove(engine, &p, &m1, 1);
  for (const PlyAttackLogEntry& e : engine.PlyAttackLog[PLY_ATTACK_LOG_PLIES - 1]) {
    EXPECT_TRUE(e.delta[0] == 0 && e.delta[1] == 0);
  }

  // Below zero nothing is written either.
  log_copy.assign(&engine.PlyAttackLog[0][0], &engine.PlyAttackLog[0][0] + PLY_ATTACK_LOG_PLIES * 81);
  // m1 can be used again because the undos brought back the initial position it was built from.
  engine.SearchPly = -1;
  DoMove(engine, &p, &m1, 1);
  EXPECT_EQ(engine.SearchPly, 0);
  // SearchPly is 0 when this undo starts, yet row 0 must stay untouched, because the move being
  // taken back was made at ply -1.
  UndoMove(engine, &p, &m1, 1);
  EXPECT_EQ(engine.SearchPly, -1);
  EXPECT_EQ(std::memcmp(log_copy.data(), engine.PlyAttackLog, sizeof(engine.PlyAttackLog)), 0);
  InitPlyAttackLog(engine);
}

// Tests the line helpers apart from DoMove: cutting a slider's line and extending it again must
// give back the original bytes.
TEST(MakeMove, SlidingLinePrimitives) {
  const std::unique_ptr<EngineState> engine_owner = NewEngineState();
  EngineState& engine = *engine_owner;
  // The line starts beyond file and rank and runs in steps of fs and rs. level is 0 when the
  // extension starts as a direct attack and 1 when it starts already behind a piece, as from the
  // lance on 5-7.
  struct LineCase {
    const char* name;
    std::vector<std::pair<int, uint8_t>> pieces;
    int file, rank, fs, rs, level, id;
  };
  const std::vector<LineCase> cases = {
      {"a rook through its own lance", {{59, S(1)}, {57, S(6)}, {53, G(7)}}, 5, 9, 0, -1, 0, 2},
      {"the x-ray part beyond the lance", {{59, S(1)}, {57, S(6)}, {53, G(7)}}, 5, 7, 0, -1, 1, 2},
      {"a rook through the enemy king", {{59, S(1)}, {55, G(8)}}, 5, 9, 0, -1, 0, 2},
      {"a bishop behind a gold", {{99, S(2)}, {88, S(3)}}, 9, 9, -1, -1, 0, 4},
  };
  for (const LineCase& c : cases) {
    const EngineSetup setup = SetupOf(c.pieces);
    EnginePosition p;
    ASSERT_EQ(BuildEnginePosition(&p, &setup), 0) << c.name;
    const EnginePosition whole = p;
    CutSlidingAttack(engine, &p, 0, c.file, c.rank, c.fs, c.rs, c.id, 0);
    // Squares up to the start are not part of the cut; from there to the edge of the board the
    // slider's id must be gone, both as direct and as x-ray attacker.
    for (int f = c.file + c.fs, r = c.rank + c.rs; OnBoard(f, r); f += c.fs, r += c.rs) {
      EXPECT_EQ(PartOf(p, Entry{f, r, 0, c.id, 0}), 0) << c.name << " at " << f << "-" << r;
    }
    ExtendSlidingAttack(engine, &p, 0, c.file, c.rank, c.fs, c.rs, c.level, c.id, 0);
    EXPECT_EQ(std::memcmp(&p, &whole, sizeof(p)), 0) << c.name;
  }

  // A cut ends after an enemy piece other than the king.
  const EngineSetup setup = SetupOf({{59, S(1)}, {55, G(7)}});
  EnginePosition p;
  ASSERT_EQ(BuildEnginePosition(&p, &setup), 0);
  // Plants an x-ray entry for the rook beyond the enemy pawn on 5-5, where the line has already
  // ended. The cut must clear 5-5 and stop, so the entry on 5-4 is still there afterwards and
  // shows how far it went.
  InsertXrayAttacker(engine, &p, 0, 5, 4, 2, 0);
  CutSlidingAttack(engine, &p, 0, 5, 9, 0, -1, 2, 0);
  EXPECT_EQ(PartOf(p, Entry{5, 5, 0, 2, 0}), 0);
  EXPECT_EQ(PartOf(p, Entry{5, 4, 0, 2, 0}), 2);
}

}  // namespace
