#include "engine/checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "engine/make_move.h"
#include "records/kifu_position.h"
#include "tests/engine/engine_test_support.h"
#include "tests/engine/kifu_bridge.h"
#include "tests/records/random_play.h"

namespace {

using namespace enginetest;

// ---------------------------------------------------------------------------
// Between the engine and the record model

EngineMove EngineMoveOf(const EnginePosition& p, const KifuMove& m) {
  if (m.IsDrop()) return MakeDrop(p, EngineCodeOf(static_cast<uint8_t>(m.from_rank)) & 0x0F, m.to_file, m.to_rank);
  return MakeBoardMove(p, m.from_file, m.from_rank, m.to_file, m.to_rank, m.promote != 0 ? 1 : 0);
}

// The source square (file * 10 + rank; 0 for a drop) of a move key.
int FromSquare(int key) { return key / 200; }

// Every move of the record model's generator for the side to move: both
// promotion choices where shogi has them, pinned pieces and moves into check
// included.
std::vector<KifuMove> AllMoves(const KifuPosition& kp) {
  std::vector<KifuMove> buffer(KifuPosition::kMoveBufferSize);
  const int n = kp.GenerateMoves(buffer.data(), static_cast<int>(buffer.size()), -1, -1, -1, -1, 0xFF, 0xFF, -1, -1);
  buffer.resize(static_cast<size_t>(n));
  return buffer;
}

bool FindKing(const KifuPosition& kp, int side, int* f, int* r) {
  for (*f = 1; *f <= 9; ++*f) {
    for (*r = 1; *r <= 9; ++*r) {
      if (kp.GetSquare(*f, *r) == KomaCode(KOMA_OU | (side << 4))) return true;
    }
  }
  return false;
}

// True when the board move takes a piece of `side` off a line from its king
// on which an enemy slider beyond the source then reaches the king.
bool UncoversOwnKing(const KifuPosition& after, const KifuMove& m, int side) {
  int kf, kr;
  if (!FindKing(after, side, &kf, &kr)) return false;
  const int dx = m.from_file - kf, dy = m.from_rank - kr;
  if (dx != 0 && dy != 0 && std::abs(dx) != std::abs(dy)) return false;
  const int fs = (dx > 0) - (dx < 0), rs = (dy > 0) - (dy < 0);
  int f = kf + fs, r = kr + rs;
  while (KifuPosition::IsSquare(f, r) && after.GetSquare(f, r).IsEmpty()) {
    f += fs;
    r += rs;
  }
  if (!KifuPosition::IsSquare(f, r)) return false;
  // A piece this side of the source was there before the move.
  if (std::max(std::abs(f - kf), std::abs(r - kr)) <= std::max(std::abs(dx), std::abs(dy))) return false;
  const KomaCode k = after.GetSquare(f, r);
  if (k.GetSide() == side) return false;
  const int kind = k.GetKind();
  const bool orthogonal = fs == 0 || rs == 0;
  if (orthogonal && (kind == KOMA_HI || kind == KOMA_HI + KOMA_PROMOTED)) return true;
  if (!orthogonal && (kind == KOMA_KA || kind == KOMA_KA + KOMA_PROMOTED)) return true;
  // An enemy lance below a sente king, above a gote king.
  return kind == KOMA_KY && fs == 0 && rs == (side == 0 ? -1 : 1);
}

bool Gives(const KifuPosition& kp, const KifuMove& m, int side_checked) {
  KifuPosition next = kp;
  return next.MakeMove(m) == 1 && next.InCheck(side_checked);
}

// The checking moves GenerateChecks owes: every move that leaves the
// opponent in check, except king steps onto attacked squares and moves of
// pinned pieces off their line.
std::map<int, EngineMove> ReferenceChecks(const KifuPosition& kp, const EnginePosition& p) {
  const int s = kp.teban, o = s ^ 1;
  std::map<int, EngineMove> want;
  for (const KifuMove& m : AllMoves(kp)) {
    KifuPosition next = kp;
    if (next.MakeMove(m) != 1 || !next.InCheck(o)) continue;
    if (!m.IsDrop()) {
      if (m.piece.GetKind() == KOMA_OU ? next.InCheck(s) : UncoversOwnKing(next, m, s)) continue;
    }
    const EngineMove em = EngineMoveOf(p, m);
    want[MoveKey(em)] = em;
  }
  return want;
}

// The legal answers to a check; pawn-drop mates are not ruled out.
std::map<int, EngineMove> ReferenceEvasions(const KifuPosition& kp, const EnginePosition& p, bool checking_only) {
  const int s = kp.teban;
  std::map<int, EngineMove> want;
  for (const KifuMove& m : AllMoves(kp)) {
    KifuPosition next = kp;
    if (next.MakeMove(m) != 1 || next.InCheck(s)) continue;
    if (checking_only && !next.InCheck(s ^ 1)) continue;
    const EngineMove em = EngineMoveOf(p, m);
    want[MoveKey(em)] = em;
  }
  return want;
}

bool GouteHashClean(EngineState& engine) {
  for (const auto& a : engine.Goute_hash) {
    for (const auto& b : a) {
      for (const auto& c : b) {
        for (const auto& d : c) {
          if (d[0] != -1 || d[1] != -1) return false;
        }
      }
    }
  }
  return true;
}

// Empty when the list is laid out and linked as an array from the buffer
// start, with no move twice, and holds the records of `want` exactly.
std::string CompareList(const EngineMove* head, int count, const EngineMove* buffer,
                        const std::map<int, EngineMove>& want) {
  if (count == 0) {
    if (head != nullptr) return "head not null";
    return want.empty() ? "" : "missing " + DescribeKey(want.begin()->first);
  }
  if (head != buffer) return "head is not the buffer start";
  std::set<int> seen;
  for (int i = 0; i < count; ++i) {
    const EngineMove& m = buffer[i];
    if (m.prev != (i == 0 ? nullptr : &buffer[i - 1])) return "prev link broken at " + std::to_string(i);
    if (m.next != (i + 1 == count ? nullptr : &buffer[i + 1])) return "next link broken at " + std::to_string(i);
    const int key = MoveKey(m);
    if (!seen.insert(key).second) return "twice: " + DescribeKey(key);
    const auto it = want.find(key);
    if (it == want.end()) return "extra: " + DescribeKey(key);
    const EngineMove& e = it->second;
    if (m.my_number != e.my_number || m.his_number != e.his_number || m.my_koma != e.my_koma ||
        m.his_koma != e.his_koma) {
      return "record fields wrong for " + DescribeKey(key);
    }
  }
  for (const auto& [key, unused] : want) {
    if (seen.count(key) == 0) return "missing " + DescribeKey(key);
  }
  return "";
}

struct Lists {
  std::vector<EngineMove> buffer = std::vector<EngineMove>(MAX_ENGINE_MOVES);
  int count = -1;
  EngineMove* head = nullptr;
};

Lists Checks(EngineState& engine, const EnginePosition& p) {
  Lists l;
  l.head = GenerateChecks(engine, &p, &l.count, l.buffer.data());
  return l;
}

Lists Evasions(const EnginePosition& p) {
  Lists l;
  l.head = GenerateEvasions(&p, &l.count, l.buffer.data());
  return l;
}

std::vector<int> KeysOf(const Lists& l) {
  std::vector<int> keys;
  for (int i = 0; i < l.count; ++i) keys.push_back(MoveKey(l.buffer[static_cast<size_t>(i)]));
  return keys;
}

int Board(int ff, int fr, int tf, int tr, int nari = 0) { return MoveKey(ff, fr, tf, tr, nari); }
int Drop(int kind, int tf, int tr) { return MoveKey(0, kind, tf, tr, 0); }

EnginePosition Build(const std::vector<std::pair<int, uint8_t>>& pieces, const std::vector<std::pair<int, int>>& hands,
                     int teban) {
  EnginePosition p;
  const EngineSetup setup = SetupOf(pieces, hands, teban);
  EXPECT_EQ(BuildEnginePosition(&p, &setup), 0);
  return p;
}

// The board as text, rank by rank (files 9 to 1), for failure messages.
std::string BoardText(const EnginePosition& p) {
  static const char* const kNames = ".RBGSNLPK";
  std::string out = "\n";
  for (int r = 1; r <= 9; ++r) {
    for (int f = 9; f >= 1; --f) {
      const uint8_t code = p.koma[p.ban[f][r]].code;
      char c = code == 0 ? '.' : kNames[code & 0x0F];
      if ((code & 0x40) != 0) c = static_cast<char>(c - 'A' + 'a');
      out += (code & kNari) != 0 ? '+' : ' ';
      out += c;
    }
    out += "\n";
  }
  for (int side = 0; side < 2; ++side) {
    out += side == 0 ? "sente hand" : " gote hand";
    for (int k = 1; k <= 7; ++k) {
      out += ' ';
      out += std::to_string(p.mochigoma[side][k]);
    }
    out += "\n";
  }
  out += p.teban == 0 ? "sente to move\n" : "gote to move\n";
  return out;
}

// True when the engine position shows the record position's board, hands
// and side to move.
bool SamePosition(const EnginePosition& p, const KifuPosition& kp) {
  const Model m = ModelOf(p);
  for (int f = 1; f <= 9; ++f) {
    for (int r = 1; r <= 9; ++r) {
      const KomaCode k = kp.GetSquare(f, r);
      if (m.board[f][r] != (k.IsEmpty() ? 0 : EngineCodeOf(k.GetValue()))) return false;
    }
  }
  for (int side = 0; side < 2; ++side) {
    for (int k = 1; k <= 7; ++k) {
      if (m.hands[side][EngineCodeOf(static_cast<uint8_t>(k)) & 0x0F] != kp.counts[side][k]) return false;
    }
  }
  return m.teban == kp.teban;
}

// ---------------------------------------------------------------------------
// The differential runs

// Checks every generator on one position against the record rules.
void CheckPosition(EngineState& engine, const KifuPosition& kp, const EnginePosition& p, const std::string& where,
                   int* in_check_seen) {
  const int s = kp.teban, o = s ^ 1;
  ASSERT_EQ(ModelOf(p).teban, s) << where;
  if (kp.InCheck(o)) return;  // the side that just moved left its king en prise

  const Lists checks = Checks(engine, p);
  ASSERT_EQ(CompareList(checks.head, checks.count, checks.buffer.data(), ReferenceChecks(kp, p)), "")
      << where << BoardText(p);
  ASSERT_TRUE(GouteHashClean(engine)) << where;

  for (const KifuMove& m : AllMoves(kp)) {
    const EngineMove em = EngineMoveOf(p, m);
    ASSERT_EQ(MoveGivesCheck(&p, &em), Gives(kp, m, o) ? 1 : 0) << where << " " << DescribeKey(MoveKey(em));
  }

  if (!kp.InCheck(s)) return;
  ++*in_check_seen;
  const auto want = ReferenceEvasions(kp, p, false);
  const Lists ev = Evasions(p);
  ASSERT_EQ(CompareList(ev.head, ev.count, ev.buffer.data(), want), "") << where;
  ASSERT_EQ(HasEvasion(&p), want.empty() ? 0 : 1) << where;

  Lists ce;
  ce.head = GenerateCheckingEvasions(&p, &ce.count, ce.buffer.data());
  ASSERT_EQ(CompareList(ce.head, ce.count, ce.buffer.data(), ReferenceEvasions(kp, p, true)), "") << where;
  ASSERT_TRUE(GouteHashClean(engine)) << where;
}

// The position, and the positions after each of its legal checks (the
// opponent to move in check), which gives evasion tests in plenty.
void CheckPositionAndReplies(EngineState& engine, const KifuPosition& kp, const EnginePosition& p,
                             const std::string& where, int* in_check_seen) {
  CheckPosition(engine, kp, p, where, in_check_seen);
  if (::testing::Test::HasFatalFailure() || kp.InCheck(kp.teban ^ 1)) return;
  for (const KifuMove& m : AllMoves(kp)) {
    KifuPosition next = kp;
    if (next.MakeMove(m) != 1 || next.InCheck(kp.teban) || !next.InCheck(next.teban)) continue;
    EnginePosition q = p;
    const EngineMove em = EngineMoveOf(p, m);
    DoMove(engine, &q, &em, 0);
    CheckPosition(engine, next, q, where + " after " + DescribeKey(MoveKey(em)), in_check_seen);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(Checks, RandomGamesAgreeWithTheRecordRules) {
  const std::unique_ptr<EngineState> engine_owner = NewEngineState();
  EngineState& engine = *engine_owner;
  ASSERT_TRUE(GouteHashClean(engine));
  int positions = 0, in_check = 0;
  for (uint64_t seed = 1; seed <= 12; ++seed) {
    KifuPosition kp;
    kp.SetInitial(TEAI_HIRATE);
    EnginePosition p;
    ASSERT_TRUE(ImportKifuPosition(kp, &p));
    testutil::SplitMix64 rng(seed);
    for (int ply = 0; ply < 160; ++ply) {
      const std::string where = "seed " + std::to_string(seed) + " ply " + std::to_string(ply);
      CheckPositionAndReplies(engine, kp, p, where, &in_check);
      if (HasFatalFailure()) return;
      ++positions;
      const std::vector<KifuMove> legal = testutil::LegalMoves(kp);
      if (legal.empty()) break;
      const KifuMove m = legal[static_cast<size_t>(rng.Below(static_cast<int>(legal.size())))];
      const EngineMove em = EngineMoveOf(p, m);
      ASSERT_EQ(kp.MakeMove(m), 1);
      DoMove(engine, &p, &em, 0);
      ASSERT_TRUE(SamePosition(p, kp)) << where;
    }
  }
  EXPECT_GT(positions, 1000);
  EXPECT_GT(in_check, 1000);
}

// Random set-ups of one set (the side to move's king taken off when
// `attacker_without_king`), each with the positions after its checks.
void CheckRandomSetups(EngineState& engine, unsigned seed, int setups, bool attacker_without_king) {
  std::mt19937 rng(seed);
  int tried = 0, in_check = 0;
  while (tried < setups) {
    EngineSetup setup = RandomSetup(rng, true);
    if (attacker_without_king) RemoveKing(&setup, setup.teban);
    const KifuPosition kp = KifuPositionOf(setup);
    if (kp.InCheck(kp.teban ^ 1)) continue;
    EnginePosition p;
    ASSERT_EQ(BuildEnginePosition(&p, &setup), 0);
    CheckPositionAndReplies(engine, kp, p, "setup " + std::to_string(tried), &in_check);
    if (::testing::Test::HasFatalFailure()) return;
    ++tried;
  }
  EXPECT_GT(in_check, 1000);
}

TEST(Checks, CrowdedHandsAgreeWithTheRecordRules) {
  const std::unique_ptr<EngineState> engine_owner = NewEngineState();
  CheckRandomSetups(*engine_owner, 20240611, 400, false);
}

// ---------------------------------------------------------------------------
// Tables

// Offsets (df, dr) from which a piece of the kind, owned by gote, attacks a
// king by one step or by sliding along ray d from the king.
TEST(Checks, PatternsAreTheAttacksOfEachKind) {
  for (int kind = 0; kind < 32; ++kind) {
    std::set<std::pair<int, int>> steps, want_steps;
    std::set<int> rays, want_rays;
    const CheckPattern& cp = CheckPatterns[static_cast<size_t>(kind)];
    for (int k = 0; k < cp.step_count; ++k) steps.insert({cp.steps[k][0], cp.steps[k][1]});
    for (int k = 0; k < cp.ray_count; ++k) rays.insert(cp.rays[k]);
    EXPECT_EQ(steps.size(), cp.step_count) << kind;
    for (const Step& st : MovesOf(kind)) {
      // A gote piece moves (df, +fwd); it attacks the king from king - move.
      const int df = -st.df, dr = -st.fwd;
      if (st.slide) {
        want_rays.insert(StepDirection[4 + 3 * df + dr]);
      } else {
        want_steps.insert({df, dr});
      }
    }
    EXPECT_EQ(steps, want_steps) << kind;
    EXPECT_EQ(rays, want_rays) << kind;
  }
  EXPECT_EQ(CheckPatterns[EKOMA_OU].steps[0][0], 0);
  EXPECT_EQ(CheckPatterns[EKOMA_OU].steps[0][1], -1);
  EXPECT_EQ(CheckPatterns[EKOMA_HI].rays[0], 3);
}

// The step-check table holds, for every source near the king, exactly the
// destinations from which a piece of the class gives a new check.
TEST(Checks, StepCheckTableFollowsItsRule) {
  const int class_kind[STEP_CLASS_COUNT] = {EKOMA_KI, EKOMA_GI, EKOMA_KE, EKOMA_FU};
  // A sente piece of the kind on (df, dr) from the king attacks it.
  auto attacks = [](int kind, int df, int dr) {
    for (const Step& st : MovesOf(kind)) {
      if (!st.slide && df + st.df == 0 && dr - st.fwd == 0) return true;
    }
    return false;
  };
  std::map<std::pair<int, int>, std::set<std::tuple<int, int, int, int>>> want;
  for (int sdf = -4; sdf <= 4; ++sdf) {
    for (int sdr = -4; sdr <= 4; ++sdr) {
      if (sdf == 0 && sdr == 0) continue;
      for (int cls = 0; cls < STEP_CLASS_COUNT; ++cls) {
        const int kind = class_kind[cls];
        if (attacks(kind, sdf, sdr)) continue;
        for (int nari = 0; nari <= (cls == STEP_CLASS_GOLD ? 0 : 1); ++nari) {
          for (const Step& st : MovesOf(kind)) {
            const int tdf = sdf + st.df, tdr = sdr - st.fwd;
            if (tdf == 0 && tdr == 0) continue;
            if (attacks(nari ? EKOMA_KI : kind, tdf, tdr)) want[{sdf, sdr}].insert({cls, nari, tdf, tdr});
          }
        }
      }
    }
  }
  std::map<std::pair<int, int>, std::set<std::tuple<int, int, int, int>>> got;
  for (const StepCheckSource& src : StepCheckTable) {
    auto& entry = got[{src.df, src.dr}];
    EXPECT_TRUE(entry.empty()) << "source listed twice: " << int{src.df} << "," << int{src.dr};
    for (int cls = 0; cls < STEP_CLASS_COUNT; ++cls) {
      for (int nari = 0; nari < 2; ++nari) {
        const StepCheckList& l = src.lists[cls][nari];
        for (int k = 0; k < l.count; ++k) entry.insert({cls, nari, l.to[k][0], l.to[k][1]});
      }
    }
  }
  EXPECT_EQ(got, want);
  EXPECT_EQ(StepCheckClass(EKOMA_KY | EKOMA_NARI), STEP_CLASS_GOLD);
  EXPECT_EQ(StepCheckClass(EKOMA_HI), -1);
  EXPECT_EQ(StepCheckClass(EKOMA_OU), -1);
}

TEST(Checks, ClearGouteHashRestoresEveryEntry) {
  const std::unique_ptr<EngineState> engine_owner = NewEngineState();
  EngineState& engine = *engine_owner;
  ASSERT_TRUE(GouteHashClean(engine));
  EXPECT_EQ(sizeof(engine.Goute_hash), 52488u);
  engine.Goute_hash[8][8][0][0][1] = 3;
  engine.Goute_hash[0][0][0][0][0] = 0;
  EXPECT_FALSE(GouteHashClean(engine));
  ClearGouteHash(engine);
  EXPECT_TRUE(GouteHashClean(engine));
}

// ---------------------------------------------------------------------------
// Checks

TEST(Checks, RookAndPawnInHandAgainstALoneKing) {
  const std::unique_ptr<EngineState> engine_owner = NewEngineState();
  EngineState& engine = *engine_owner;
  const EnginePosition p = Build({{59, S(EKOMA_OU)}, {51, G(EKOMA_OU)}}, {{0, EKOMA_HI}, {0, EKOMA_FU}}, 0);
  const Lists l = Checks(engine, p);
  ASSERT_EQ(l.count, 16);
  std::vector<int> want = {Drop(EKOMA_FU, 5, 2)};
  for (int r = 2; r <= 8; ++r) want.push_back(Drop(EKOMA_HI, 5, r));
  for (int f = 6; f <= 9; ++f) want.push_back(Drop(EKOMA_HI, f, 1));
  for (int f = 4; f >= 1; --f) want.push_back(Drop(EKOMA_HI, f, 1));
  EXPECT_EQ(KeysOf(l), want);
  const EngineMove& pawn = l.buffer[0];
  EXPECT_EQ(pawn.from_x, MOVE_DROP);
  EXPECT_EQ(pawn.my_koma, S(EKOMA_FU));
  EXPECT_EQ(pawn.my_number, p.mochiIds[FirstPieceId[EKOMA_FU]]);
  EXPECT_EQ(pawn.his_number, PIECE_ID_EMPTY);
  EXPECT_EQ(pawn.his_koma, KomaNASHI);
  EXPECT_EQ(pawn.nari, 0);

  // With its own pawn on the king's file the pawn check is gone; a gote
  // rook in hand drops along the file up from a sente king.
  const EnginePosition q = Build({{59, S(EKOMA_OU)}, {51, G(EKOMA_OU)}, {57, S(EKOMA_FU)}},
                                 {{0, EKOMA_HI}, {0, EKOMA_FU}}, 0);
  const std::vector<int> keys_q = KeysOf(Checks(engine, q));
  EXPECT_EQ(std::count(keys_q.begin(), keys_q.end(), Drop(EKOMA_FU, 5, 2)), 0);
  EXPECT_EQ(keys_q.size(), 13u);  // the file ends at the pawn
  // Gote's rook checks the sente king on 5-9: up the file to its own king
  // on 5-5, then along rank 9 toward file 1.
  const EnginePosition g = Build({{59, S(EKOMA_OU)}, {55, G(EKOMA_OU)}}, {{1, EKOMA_HI}}, 1);
  const std::vector<int> keys_g = KeysOf(Checks(engine, g));
  const std::vector<int> want_g = {Drop(EKOMA_HI, 5, 8), Drop(EKOMA_HI, 5, 7), Drop(EKOMA_HI, 5, 6),
                                       Drop(EKOMA_HI, 4, 9), Drop(EKOMA_HI, 3, 9), Drop(EKOMA_HI, 2, 9),
                                       Drop(EKOMA_HI, 1, 9), Drop(EKOMA_HI, 6, 9), Drop(EKOMA_HI, 7, 9),
                                       Drop(EKOMA_HI, 8, 9), Drop(EKOMA_HI, 9, 9)};
  EXPECT_EQ(keys_g, want_g);
}

TEST(Checks, SilverInTheZonePromotesFirst) {
  const std::unique_ptr<EngineState> engine_owner = NewEngineState();
  EngineState& engine = *engine_owner;
  // A sente silver two squares below the king at 5-1, inside the zone.
  const EnginePosition p = Build({{59, S(EKOMA_OU)}, {51, G(EKOMA_OU)}, {53, S(EKOMA_GI)}}, {}, 0);
  const std::vector<int> want = {Board(5, 3, 5, 2, 1), Board(5, 3, 4, 2, 1), Board(5, 3, 6, 2, 1),
                                     Board(5, 3, 5, 2, 0), Board(5, 3, 4, 2, 0), Board(5, 3, 6, 2, 0)};
  EXPECT_EQ(KeysOf(Checks(engine, p)), want);
}

TEST(Checks, DirectAndDiscoveredCheckComeOnce) {
  const std::unique_ptr<EngineState> engine_owner = NewEngineState();
  EngineState& engine = *engine_owner;
  // The gold on 5-3 stands between the king on 5-1 and the rook on 5-8: its
  // steps to 4-2 and 6-2 check directly and uncover the rook; 5-2 checks
  // directly only. A pawn check move would uncover nothing.
  const EnginePosition p = Build({{59, S(EKOMA_OU)}, {51, G(EKOMA_OU)}, {53, S(EKOMA_KI)}, {58, S(EKOMA_HI)}}, {}, 0);
  std::vector<int> keys = KeysOf(Checks(engine, p));
  std::sort(keys.begin(), keys.end());
  // 5-4 stays on the file and checks nothing.
  const std::vector<int> want = {Board(5, 3, 4, 2), Board(5, 3, 4, 3), Board(5, 3, 5, 2), Board(5, 3, 6, 2),
                                     Board(5, 3, 6, 3)};
  EXPECT_EQ(keys, want);
  EXPECT_TRUE(GouteHashClean(engine));
}

TEST(Checks, PinnedGoldChecksOnlyAlongItsLine) {
  const std::unique_ptr<EngineState> engine_owner = NewEngineState();
  EngineState& engine = *engine_owner;
  // Sente king 5-9, gold 5-8 pinned by a gote rook on 5-2 (with the gote
  // king on 4-6, the gold's steps to 4-7 and 5-7 would check it).
  const EnginePosition p =
      Build({{59, S(EKOMA_OU)}, {58, S(EKOMA_KI)}, {52, G(EKOMA_HI)}, {46, G(EKOMA_OU)}}, {}, 0);
  EXPECT_EQ(FindPinDirection(&p, 1, 5, 9, 5, 8, p.ban[5][8]), 3);
  EXPECT_EQ(KeysOf(Checks(engine, p)), std::vector<int>{Board(5, 8, 5, 7)});
  // The same gold checks sideways once the pin is gone.
  const EnginePosition q = Build({{59, S(EKOMA_OU)}, {58, S(EKOMA_KI)}, {46, G(EKOMA_OU)}}, {}, 0);
  std::vector<int> keys = KeysOf(Checks(engine, q));
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<int>{Board(5, 8, 4, 7), Board(5, 8, 5, 7)}));
}

TEST(Checks, KingUncoversCheckOnlyToSafeSquares) {
  const std::unique_ptr<EngineState> engine_owner = NewEngineState();
  EngineState& engine = *engine_owner;
  // The sente king on 5-5 blocks its bishop on 7-7 against the gote king on
  // 3-3. Of its six steps off the diagonal, 4-6 is covered by a gote gold
  // on 4-7 and 6-4 by a gote pawn on 6-3.
  const EnginePosition p =
      Build({{55, S(EKOMA_OU)}, {77, S(EKOMA_KA)}, {33, G(EKOMA_OU)}, {47, G(EKOMA_KI)}, {63, G(EKOMA_FU)}}, {}, 0);
  std::vector<int> keys = KeysOf(Checks(engine, p));
  std::sort(keys.begin(), keys.end());
  const std::vector<int> want = {Board(5, 5, 4, 5), Board(5, 5, 5, 4), Board(5, 5, 5, 6), Board(5, 5, 6, 5)};
  EXPECT_EQ(keys, want);
}

TEST(Checks, WithoutAnEnemyKingNothingIsLookedUp) {
  const std::unique_ptr<EngineState> engine_owner = NewEngineState();
  EngineState& engine = *engine_owner;
  const EnginePosition p = Build({{59, S(EKOMA_OU)}, {53, S(EKOMA_GI)}}, {{0, EKOMA_HI}}, 0);
  const Lists l = Checks(engine, p);
  EXPECT_EQ(l.count, 0);
  EXPECT_EQ(l.head, nullptr);
  const EngineMove drop = MakeDrop(p, EKOMA_HI, 5, 2);
  EXPECT_EQ(MoveGivesCheck(&p, &drop), 0);
  EXPECT_EQ(EvasionGivesCheck(&p, &drop, 0, 0), 0);
  EXPECT_EQ(EvasionGivesCheck(&p, &drop, 5, 1), 1);
  EXPECT_EQ(FindPinDirection(&p, 1, -1, 0, 5, 3, p.ban[5][3]), -1);
  Lists ce;
  ce.head = GenerateCheckingEvasions(&p, &ce.count, ce.buffer.data());
  EXPECT_EQ(ce.count, 0);
  EXPECT_EQ(ce.head, nullptr);
}

// A pass record reuses whatever its other fields held; only from_x counts.
TEST(Checks, PassNeverGivesCheck) {
  const EnginePosition p = Build({{59, S(EKOMA_OU)}, {51, G(EKOMA_OU)}}, {{0, EKOMA_HI}}, 0);
  EngineMove pass = MakeDrop(p, EKOMA_HI, 5, 5);
  ASSERT_EQ(MoveGivesCheck(&p, &pass), 1);
  pass.from_x = MOVE_PASS;
  EXPECT_EQ(MoveGivesCheck(&p, &pass), 0);
  EXPECT_EQ(EvasionGivesCheck(&p, &pass, 5, 1), 0);
}

// ---------------------------------------------------------------------------
// Pins

TEST(Checks, PinDirectionsByLineAndSlider) {
  // Sente king 5-5 with sente pieces around and gote sliders beyond them.
  const EnginePosition p = Build({{55, S(EKOMA_OU)},
                                  {54, S(EKOMA_KI)}, {51, G(EKOMA_KY)},   // lance above: pins (d 3)
                                  {56, S(EKOMA_GI)}, {59, G(EKOMA_KY)},   // lance below points away
                                  {44, S(EKOMA_FU) | kNari}, {22, G(EKOMA_KA) | kNari},  // horse on the diagonal
                                  {65, S(EKOMA_KE)}, {85, G(EKOMA_HI) | kNari},  // dragon on the rank
                                  {46, S(EKOMA_KI)}, {37, G(EKOMA_HI)},   // rook on a diagonal: no pin
                                  {72, S(EKOMA_FU)},                      // off the eight lines
                                  {15, G(EKOMA_OU)}},
                                 {}, 0);
  EXPECT_EQ(FindPinDirection(&p, 1, 5, 5, 5, 4, p.ban[5][4]), 3);
  EXPECT_EQ(FindPinDirection(&p, 1, 5, 5, 5, 6, p.ban[5][6]), -1);
  EXPECT_EQ(FindPinDirection(&p, 1, 5, 5, 4, 4, p.ban[4][4]), 7);
  EXPECT_EQ(FindPinDirection(&p, 1, 5, 5, 6, 5, p.ban[6][5]), 2);
  EXPECT_EQ(FindPinDirection(&p, 1, 5, 5, 4, 6, p.ban[4][6]), -1);
  EXPECT_EQ(FindPinDirection(&p, 1, 5, 5, 7, 2, p.ban[7][2]), -1);
  // The wrong id, the wrong side, the king's own square.
  EXPECT_EQ(FindPinDirection(&p, 1, 5, 5, 5, 4, p.ban[5][6]), -1);
  EXPECT_EQ(FindPinDirection(&p, 0, 5, 5, 5, 4, p.ban[5][4]), -1);
  EXPECT_EQ(FindPinDirection(&p, 1, 5, 5, 5, 5, 0), -1);
  // A sente lance below the gote king's piece uncovers check (d 1 for sente).
  const EnginePosition q = Build({{51, G(EKOMA_OU)}, {53, S(EKOMA_GI)}, {57, S(EKOMA_KY)}, {99, S(EKOMA_OU)}}, {}, 0);
  EXPECT_EQ(FindPinDirection(&q, 0, 5, 1, 5, 3, q.ban[5][3]), 1);
}

// ---------------------------------------------------------------------------
// Evasions

TEST(Checks, DoubleCheckLeavesOnlyKingSteps) {
  // Gote king 5-1 checked by a sente rook on 5-5 and a bishop on 8-4; gote
  // holds a gold that could block either line.
  const EnginePosition p = Build({{51, G(EKOMA_OU)}, {55, S(EKOMA_HI)}, {84, S(EKOMA_KA)}, {61, G(EKOMA_KI)},
                                  {99, S(EKOMA_OU)}},
                                 {{1, EKOMA_KI}}, 1);
  ASSERT_EQ(p.attack[SquareIndex(5, 1)].direct[0], 2);
  const Lists l = Evasions(p);
  for (int i = 0; i < l.count; ++i) EXPECT_EQ(l.buffer[static_cast<size_t>(i)].my_number, 1);
  std::vector<int> keys = KeysOf(l);
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<int>{Board(5, 1, 4, 1), Board(5, 1, 4, 2)}));
  EXPECT_EQ(HasEvasion(&p), 1);
  // A sente gold on 4-3 and knight on 3-3 cover both escapes: mate,
  // although the lines could be blocked.
  const EnginePosition q = Build({{51, G(EKOMA_OU)}, {55, S(EKOMA_HI)}, {84, S(EKOMA_KA)}, {61, G(EKOMA_KI)},
                                  {43, S(EKOMA_KI)}, {33, S(EKOMA_KE)}, {99, S(EKOMA_OU)}},
                                 {{1, EKOMA_KI}}, 1);
  EXPECT_EQ(Evasions(q).count, 0);
  EXPECT_EQ(Evasions(q).head, nullptr);
  EXPECT_EQ(HasEvasion(&q), 0);
}

TEST(Checks, ContactAndJumpChecksHaveNoInterpositions) {
  // Gote king 5-1 with a gold in hand; checks by a knight, a pawn and an
  // adjacent rook in turn: no drop anywhere.
  const std::vector<std::pair<int, uint8_t>> checkers[] = {
      {{63, S(EKOMA_KE)}}, {{52, S(EKOMA_FU)}}, {{52, S(EKOMA_HI)}}, {{53, S(EKOMA_HI)}}};
  for (size_t i = 0; i < 4; ++i) {
    std::vector<std::pair<int, uint8_t>> pieces = {{51, G(EKOMA_OU)}, {99, S(EKOMA_OU)}};
    pieces.insert(pieces.end(), checkers[i].begin(), checkers[i].end());
    const EnginePosition p = Build(pieces, {{1, EKOMA_KI}}, 1);
    const Lists l = Evasions(p);
    int drops = 0;
    for (int k = 0; k < l.count; ++k) drops += l.buffer[static_cast<size_t>(k)].from_x == MOVE_DROP;
    EXPECT_EQ(drops, i == 3 ? 1 : 0) << i;  // only the distant rook can be blocked, on 5-2
  }
}

TEST(Checks, PinnedDefenderCannotCapture) {
  // Sente king 5-2 checked by a gote gold on 4-2; the sente silver on 5-3
  // could take it but is pinned by the gote rook on 5-8.
  const EnginePosition p =
      Build({{52, S(EKOMA_OU)}, {53, S(EKOMA_GI)}, {42, G(EKOMA_KI)}, {58, G(EKOMA_HI)}, {99, G(EKOMA_OU)}}, {}, 0);
  const std::vector<int> pinned = KeysOf(Evasions(p));
  EXPECT_FALSE(pinned.empty());
  for (int k : pinned) EXPECT_EQ(FromSquare(k), 52) << DescribeKey(k);
  // Unpinned it takes, promoting first, before any king step.
  const EnginePosition q = Build({{52, S(EKOMA_OU)}, {53, S(EKOMA_GI)}, {42, G(EKOMA_KI)}, {99, G(EKOMA_OU)}}, {}, 0);
  const std::vector<int> keys = KeysOf(Evasions(q));
  ASSERT_GE(keys.size(), 3u);
  EXPECT_EQ(keys[0], Board(5, 3, 4, 2, 1));
  EXPECT_EQ(keys[1], Board(5, 3, 4, 2, 0));
  EXPECT_EQ(keys[2], Board(5, 2, 5, 1, 0));
}

TEST(Checks, CheckingEvasionsKeepOnlyChecks) {
  const std::unique_ptr<EngineState> engine_owner = NewEngineState();
  EngineState& engine = *engine_owner;
  // Gote king 5-1 checked by a sente lance on 5-5; the sente king stands on
  // 5-9. Blocking with a gote lance drop on the file checks back.
  const EnginePosition p = Build({{51, G(EKOMA_OU)}, {55, S(EKOMA_KY)}, {59, S(EKOMA_OU)}}, {{1, EKOMA_KY}}, 1);
  Lists ce;
  ce.head = GenerateCheckingEvasions(&p, &ce.count, ce.buffer.data());
  std::vector<int> keys = KeysOf(ce);
  EXPECT_EQ(keys, (std::vector<int>{}));  // the lance drop is blocked by the checker
  EXPECT_TRUE(GouteHashClean(engine));
  // With a gote rook in hand and the sente king on 1-3, a drop on 5-3 blocks
  // and checks sideways.
  const EnginePosition q = Build({{51, G(EKOMA_OU)}, {55, S(EKOMA_KY)}, {13, S(EKOMA_OU)}}, {{1, EKOMA_HI}}, 1);
  Lists cq;
  cq.head = GenerateCheckingEvasions(&q, &cq.count, cq.buffer.data());
  EXPECT_EQ(KeysOf(cq), (std::vector<int>{Drop(EKOMA_HI, 5, 3)}));
  EXPECT_EQ(cq.buffer[0].prev, nullptr);
  EXPECT_EQ(cq.buffer[0].next, nullptr);
  // A pawn check backed by a gold: the king's escapes check nothing.
  const EnginePosition r = Build({{51, G(EKOMA_OU)}, {53, S(EKOMA_KI)}, {52, S(EKOMA_FU)}, {99, S(EKOMA_OU)}}, {}, 1);
  Lists cr;
  cr.head = GenerateCheckingEvasions(&r, &cr.count, cr.buffer.data());
  EXPECT_EQ(cr.count, 0);
  EXPECT_EQ(cr.head, nullptr);
  EXPECT_TRUE(GouteHashClean(engine));
}

TEST(Checks, EvasionsWithoutCheckOrKing) {
  // Not in check: only the king's steps come back.
  const EnginePosition p = Build({{51, G(EKOMA_OU)}, {59, S(EKOMA_OU)}, {33, G(EKOMA_KI)}}, {{1, EKOMA_HI}}, 1);
  for (int k : KeysOf(Evasions(p))) EXPECT_EQ(FromSquare(k), 51) << DescribeKey(k);
  EXPECT_EQ(HasEvasion(&p), 1);
  // No king of the side to move: nothing, and nothing is read at index -1.
  const EnginePosition q = Build({{59, S(EKOMA_OU)}, {52, S(EKOMA_FU)}}, {{1, EKOMA_HI}}, 1);
  EXPECT_EQ(Evasions(q).count, 0);
  EXPECT_EQ(HasEvasion(&q), 0);
}

using ChecksDeathTest = ::testing::Test;

TEST_F(ChecksDeathTest, WritingStopsAtTheCapacity) {
  const std::unique_ptr<EngineState> engine_owner = NewEngineState();
  EngineState& engine = *engine_owner;
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // 16 drop checks and 4 king steps out of check.
  const EnginePosition p = Build({{59, S(EKOMA_OU)}, {51, G(EKOMA_OU)}}, {{0, EKOMA_HI}, {0, EKOMA_FU}}, 0);
  const EnginePosition q = Build({{55, S(EKOMA_OU)}, {53, G(EKOMA_HI)}, {11, G(EKOMA_OU)}}, {}, 0);
  EngineMove buffer[11];
  std::memset(buffer, 0x5A, sizeof(buffer));
  int count = -1;
  EngineMove* head = nullptr;
  EXPECT_DEBUG_DEATH(head = GenerateChecks(engine, &p, &count, buffer, 10), "move buffer full");
  EXPECT_DEBUG_DEATH(head = GenerateEvasions(&q, &count, buffer, 2), "move buffer full");
#ifdef NDEBUG
  // A release build keeps what fits and writes nothing beyond.
  EXPECT_EQ(head, buffer);
  EXPECT_EQ(count, 2);
  head = GenerateChecks(engine, &p, &count, buffer, 10);
  EXPECT_EQ(head, buffer);
  EXPECT_EQ(count, 10);
  EXPECT_EQ(buffer[9].next, nullptr);
  EXPECT_EQ(buffer[10].from_x, 0x5A);
#endif
  (void)head;
  EXPECT_TRUE(GouteHashClean(engine));
  // Room for everything: no complaint.
  EXPECT_EQ(GenerateEvasions(&q, &count, buffer, 11), buffer);
  EXPECT_EQ(count, 6);
}

}  // namespace

// Mate problems: the attacker has no king, so nothing of its own is pinned
// and no king step uncovers a check.
TEST(Checks, SetupsWithoutAnAttackingKingAgreeWithTheRecordRules) {
  const std::unique_ptr<EngineState> engine_owner = NewEngineState();
  CheckRandomSetups(*engine_owner, 4242, 200, true);
}

// A mate solver's walk on its own position: checks of the attacker, the
// defender's evasions, each made and taken back many plies deep without the
// log. The records must be exact at every node (the check and evasion tests
// read them there), and each take-back restores the position and SearchPly.
void WalkChecksAndEvasions(EngineState& engine, EnginePosition* p, int depth, int attacker, int* nodes) {
  ++*nodes;
  ASSERT_EQ(CompareWithRebuild(*p), "");
  Lists l = p->teban == attacker ? Checks(engine, *p) : Evasions(*p);
  ASSERT_TRUE(GouteHashClean(engine));
  if (depth == 0) return;
  const EnginePosition before = *p;
  const int ply = engine.SearchPly;
  for (int i = 0; i < l.count && i < 6; ++i) {
    const EngineMove& m = l.buffer[static_cast<size_t>(i)];
    DoMove(engine, p, &m, 0);
    WalkChecksAndEvasions(engine, p, depth - 1, attacker, nodes);
    if (::testing::Test::HasFatalFailure()) return;
    UndoMove(engine, p, &m, 0);
    ASSERT_EQ(std::memcmp(p, &before, sizeof(*p)), 0) << "after taking back " << DescribeKey(MoveKey(m));
    ASSERT_EQ(engine.SearchPly, ply);
  }
}

TEST(Checks, MateSolverWalksKeepThePositionExact) {
  const std::unique_ptr<EngineState> engine_owner = NewEngineState();
  EngineState& engine = *engine_owner;
  std::mt19937 rng(99);
  int nodes = 0;
  for (int t = 0; t < 50; ++t) {
    EngineSetup setup = RandomSetup(rng, true);
    if (t % 2 == 0) RemoveKing(&setup, setup.teban);
    const KifuPosition kp = KifuPositionOf(setup);
    if (kp.InCheck(kp.teban ^ 1)) continue;
    EnginePosition p;
    ASSERT_EQ(BuildEnginePosition(&p, &setup), 0);
    WalkChecksAndEvasions(engine, &p, 4, setup.teban, &nodes);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(nodes, 10000);
}
