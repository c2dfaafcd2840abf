#include "engine/move_generation.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/engine_state.h"
#include "engine/make_move.h"
#include "tests/engine/engine_test_support.h"
#include "tests/engine/kifu_bridge.h"
#include "tests/records/random_play.h"

namespace {

using namespace enginetest;

std::string Sq(int f, int r) { return std::to_string(f) + std::to_string(r); }

// Checks the list conventions: records contiguous from the buffer start,
// linked as array neighbours, count stored, head the buffer or null.
std::string CheckFreshList(const EngineMove* head, int count, const EngineMove* buffer) {
  if (count == 0) return head == nullptr ? "" : "empty list with a head";
  if (head != buffer) return "head is not the buffer start";
  for (int i = 0; i < count; ++i) {
    if (buffer[i].prev != (i == 0 ? nullptr : &buffer[i - 1])) return "prev link of record " + std::to_string(i);
    if (buffer[i].next != (i + 1 == count ? nullptr : &buffer[i + 1])) return "next link of record " + std::to_string(i);
  }
  return "";
}

// Walks a list from its head; fails on a broken back link or a count that
// does not match.
std::string WalkList(const EngineMove* head, int count, std::vector<const EngineMove*>* out) {
  out->clear();
  const EngineMove* prev = nullptr;
  for (const EngineMove* m = head; m != nullptr; m = m->next) {
    if (m->prev != prev) return "prev link broken";
    out->push_back(m);
    if (static_cast<int>(out->size()) > MAX_ENGINE_MOVES) return "list does not end";
    prev = m;
  }
  return static_cast<int>(out->size()) == count ? "" : "count differs from the walk";
}

bool RecordInZone(int side, int rank) { return side == 0 ? rank <= 3 : rank >= 7; }

struct RecordExpectation {
  std::set<int> pseudo;  // what GenerateAllMoves must give
  std::set<int> legal;   // what FilterLegalMoves must leave
  std::set<int> king_steps_any;  // king steps ignoring attacks, for GeneratePieceMoves
  int omitted = 0;       // legal non-promoting rook, bishop and pawn moves that could promote
  int pawn_drop_mates = 0;
  int king_captures = 0;  // record moves that take a king (the side to move gives check)
};

// The record library's moves, mapped to the engine's rules: rook, bishop and
// pawn moves that may promote exist only promoting; king steps into attacked
// squares are not generated; a king is never captured. Pawn drops that mate
// stay in both lists (the engine's search judges them).
RecordExpectation ExpectFromRecord(const KifuPosition& kp) {
  RecordExpectation e;
  std::vector<KifuMove> moves(KifuPosition::kMoveBufferSize);
  const int n = kp.GenerateMoves(moves.data(), static_cast<int>(moves.size()), -1, -1, -1, -1, 0xFF, 0xFF, -1, -1);
  std::set<int> all;
  for (int i = 0; i < n; ++i) all.insert(MoveKey(moves[static_cast<size_t>(i)]));
  for (int i = 0; i < n; ++i) {
    const KifuMove& m = moves[static_cast<size_t>(i)];
    if (!m.IsDrop() && m.captured.GetKind() == KOMA_OU) {
      ++e.king_captures;
      continue;
    }
    const int kind = m.piece.GetKind();
    const int key = MoveKey(m);
    KifuPosition next = kp;
    if (!next.MakeMove(m)) {
      ADD_FAILURE() << "record library refused its own move " << DescribeKey(key);
      continue;
    }
    const bool self_check = next.InCheck(kp.teban);
    if (!m.IsDrop() && m.promote == 0 && (kind == KOMA_FU || kind == KOMA_KA || kind == KOMA_HI) &&
        (RecordInZone(kp.teban, m.from_rank) || RecordInZone(kp.teban, m.to_rank))) {
      if (!self_check) ++e.omitted;
      if (all.count(key | 1) == 0) ADD_FAILURE() << "no promoting twin of " << DescribeKey(key);
      continue;
    }
    if (kind == KOMA_OU) e.king_steps_any.insert(key);
    if (!(kind == KOMA_OU && self_check)) e.pseudo.insert(key);
    if (!self_check) {
      e.legal.insert(key);
      if (m.IsDrop() && kind == KOMA_FU && next.InCheck(next.teban) && next.IsPawnDropMate(m)) ++e.pawn_drop_mates;
    }
  }
  return e;
}

std::string DiffSets(const char* what, const std::set<int>& got, const std::set<int>& want) {
  for (int k : got) {
    if (want.count(k) == 0) return std::string(what) + ": extra " + DescribeKey(k);
  }
  for (int k : want) {
    if (got.count(k) == 0) return std::string(what) + ": missing " + DescribeKey(k);
  }
  return "";
}

// Every check of one position; empty when the engine agrees with the record
// library and with its own conventions.
std::string CompareWithRecord(EngineState& engine, const KifuPosition& kp, RecordExpectation* stats = nullptr) {
  EnginePosition p;
  if (!ImportKifuPosition(kp, &p)) return "engine refused the position";
  const RecordExpectation want = ExpectFromRecord(kp);
  if (stats != nullptr) {
    stats->omitted += want.omitted;
    stats->pawn_drop_mates += want.pawn_drop_mates;
    stats->king_captures += want.king_captures;
  }
  const int s = p.teban;

  static EngineMove buffer[MAX_ENGINE_MOVES];
  int count = -1;
  EngineMove* head = GenerateAllMoves(&p, &count, buffer);
  std::string err = CheckFreshList(head, count, buffer);
  if (!err.empty()) return err;

  // Records, order, validity.
  std::set<int> got;
  int last_drop_key = -1, last_id = -1;
  bool board_seen = false;
  for (int i = 0; i < count; ++i) {
    const EngineMove& m = buffer[i];
    const int key = MoveKey(m);
    if (!got.insert(key).second) return "generated twice: " + DescribeKey(key);
    if (m.from_x == MOVE_DROP) {
      if (board_seen) return "drop after board moves";
      const int kind = m.my_koma & 0x0F;
      const int order = (kind * 10 + m.to_x) * 10 + m.to_y;
      if (order <= last_drop_key) return "drops out of order at " + DescribeKey(key);
      last_drop_key = order;
      const int top = FirstPieceId[kind] + p.mochigoma[0][kind] + p.mochigoma[1][kind] - 1;
      if (m.my_koma != (kind | EngineSideBit(s)) || m.my_number != p.mochiIds[top] || m.his_number != PIECE_ID_EMPTY ||
          m.his_koma != 0 || m.nari != 0) {
        return "drop record fields of " + DescribeKey(key);
      }
    } else {
      board_seen = true;
      if (m.my_number < last_id) return "board moves out of id order at " + DescribeKey(key);
      last_id = m.my_number;
      if (m.my_number != p.ban[m.from_x][m.from_y] || m.my_koma != p.koma[m.my_number].code ||
          m.his_number != p.ban[m.to_x][m.to_y] || m.his_koma != p.koma[m.his_number].code) {
        return "board record fields of " + DescribeKey(key);
      }
    }
    if (IsMoveValid(&p, &m) != 1) return "IsMoveValid refuses generated " + DescribeKey(key);
  }
  err = DiffSets("GenerateAllMoves", got, want.pseudo);
  if (!err.empty()) return err;

  // One piece at a time: the same records in the same order, except that
  // the king steps anywhere.
  EngineMove piece_moves[MAX_ENGINE_MOVES];
  int at = 0;
  while (at < count && buffer[at].from_x == MOVE_DROP) ++at;
  for (int id = 0; id < PIECE_ID_COUNT; ++id) {
    const KomaRecord& k = p.koma[id];
    if (k.file < 1 || !IsOwnedBy(k.code, s)) continue;
    const int n = GeneratePieceMoves(&p, k.file, k.rank, piece_moves);
    if (id == s) {
      std::set<int> king;
      for (int i = 0; i < n; ++i) king.insert(MoveKey(piece_moves[i]));
      err = DiffSets("king's GeneratePieceMoves", king, want.king_steps_any);
      if (!err.empty()) return err;
      while (at < count && buffer[at].my_number == id) ++at;
      continue;
    }
    for (int i = 0; i < n; ++i, ++at) {
      if (at >= count || std::memcmp(&piece_moves[i], &buffer[at], offsetof(EngineMove, prev)) != 0 ||
          piece_moves[i].nari != buffer[at].nari) {
        return "GeneratePieceMoves differs for the piece on " + Sq(k.file, k.rank);
      }
    }
  }
  if (at != count) return "board moves of pieces that GeneratePieceMoves does not see";

  // The legality filter.
  const EnginePosition before = p;
  const int32_t ply = engine.SearchPly;
  head = FilterLegalMoves(engine, &p, head, &count, -1);
  if (std::memcmp(&before, &p, sizeof(p)) != 0 || engine.SearchPly != ply) {
    const uint8_t* a = reinterpret_cast<const uint8_t*>(&before);
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&p);
    size_t i = 0;
    while (i < sizeof(p) && a[i] == b[i]) ++i;
    return "FilterLegalMoves changed the position at byte " + std::to_string(i);
  }
  std::vector<const EngineMove*> walk;
  err = WalkList(head, count, &walk);
  if (!err.empty()) return "after FilterLegalMoves: " + err;
  std::set<int> legal;
  for (const EngineMove* m : walk) legal.insert(MoveKey(*m));
  return DiffSets("FilterLegalMoves", legal, want.legal);
}

// ---------------------------------------------------------------------------
// Cross-checks with the record library

TEST(MoveGeneration, AgreesWithRecordRulesOverRandomGames) {
  const std::unique_ptr<EngineState> engine_owner = NewEngineState();
  EngineState& engine = *engine_owner;
  const int starts[] = {TEAI_HIRATE, TEAI_HIRATE, TEAI_HIRATE, TEAI_KAKU, TEAI_HISHA, TEAI_ROKUMAI};
  RecordExpectation stats;
  int positions = 0;
  for (uint64_t seed = 1; seed <= 24; ++seed) {
    KifuPosition kp;
    kp.SetInitial(starts[seed % 6]);
    testutil::SplitMix64 rng(seed * 7919);
    for (int ply = 0; ply < 160; ++ply) {
      const std::string err = CompareWithRecord(engine, kp, &stats);
      ASSERT_EQ(err, "") << "seed " << seed << " ply " << ply;
      ++positions;
      const std::vector<KifuMove> legal = testutil::LegalMoves(kp);
      if (legal.empty()) break;
      kp.MakeMove(legal[static_cast<size_t>(rng.Below(static_cast<int>(legal.size())))]);
    }
  }
  // The mapping was exercised, not only stated.
  EXPECT_GT(positions, 2000);
  EXPECT_GT(stats.omitted, 100);
}

TEST(MoveGeneration, AgreesWithRecordRulesOnRandomSetups) {
  const std::unique_ptr<EngineState> engine_owner = NewEngineState();
  EngineState& engine = *engine_owner;
  // Crowded hands, promoted pieces, a side to move that gives check (no
  // king capture is generated), and positions without one of the kings as
  // in mate problems.
  std::mt19937 rng(20240531);
  RecordExpectation stats;
  for (int i = 0; i < 600; ++i) {
    // Every fifth setup has pieces that can never move (knights on the last
    // two ranks and the like); none has two unpromoted pawns of a side on a
    // file, which the pawn-file table cannot describe.
    EngineSetup setup = RandomSetup(rng, i % 5 != 0);
    for (int f = 1; f <= 9; ++f) {
      bool seen[2] = {false, false};
      for (int r = 1; r <= 9; ++r) {
        uint8_t& code = setup.board[f][r];
        if ((code & 0x1F) != 7) continue;
        const int side = SideOf(code);
        if (seen[side]) code = static_cast<uint8_t>(code | kNari);
        seen[side] = true;
      }
    }
    // Take away the king of the side to move or of the other side.
    if (i % 4 == 1) RemoveKing(&setup, setup.teban);
    if (i % 4 == 2) RemoveKing(&setup, setup.teban ^ 1);
    const KifuPosition kp = KifuPositionOf(setup);
    ASSERT_EQ(CompareWithRecord(engine, kp, &stats), "") << "setup " << i;
  }
  EXPECT_GT(stats.omitted, 100);
  EXPECT_GT(stats.king_captures, 10);
  EXPECT_GT(stats.pawn_drop_mates, 0);
}

// Leaf counts of the engine's legal moves, each node checked against the
// record library; omitted collects the non-promoting twins at the leaves.
int64_t EnginePerft(EngineState& engine, EnginePosition* p, const KifuPosition& kp, int depth, int64_t* omitted) {
  RecordExpectation stats;
  EXPECT_EQ(CompareWithRecord(engine, kp, &stats), "");
  EngineMove buffer[MAX_ENGINE_MOVES];
  int count = 0;
  EngineMove* head = GenerateAllMoves(p, &count, buffer);
  head = FilterLegalMoves(engine, p, head, &count, -1);
  if (depth == 1) {
    *omitted += stats.omitted;
    return count;
  }
  std::vector<KifuMove> record(KifuPosition::kMoveBufferSize);
  const int n = kp.GenerateMoves(record.data(), static_cast<int>(record.size()), -1, -1, -1, -1, 0xFF, 0xFF, -1, -1);
  int64_t total = 0;
  for (EngineMove* m = head; m != nullptr; m = m->next) {
    KifuPosition next = kp;
    bool found = false;
    for (int i = 0; i < n && !found; ++i) found = MoveKey(record[static_cast<size_t>(i)]) == MoveKey(*m) && next.MakeMove(record[static_cast<size_t>(i)]);
    if (!found) {
      ADD_FAILURE() << "no record move for " << DescribeKey(MoveKey(*m));
      continue;
    }
    DoMove(engine, p, m, 0);
    total += EnginePerft(engine, p, next, depth - 1, omitted);
    UndoMove(engine, p, m, 0);
  }
  return total;
}

TEST(MoveGeneration, PerftFromTheEvenStartMatchesAfterThePromotionRule) {
  const std::unique_ptr<EngineState> engine_owner = NewEngineState();
  EngineState& engine = *engine_owner;
  KifuPosition kp;
  kp.SetInitial(TEAI_HIRATE);
  EnginePosition p;
  ASSERT_TRUE(ImportKifuPosition(kp, &p));
  const int64_t published[] = {30, 900, 25470};
  for (int depth = 1; depth <= 3; ++depth) {
    int64_t omitted = 0;
    const int64_t n = EnginePerft(engine, &p, kp, depth, &omitted);
    // Depth 3 holds bishop captures into the camp, which the engine makes
    // promoting only.
    EXPECT_EQ(n + omitted, published[depth - 1]) << "depth " << depth;
    EXPECT_EQ(omitted > 0, depth == 3) << "depth " << depth;
  }
}

// ---------------------------------------------------------------------------
// Cases

std::vector<EngineMove> AllMoves(const EnginePosition& p) {
  static EngineMove buffer[MAX_ENGINE_MOVES];
  int count = 0;
  GenerateAllMoves(&p, &count, buffer);
  return std::vector<EngineMove>(buffer, buffer + count);
}

std::vector<EngineMove> LegalMoves(EngineState& engine, EnginePosition* p) {
  static EngineMove buffer[MAX_ENGINE_MOVES];
  int count = 0;
  EngineMove* head = GenerateAllMoves(p, &count, buffer);
  head = FilterLegalMoves(engine, p, head, &count, -1);
  std::vector<EngineMove> out;
  for (EngineMove* m = head; m != nullptr; m = m->next) out.push_back(*m);
  return out;
}

EnginePosition Build(const EngineSetup& setup) {
  EnginePosition p;
  EXPECT_EQ(BuildEnginePosition(&p, &setup), 0);
  return p;
}

TEST(MoveGeneration, EvenStartForBothSides) {
  const std::unique_ptr<EngineState> engine_owner = NewEngineState();
  EngineState& engine = *engine_owner;
  EnginePosition p;
  SetInitialPosition(&p);
  for (int side = 0; side < 2; ++side) {
    p.teban = static_cast<uint8_t>(side);
    const std::vector<EngineMove> all = AllMoves(p);
    EXPECT_EQ(all.size(), 30u);
    for (const EngineMove& m : all) EXPECT_NE(m.from_x, MOVE_DROP);
    EXPECT_EQ(LegalMoves(engine, &p).size(), 30u);
  }
}

// Destination squares of the drops of one kind, as "fr" strings.
std::set<std::string> DropSquares(const EnginePosition& p, int kind) {
  std::set<std::string> out;
  for (const EngineMove& m : AllMoves(p)) {
    if (m.from_x == MOVE_DROP && (m.my_koma & 0x0F) == kind) out.insert(Sq(m.to_x, m.to_y));
  }
  return out;
}

TEST(MoveGeneration, DropRules) {
  // Sente: pawn on 5-7 and a tokin on 3-4; gote: a pawn on file 4.
  for (int side = 0; side < 2; ++side) {
    const EnginePosition p = Build(SetupOf({{59, S(8)}, {51, G(8)}, {57, S(7)}, {34, S(7 | kNari)}, {43, G(7)}},
                                           {{side, 7}, {side, 6}, {side, 5}, {side, 1}}, side));
    const std::set<std::string> pawns = DropSquares(p, 7);
    const std::set<std::string> lances = DropSquares(p, 6);
    const std::set<std::string> knights = DropSquares(p, 5);
    const int last = side == 0 ? 1 : 9, second = side == 0 ? 2 : 8;
    for (int f = 1; f <= 9; ++f) {
      const bool own_pawn_file = f == (side == 0 ? 5 : 4);
      for (int r = 1; r <= 9; ++r) {
        const std::string at = Sq(f, r);
        const bool empty = at != "59" && at != "51" && at != "57" && at != "34" && at != "43";
        EXPECT_EQ(pawns.count(at) == 1, empty && r != last && !own_pawn_file) << "pawn " << side << " " << at;
        EXPECT_EQ(lances.count(at) == 1, empty && r != last) << "lance " << side << " " << at;
        EXPECT_EQ(knights.count(at) == 1, empty && r != last && r != second) << "knight " << side << " " << at;
      }
    }
    // Kinds come rook first, pawn last.
    const std::vector<EngineMove> all = AllMoves(p);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front().my_koma & 0x0F, EKOMA_HI);
  }
}

TEST(MoveGeneration, PromotionForms) {
  struct Case {
    const char* what;
    int side;
    uint8_t code;  // colour-free
    int from, to;  // file * 10 + rank
    std::vector<int> nari;  // the moves to the target, in order
  };
  const Case cases[] = {
      {"rook into the camp", 0, 1, 55, 53, {1}},
      {"rook out of the camp", 0, 1, 53, 56, {1}},
      {"rook outside", 0, 1, 55, 56, {0}},
      {"bishop into the camp", 0, 2, 55, 33, {1}},
      {"dragon", 0, 0x11, 55, 53, {0}},
      {"silver into the camp", 0, 4, 54, 53, {1, 0}},
      {"silver back out of the camp", 0, 4, 53, 44, {1, 0}},
      {"silver outside", 0, 4, 56, 55, {0}},
      {"pawn to rank 3", 0, 7, 54, 53, {1}},
      {"pawn outside", 0, 7, 56, 55, {0}},
      {"lance to rank 1", 0, 6, 55, 51, {1}},
      {"lance to rank 2", 0, 6, 55, 52, {1, 0}},
      {"lance to rank 4", 0, 6, 55, 54, {0}},
      {"knight to rank 2", 0, 5, 54, 42, {1}},
      {"knight to rank 3", 0, 5, 55, 43, {1, 0}},
      {"gote rook into the camp", 1, 1, 55, 57, {1}},
      {"gote bishop out of the camp", 1, 2, 77, 55, {1}},
      {"gote silver into the camp", 1, 4, 56, 57, {1, 0}},
      {"gote pawn to rank 7", 1, 7, 56, 57, {1}},
      {"gote lance to rank 9", 1, 6, 55, 59, {1}},
      {"gote lance to rank 8", 1, 6, 55, 58, {1, 0}},
      {"gote knight to rank 8", 1, 5, 56, 68, {1}},
      {"gote knight to rank 7", 1, 5, 55, 67, {1, 0}},
  };
  for (const Case& c : cases) {
    const uint8_t own = c.side == 0 ? 0x20 : 0x40;
    // Kings out of the way in the corners.
    const EnginePosition p =
        Build(SetupOf({{c.from, static_cast<uint8_t>(c.code | own)}, {99, S(8)}, {11, G(8)}}, {}, c.side));
    EngineMove moves[MAX_ENGINE_MOVES];
    const int n = GeneratePieceMoves(&p, c.from / 10, c.from % 10, moves);
    std::vector<int> nari;
    for (int i = 0; i < n; ++i) {
      if (moves[i].to_x == c.to / 10 && moves[i].to_y == c.to % 10) nari.push_back(moves[i].nari);
    }
    EXPECT_EQ(nari, c.nari) << c.what;
    // GenerateAllMoves gives the same records.
    int same = 0;
    for (const EngineMove& m : AllMoves(p)) {
      same += m.from_x == c.from / 10 && m.from_y == c.from % 10 && m.to_x == c.to / 10 && m.to_y == c.to % 10;
    }
    EXPECT_EQ(same, static_cast<int>(c.nari.size())) << c.what;
  }
}

std::vector<std::tuple<int, int, int>> Targets(const EngineMove* moves, int n) {
  std::vector<std::tuple<int, int, int>> out;
  for (int i = 0; i < n; ++i) out.emplace_back(moves[i].to_x * 10 + moves[i].to_y, moves[i].nari, moves[i].his_number);
  return out;
}

TEST(MoveGeneration, OrderOfOnePiecesMoves) {
  using T = std::tuple<int, int, int>;
  constexpr int E = PIECE_ID_EMPTY;
  EngineMove moves[MAX_ENGINE_MOVES];
  {
    // Dragon: the rays of directions 0..3 (the own pawn on 5-8 ends the
    // second, the gote pawn on 5-3 the fourth, captured), then the diagonal
    // steps of directions 4..7.
    const EnginePosition p = Build(SetupOf({{55, S(0x11)}, {53, G(7)}, {99, S(8)}, {11, G(8)}, {58, S(7)}}));
    const int n = GeneratePieceMoves(&p, 5, 5, moves);
    const int pawn = p.ban[5][3];
    const std::vector<T> want = {{45, 0, E}, {35, 0, E}, {25, 0, E}, {15, 0, E}, {56, 0, E}, {57, 0, E},
                                 {65, 0, E}, {75, 0, E}, {85, 0, E}, {95, 0, E}, {54, 0, E}, {53, 0, pawn},
                                 {46, 0, E}, {66, 0, E}, {64, 0, E}, {44, 0, E}};
    EXPECT_EQ(Targets(moves, n), want);
  }
  {
    // Knight: the lower file first, each promoting first.
    const EnginePosition p = Build(SetupOf({{55, S(5)}, {99, S(8)}, {11, G(8)}}));
    const int n = GeneratePieceMoves(&p, 5, 5, moves);
    EXPECT_EQ(Targets(moves, n), (std::vector<T>{{43, 1, E}, {43, 0, E}, {63, 1, E}, {63, 0, E}}));
  }
  {
    // King steps on the board, the same for gote.
    const EnginePosition p = Build(SetupOf({{55, G(8)}, {99, S(8)}}, {}, 1));
    const int n = GeneratePieceMoves(&p, 5, 5, moves);
    EXPECT_EQ(Targets(moves, n), (std::vector<T>{{56, 0, E}, {66, 0, E}, {65, 0, E}, {64, 0, E}, {54, 0, E},
                                                 {44, 0, E}, {45, 0, E}, {46, 0, E}}));
  }
  // No piece of the side to move: nothing, on the wall or off the board too.
  const EnginePosition p = Build(SetupOf({{55, G(8)}, {99, S(8)}}));
  EXPECT_EQ(GeneratePieceMoves(&p, 5, 5, moves), 0);
  EXPECT_EQ(GeneratePieceMoves(&p, 4, 4, moves), 0);
  EXPECT_EQ(GeneratePieceMoves(&p, 0, 5, moves), 0);
  EXPECT_EQ(GeneratePieceMoves(&p, 12, -3, moves), 0);
}

bool HasMove(const std::vector<EngineMove>& list, int from, int to) {
  for (const EngineMove& m : list) {
    if (m.from_x == from / 10 && m.from_y == from % 10 && m.to_x == to / 10 && m.to_y == to % 10) return true;
  }
  return false;
}

TEST(MoveGeneration, KingDoesNotStepAlongTheCheckingLine) {
  const std::unique_ptr<EngineState> engine_owner = NewEngineState();
  EngineState& engine = *engine_owner;
  // The gote rook on 5-1 checks the king on 5-5; its line reaches 5-6.
  EnginePosition p = Build(SetupOf({{55, S(8)}, {51, G(1)}, {19, G(8)}}));
  const std::vector<EngineMove> all = AllMoves(p);
  EXPECT_FALSE(HasMove(all, 55, 56));
  EXPECT_FALSE(HasMove(all, 55, 54));
  EXPECT_TRUE(HasMove(all, 55, 46));
  EXPECT_TRUE(HasMove(all, 55, 65));
  EngineMove moves[MAX_ENGINE_MOVES];
  const int n = GeneratePieceMoves(&p, 5, 5, moves);
  EXPECT_EQ(n, 8);  // ignores attacks
  EXPECT_EQ(LegalMoves(engine, &p).size(), 6u);
}

TEST(MoveGeneration, PinnedSilverIsFilteredOut) {
  const std::unique_ptr<EngineState> engine_owner = NewEngineState();
  EngineState& engine = *engine_owner;
  EnginePosition p = Build(SetupOf({{59, S(8)}, {58, S(4)}, {51, G(1)}, {11, G(8)}}));
  const std::vector<EngineMove> all = AllMoves(p);
  EXPECT_TRUE(HasMove(all, 58, 47));
  EXPECT_TRUE(HasMove(all, 58, 57));
  const std::vector<EngineMove> legal = LegalMoves(engine, &p);
  EXPECT_FALSE(HasMove(legal, 58, 47));
  EXPECT_FALSE(HasMove(legal, 58, 67));
  EXPECT_TRUE(HasMove(legal, 58, 57));
  EXPECT_TRUE(HasMove(legal, 59, 49));
}

TEST(MoveGeneration, SideWithoutAKing) {
  const std::unique_ptr<EngineState> engine_owner = NewEngineState();
  EngineState& engine = *engine_owner;
  // A mate problem: the attacker (sente) has no king. Nothing is filtered
  // out for lack of a king, and a pass is valid.
  EnginePosition p = Build(SetupOf({{53, S(3)}, {51, G(8)}, {99, G(1)}}, {{0, 7}}));
  const size_t all = AllMoves(p).size();
  EXPECT_GT(all, 0u);
  EXPECT_EQ(LegalMoves(engine, &p).size(), all);
  const EngineMove pass = MakePass();
  EXPECT_EQ(IsMoveValid(&p, &pass), 1);
  // The defender, in check, keeps only its legal reply.
  EnginePosition q = Build(SetupOf({{52, S(3)}, {51, G(8)}}, {}, 1));
  EXPECT_EQ(IsMoveValid(&q, &pass), 0);
  const std::vector<EngineMove> legal = LegalMoves(engine, &q);
  ASSERT_EQ(legal.size(), 1u);  // the king takes the gold
  EXPECT_TRUE(HasMove(legal, 51, 52));
}

TEST(MoveGeneration, IsMoveValidCases) {
  // Sente to move: rook 2-8, gold 6-8, silver 4-3 in the camp, pawns 5-7
  // and 7-2; gote pawn 2-3, gote gold 6-2; a bishop in sente's hand.
  const EngineSetup setup = SetupOf({{59, S(8)}, {51, G(8)}, {28, S(1)}, {68, S(3)}, {43, S(4)}, {57, S(7)},
                                     {72, S(7)}, {23, G(7)}, {62, G(3)}, {88, S(5)}},
                                    {{0, 2}});
  const EnginePosition p = Build(setup);
  const EngineMove capture = MakeBoardMove(p, 2, 8, 2, 3, 1);
  const EngineMove quiet = MakeBoardMove(p, 2, 8, 2, 5, 0);
  const EngineMove drop = MakeDrop(p, 2, 5, 5);
  EXPECT_EQ(IsMoveValid(&p, &capture), 1);
  EXPECT_EQ(IsMoveValid(&p, &quiet), 1);
  EXPECT_EQ(IsMoveValid(&p, &drop), 1);

  // The position changes under the stored moves.
  {
    EngineSetup moved = setup;
    moved.board[2][3] = 0;
    moved.board[3][3] = G(7);  // the captured pawn stepped aside
    const EnginePosition q = Build(moved);
    const EngineMove cap = MakeBoardMove(p, 2, 8, 2, 3, 1);
    EXPECT_EQ(IsMoveValid(&q, &cap), 0) << "capture of a piece no longer there";
  }
  {
    EngineSetup blocked = setup;
    blocked.board[2][5] = G(7);
    const EnginePosition q = Build(blocked);
    EXPECT_EQ(IsMoveValid(&q, &quiet), 0) << "non-capture onto an occupied square";
    blocked.board[2][5] = 0;
    blocked.board[2][6] = G(5);  // the line is blocked
    const EnginePosition r = Build(blocked);
    EXPECT_EQ(IsMoveValid(&r, &quiet), 0) << "blocked line";
  }
  {
    EngineSetup empty_hand = setup;
    empty_hand.hands[0][2] = 0;
    const EnginePosition q = Build(empty_hand);
    EXPECT_EQ(IsMoveValid(&q, &drop), 0) << "drop of a kind no longer in hand";
  }

  // Records that would make an unsound position.
  struct Bad {
    const char* what;
    EngineMove move;
  };
  std::vector<Bad> bad;
  auto edit = [&](const char* what, EngineMove m, auto change) {
    change(m);
    bad.push_back({what, m});
  };
  edit("destination off the board", quiet, [](EngineMove& m) { m.to_x = 10; });
  edit("destination rank 0", quiet, [](EngineMove& m) { m.to_y = 0; });
  edit("negative destination", quiet, [](EngineMove& m) { m.to_x = -5; });
  edit("source off the board", quiet, [](EngineMove& m) { m.from_y = 12; });
  edit("unknown source marker", quiet, [](EngineMove& m) { m.from_x = -1; });
  edit("wrong moving id", quiet, [](EngineMove& m) { m.my_number = 3; });
  edit("wrong captured id", capture, [](EngineMove& m) { m.his_number = 30; });
  edit("wrong moving code", quiet, [](EngineMove& m) { m.my_koma = S(0x11); });
  edit("captured code differs", capture, [](EngineMove& m) { m.his_koma = G(0x17); });
  edit("gold promotes", MakeBoardMove(p, 6, 8, 6, 7, 1), [](EngineMove&) {});
  edit("promotion outside the zone", quiet, [](EngineMove& m) { m.nari = 1; });
  edit("promotion flag 2", quiet, [](EngineMove& m) { m.nari = 2; });
  edit("pawn to the last rank unpromoted", MakeBoardMove(p, 7, 2, 7, 1, 0), [](EngineMove&) {});
  edit("knight to rank 6 as a jump it cannot make", MakeBoardMove(p, 8, 8, 8, 6, 0), [](EngineMove&) {});
  edit("drop of a promoted code", drop, [](EngineMove& m) { m.my_koma = S(0x12); });
  edit("drop of the opponent's colour", drop, [](EngineMove& m) { m.my_koma = G(2); });
  edit("drop of a king", drop, [](EngineMove& m) { m.my_koma = S(8); });
  edit("drop with the wrong id", drop, [](EngineMove& m) { m.my_number = 5; });
  edit("drop onto a piece", drop, [](EngineMove& m) { m.to_x = 5; m.to_y = 7; });
  for (const Bad& b : bad) EXPECT_EQ(IsMoveValid(&p, &b.move), 0) << b.what;
  // Promoting out of the camp or within it, and the pawn promoting on the
  // last rank, are fine.
  const EngineMove silver_out = MakeBoardMove(p, 4, 3, 3, 4, 1);
  const EngineMove silver_back = MakeBoardMove(p, 4, 3, 5, 2, 1);
  const EngineMove pawn_up = MakeBoardMove(p, 7, 2, 7, 1, 1);
  EXPECT_EQ(IsMoveValid(&p, &silver_out), 1);
  EXPECT_EQ(IsMoveValid(&p, &silver_back), 1);
  EXPECT_EQ(IsMoveValid(&p, &pawn_up), 1);

  // Pass: valid unless the mover is in check.
  const EngineMove pass = MakePass();
  EXPECT_EQ(IsMoveValid(&p, &pass), 1);
  const EnginePosition checked = Build(SetupOf({{59, S(8)}, {51, G(8)}, {55, G(1)}}));
  EXPECT_EQ(IsMoveValid(&checked, &pass), 0);
}

TEST(MoveGeneration, NoKingCaptureInPositionsThatGiveCheck) {
  // Sente to move already attacks the gote king with the rook on 5-5, whose
  // direct entry reaches 5-1 beyond the king on 5-2.
  const EnginePosition p = Build(SetupOf({{59, S(8)}, {52, G(8)}, {55, S(1)}}));
  for (const EngineMove& m : AllMoves(p)) EXPECT_NE(m.his_number, 1) << DescribeKey(MoveKey(m));
  const EngineMove take_king = MakeBoardMove(p, 5, 5, 5, 2, 1);
  const EngineMove past_king = MakeBoardMove(p, 5, 5, 5, 1, 1);
  EXPECT_EQ(IsMoveValid(&p, &take_king), 0);
  EXPECT_EQ(IsMoveValid(&p, &past_king), 0);
}

TEST(MoveGeneration, UnlinkMove) {
  EngineMove r[4] = {};
  auto link = [&] {
    for (int i = 0; i < 4; ++i) {
      r[i].prev = i > 0 ? &r[i - 1] : nullptr;
      r[i].next = i < 3 ? &r[i + 1] : nullptr;
    }
  };
  link();
  EXPECT_EQ(UnlinkMove(nullptr, &r[0]), &r[0]);
  EXPECT_EQ(UnlinkMove(&r[2], &r[0]), &r[0]);  // middle
  EXPECT_EQ(r[1].next, &r[3]);
  EXPECT_EQ(r[3].prev, &r[1]);
  EXPECT_EQ(r[2].prev, &r[1]);  // own links untouched
  EXPECT_EQ(r[2].next, &r[3]);
  EngineMove* head = UnlinkMove(&r[0], &r[0]);  // head
  EXPECT_EQ(head, &r[1]);
  EXPECT_EQ(r[1].prev, nullptr);
  head = UnlinkMove(&r[3], head);  // tail
  EXPECT_EQ(head, &r[1]);
  EXPECT_EQ(r[1].next, nullptr);
  EXPECT_EQ(UnlinkMove(&r[1], head), nullptr);  // the last one
}

TEST(MoveGeneration, RemoveDropsToSameSquare) {
  // A board move to 5-5, then drops and board moves to 5-5 and elsewhere.
  EngineMove r[6] = {};
  const int to[6] = {55, 55, 55, 44, 55, 55};
  const bool is_drop[6] = {false, true, false, true, true, false};
  for (int i = 0; i < 6; ++i) {
    r[i].from_x = is_drop[i] ? MOVE_DROP : 1;
    r[i].to_x = static_cast<int8_t>(to[i] / 10);
    r[i].to_y = static_cast<int8_t>(to[i] % 10);
    r[i].prev = i > 0 ? &r[i - 1] : nullptr;
    r[i].next = i < 5 ? &r[i + 1] : nullptr;
  }
  int count = 6;
  RemoveDropsToSameSquare(&r[0], &count);
  EXPECT_EQ(count, 4);
  std::vector<const EngineMove*> walk;
  ASSERT_EQ(WalkList(&r[0], count, &walk), "");
  EXPECT_EQ(walk, (std::vector<const EngineMove*>{&r[0], &r[2], &r[3], &r[5]}));

  // On a generated list: a drop record keeps itself and loses the other
  // kinds' drops to its square.
  const EnginePosition p = Build(SetupOf({{59, S(8)}, {51, G(8)}}, {{0, 1}, {0, 3}, {0, 7}}));
  EngineMove buffer[MAX_ENGINE_MOVES];
  int n = 0;
  EngineMove* head = GenerateAllMoves(&p, &n, buffer);
  const int before = n;
  EngineMove* rook_drop = head;
  while (rook_drop != nullptr && !(rook_drop->to_x == 5 && rook_drop->to_y == 5)) rook_drop = rook_drop->next;
  ASSERT_NE(rook_drop, nullptr);
  ASSERT_EQ(rook_drop->my_koma, S(1));
  RemoveDropsToSameSquare(rook_drop, &n);
  EXPECT_EQ(n, before - 2);  // the gold and the pawn drop to 5-5
  ASSERT_EQ(WalkList(head, n, &walk), "");
  int to_same = 0;
  for (const EngineMove* m : walk) to_same += m->from_x == MOVE_DROP && m->to_x == 5 && m->to_y == 5;
  EXPECT_EQ(to_same, 1);
  RemoveDropsToSameSquare(nullptr, &n);
  EXPECT_EQ(n, before - 2);
}

TEST(MoveGeneration, ScanRay) {
  EnginePosition p;
  SetInitialPosition(&p);
  EXPECT_EQ(ScanRay(&p, 5, 5, 3), p.ban[5][3]);  // up to gote's pawn
  EXPECT_EQ(ScanRay(&p, 5, 5, 1), p.ban[5][7]);  // down to sente's pawn
  EXPECT_EQ(ScanRay(&p, 5, 9, 0), p.ban[4][9]);  // the neighbour itself
  EXPECT_EQ(ScanRay(&p, 5, 5, 0), p.ban[0][5]);  // the wall on the left
  EXPECT_GE(ScanRay(&p, 5, 5, 0), PIECE_ID_WALL);
  EXPECT_EQ(ScanRay(&p, 1, 1, 6), p.ban[2][0]);
  EXPECT_EQ(ScanRay(&p, 5, 4, 4), p.ban[2][7]);  // across the empty ranks
  // Off the board or a bad direction: the edge at once.
  EXPECT_GE(ScanRay(&p, 0, 5, 0), PIECE_ID_WALL);
  EXPECT_GE(ScanRay(&p, 5, 10, 1), PIECE_ID_WALL);
  EXPECT_GE(ScanRay(&p, 5, 5, 8), PIECE_ID_WALL);
  EXPECT_GE(ScanRay(&p, 5, 5, -1), PIECE_ID_WALL);
}

TEST(MoveGeneration, KnightsOnTheEdgeRanksStayOnTheBoard) {
  // Unplayable knights next to the far edge, both sides to move; the jump
  // would leave the 11 x 11 board.
  for (int side = 0; side < 2; ++side) {
    EnginePosition p = Build(SetupOf({{51, S(5)}, {42, S(5)}, {59, G(5)}, {68, G(5)}, {95, S(8)}, {15, G(8)}}, {}, side));
    for (const EngineMove& m : AllMoves(p)) EXPECT_NE(m.my_koma & 0x0F, EKOMA_KE) << DescribeKey(MoveKey(m));
  }
}

// Legality by make and take back: the mover's king is attacked afterwards.
bool LegalByMaking(EngineState& engine, EnginePosition* p, const EngineMove& m) {
  const int s = p->teban;
  DoMove(engine, p, &m, 0);
  int kf = 0, kr = 0;
  const bool has_king = p->koma[s].file >= 1 && p->koma[s].file <= 9;
  if (has_king) {
    kf = p->koma[s].file;
    kr = p->koma[s].rank;
  }
  const bool legal = !has_king || p->attack[SquareIndex(kf, kr)].direct[s ^ 1] == 0;
  UndoMove(engine, p, &m, 0);
  return legal;
}

// Every move a generator may hand the filter: all moves, each piece's moves
// with king steps onto attacked squares, and a pass.
std::vector<EngineMove> CandidateMoves(const EnginePosition& p) {
  std::vector<EngineMove> out = AllMoves(p);
  EngineMove buffer[MAX_ENGINE_MOVES];
  const int n = GeneratePieceMoves(&p, p.koma[p.teban].file, p.koma[p.teban].rank, buffer);
  out.insert(out.end(), buffer, buffer + n);
  out.push_back(MakePass());
  return out;
}

// Compares the filter and the one-move test with the reference on one
// position; the filter keeps the list order and leaves the position as is.
std::string CompareLegality(EngineState& engine, EnginePosition* p) {
  std::vector<EngineMove> moves = CandidateMoves(*p);
  std::vector<bool> want;
  for (const EngineMove& m : moves) want.push_back(LegalByMaking(engine, p, m));
  for (size_t i = 0; i < moves.size(); ++i) {
    moves[i].prev = i > 0 ? &moves[i - 1] : nullptr;
    moves[i].next = i + 1 < moves.size() ? &moves[i + 1] : nullptr;
  }
  const EnginePosition before = *p;
  int count = static_cast<int>(moves.size());
  EngineMove* head = FilterLegalMoves(engine, p, &moves[0], &count, -1);
  if (std::memcmp(&before, p, sizeof(before)) != 0) return "the filter changed the position";
  size_t i = 0;
  int kept = 0;
  for (EngineMove* m = head; m != nullptr; m = m->next, ++kept) {
    const size_t at = static_cast<size_t>(m - moves.data());
    for (; i < at; ++i) {
      if (want[i]) return "legal move dropped: " + DescribeKey(MoveKey(moves[i]));
    }
    if (!want[i]) return "illegal move kept: " + DescribeKey(MoveKey(moves[i]));
    ++i;
  }
  for (; i < moves.size(); ++i) {
    if (want[i]) return "legal move dropped: " + DescribeKey(MoveKey(moves[i]));
  }
  if (kept != count) return "count differs from the list";
  for (size_t k = 0; k < moves.size(); ++k) {
    if ((IsMoveLegal(p, &moves[k]) == 1) != want[k]) return "IsMoveLegal differs: " + DescribeKey(MoveKey(moves[k]));
  }
  return "";
}

TEST(MoveGeneration, LegalityByPinsAgreesWithMakingTheMove) {
  const std::unique_ptr<EngineState> engine_owner = NewEngineState();
  EngineState& engine = *engine_owner;
  std::mt19937 rng(8128);
  int positions = 0, in_check = 0;
  // Random set-ups, with and without the side to move's king, and the
  // positions after each of their checks (the side to move in check).
  for (int setup_no = 0; setup_no < 160; ++setup_no) {
    EngineSetup setup = RandomSetup(rng, true);
    if (setup_no % 5 == 0) RemoveKing(&setup, setup.teban);
    EnginePosition p;
    ASSERT_EQ(BuildEnginePosition(&p, &setup), 0);
    ASSERT_EQ(CompareLegality(engine, &p), "") << "setup " << setup_no;
    ++positions;
    for (const EngineMove& m : LegalMoves(engine, &p)) {
      if (m.from_x == MOVE_PASS) continue;
      EnginePosition q = p;
      DoMove(engine, &q, &m, 0);
      const bool checked = q.koma[q.teban].file >= 1 &&
                           q.attack[SquareIndex(q.koma[q.teban].file, q.koma[q.teban].rank)].direct[p.teban] > 0;
      if (!checked) continue;
      ASSERT_EQ(CompareLegality(engine, &q), "") << "setup " << setup_no << " after " << DescribeKey(MoveKey(m));
      ++positions;
      ++in_check;
    }
  }
  EXPECT_GT(in_check, 1000) << positions;
}

using MoveGenerationDeathTest = ::testing::Test;

TEST_F(MoveGenerationDeathTest, WritingStopsAtTheCapacity) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EnginePosition p;
  SetInitialPosition(&p);
  EngineMove buffer[11];
  std::memset(buffer, 0x5A, sizeof(buffer));
  int count = -1;
  EngineMove* head = nullptr;
  EXPECT_DEBUG_DEATH(head = GenerateAllMoves(&p, &count, buffer, 10), "move buffer full");
  EXPECT_DEBUG_DEATH(count = GeneratePieceMoves(&p, 2, 8, buffer, 3), "move buffer full");
#ifdef NDEBUG
  // A release build keeps what fits and writes nothing beyond.
  EXPECT_EQ(count, 3);
  head = GenerateAllMoves(&p, &count, buffer, 10);
  EXPECT_EQ(head, buffer);
  EXPECT_EQ(count, 10);
  EXPECT_EQ(buffer[9].next, nullptr);
  EXPECT_EQ(buffer[10].from_x, 0x5A);
#endif
  (void)head;
}

}  // namespace
