// Test support for the engine position: an independent statement of the
// attack rules, a plain board model with its own move rules, a generator of
// pseudo-legal moves, and comparisons against a rebuild.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine_position.h"

namespace enginetest {

constexpr uint8_t S(int kind) { return static_cast<uint8_t>(kind | 0x20); }
constexpr uint8_t G(int kind) { return static_cast<uint8_t>(kind | 0x40); }
constexpr int kNari = 0x10;

// How a piece moves, written out afresh: (file step, forward step, slides).
struct Step {
  int df;
  int fwd;
  bool slide;
};

inline std::vector<Step> DescribeMoves(int kind) {
  const std::vector<Step> orth = {{-1, 0, true}, {0, 1, true}, {1, 0, true}, {0, -1, true}};
  const std::vector<Step> diag = {{-1, 1, true}, {1, 1, true}, {1, -1, true}, {-1, -1, true}};
  const std::vector<Step> gold = {{0, 1, false}, {1, 1, false}, {-1, 1, false}, {1, 0, false}, {-1, 0, false},
                                  {0, -1, false}};
  switch (kind) {
    case 1: return orth;
    case 2: return diag;
    case 3: case 0x14: case 0x15: case 0x16: case 0x17: return gold;
    case 4: return {{0, 1, false}, {1, 1, false}, {-1, 1, false}, {1, -1, false}, {-1, -1, false}};
    case 5: return {{1, 2, false}, {-1, 2, false}};
    case 6: return {{0, 1, true}};
    case 7: return {{0, 1, false}};
    case 8: return {{0, 1, false}, {1, 1, false}, {-1, 1, false}, {1, 0, false},
                    {-1, 0, false}, {0, -1, false}, {1, -1, false}, {-1, -1, false}};
    case 0x11: {
      std::vector<Step> v = orth;
      for (Step s : diag) v.push_back({s.df, s.fwd, false});
      return v;
    }
    case 0x12: {
      std::vector<Step> v = diag;
      for (Step s : orth) v.push_back({s.df, s.fwd, false});
      return v;
    }
    default: return {};
  }
}

inline const std::vector<Step>& MovesOf(int kind) {
  static const std::vector<std::vector<Step>> table = [] {
    std::vector<std::vector<Step>> t;
    for (int k = 0; k < 32; ++k) t.push_back(DescribeMoves(k));
    return t;
  }();
  return table[static_cast<size_t>(kind & 0x1F)];
}

// Side of a code on the board: 0 sente, 1 gote, -1 empty.
inline int SideOf(uint8_t code) { return code == 0 ? -1 : ((code & 0x20) != 0 ? 0 : 1); }

// 0 no move, 1 a step, 2 a slide: how a piece of side moves by the unit
// board step (df, dr).
inline int ReachOf(uint8_t code, int df, int dr) {
  const int side = SideOf(code);
  const int fwd = side == 0 ? -dr : dr;
  for (const Step& s : MovesOf(code & 0x1F)) {
    if (s.df == df && s.fwd == fwd) return s.slide ? 2 : 1;
  }
  return 0;
}

inline bool OnBoard(int f, int r) { return f >= 1 && f <= 9 && r >= 1 && r <= 9; }

// A plain position: codes by [file][rank], hands by [side][base kind].
struct Model {
  uint8_t board[10][10] = {};
  int hands[2][8] = {};
  int teban = 0;
};

// Attacker sets by square index and side, as bit masks of piece ids.
struct AttackSets {
  uint64_t direct[81][2] = {};
  uint64_t xray[81][2] = {};
};

// The attack rules over the model; ids come from the id board.
inline AttackSets ReferenceAttacks(const Model& m, const uint8_t ids[11][11]) {
  AttackSets a;
  auto add = [&](int f, int r, int side, int id, bool xray) {
    uint64_t& set = xray ? a.xray[SquareIndex(f, r)][side] : a.direct[SquareIndex(f, r)][side];
    set |= uint64_t{1} << id;
  };
  for (int pf = 1; pf <= 9; ++pf) {
    for (int pr = 1; pr <= 9; ++pr) {
      const uint8_t code = m.board[pf][pr];
      if (code == 0) continue;
      const int side = SideOf(code);
      const int id = ids[pf][pr];
      for (const Step& s : MovesOf(code & 0x1F)) {
        const int df = s.df, dr = side == 0 ? -s.fwd : s.fwd;
        if (!s.slide) {
          if (OnBoard(pf + df, pr + dr)) add(pf + df, pr + dr, side, id, false);
          continue;
        }
        bool xray = false;
        for (int f = pf + df, r = pr + dr; OnBoard(f, r); f += df, r += dr) {
          add(f, r, side, id, xray);
          const uint8_t there = m.board[f][r];
          if (there == 0) continue;
          if (SideOf(there) != side) {
            if (!xray && (there & 0x0F) == 8 && OnBoard(f + df, r + dr)) add(f + df, r + dr, side, id, false);
            break;
          }
          const int reach = ReachOf(there, df, dr);
          if (reach == 0) break;
          if (reach == 1) {
            if (OnBoard(f + df, r + dr)) add(f + df, r + dr, side, id, true);
            break;
          }
          xray = true;
        }
      }
    }
  }
  return a;
}

inline Model ModelOf(const EnginePosition& p) {
  Model m;
  for (int f = 1; f <= 9; ++f) {
    for (int r = 1; r <= 9; ++r) m.board[f][r] = p.koma[p.ban[f][r]].code;
  }
  for (int s = 0; s < 2; ++s) {
    for (int k = 1; k <= 7; ++k) m.hands[s][k] = p.mochigoma[s][k];
  }
  m.teban = p.teban;
  return m;
}

inline AttackSets ReferenceAttacks(const EnginePosition& p) { return ReferenceAttacks(ModelOf(p), p.ban); }

// The sets a position's records hold.
inline AttackSets RecordedAttacks(const EnginePosition& p) {
  AttackSets a;
  for (int sq = 0; sq < 81; ++sq) {
    for (int s = 0; s < 2; ++s) {
      const AttackRecord& rec = p.attack[sq];
      for (int i = 0; i < rec.total[s]; ++i) {
        (i < rec.direct[s] ? a.direct : a.xray)[sq][s] |= uint64_t{1} << rec.ids[s][i];
      }
    }
  }
  return a;
}

// Empty when the records are sorted by (rank, id) within each part and hold
// exactly the sets; otherwise the first difference.
inline std::string CompareWithRules(const EnginePosition& p) {
  const AttackSets want = ReferenceAttacks(p);
  const AttackSets got = RecordedAttacks(p);
  for (int sq = 0; sq < 81; ++sq) {
    for (int s = 0; s < 2; ++s) {
      auto where = [&] {
        return "square " + std::to_string(sq / 9 + 1) + "-" + std::to_string(sq % 9 + 1) + " side " +
               std::to_string(s);
      };
      if (want.direct[sq][s] != got.direct[sq][s]) return "direct sets differ at " + where();
      if (want.xray[sq][s] != got.xray[sq][s]) return "x-ray sets differ at " + where();
      const AttackRecord& rec = p.attack[sq];
      for (int i = 1; i < rec.total[s]; ++i) {
        if (i == rec.direct[s]) continue;
        const int a = rec.ids[s][i - 1], b = rec.ids[s][i];
        if (AttackerRank[a] * 64 + a > AttackerRank[b] * 64 + b) return "unsorted part at " + where();
      }
      for (int i = rec.total[s]; i < ATTACK_SLOTS; ++i) {
        if (rec.ids[s][i] != 0) return "stale slot at " + where();
      }
    }
  }
  return "";
}

// Empty when the derived tables equal those that the rebuilds give;
// otherwise what differs. Stacks are compared as sets.
inline std::string CompareWithRebuild(const EnginePosition& p) {
  EnginePosition r = p;
  RebuildPawnTables(&r);
  if (RebuildAttackTables(&r) != 0) return "rebuild overflowed";
  if (std::memcmp(p.attack, r.attack, sizeof(p.attack)) != 0) return "attack records differ from a rebuild";
  if (std::memcmp(p.fuRank, r.fuRank, sizeof(p.fuRank)) != 0) return "fuRank differs from a rebuild";
  if (std::memcmp(p.tokinList, r.tokinList, sizeof(p.tokinList)) != 0) return "tokinList differs from a rebuild";
  for (int s = 0; s < 2; ++s) {
    int sum = 0;
    for (int k = 1; k <= 6; ++k) sum += p.mochigoma[s][k];
    if (p.mochiCount[s] != sum) return "mochiCount differs from the hand";
  }
  for (int k = 1; k <= 7; ++k) {
    const int first = FirstPieceId[k], n = PieceIdCount[k];
    const int height = p.mochigoma[0][k] + p.mochigoma[1][k];
    uint64_t stack = 0, in_hand = 0;
    for (int i = 0; i < n; ++i) {
      const int id = first + i;
      if (i < height) stack |= uint64_t{1} << p.mochiIds[first + i];
      else if (p.mochiIds[first + i] != 0) return "stale stack slot";
      if (p.koma[id].file == 0) {
        in_hand |= uint64_t{1} << id;
        if (p.koma[id].rank != 0 || p.koma[id].code != k) return "hand piece record not canonical";
      }
    }
    if (stack != in_hand) return "hand stack differs from the pieces in hand";
  }
  for (int f = 0; f <= 10; ++f) {
    for (int rk = 0; rk <= 10; ++rk) {
      const int id = p.ban[f][rk];
      if (id < PIECE_ID_COUNT && (p.koma[id].file != f || p.koma[id].rank != rk)) return "ban and koma disagree";
    }
  }
  return "";
}

// ---------------------------------------------------------------------------
// Moves of the plain model

inline bool IsDeadEnd(int base, int side, int rank) {
  const int rel = side == 0 ? rank : 10 - rank;  // 1 = the far rank
  if (base == 5) return rel <= 2;
  return (base == 6 || base == 7) && rel == 1;
}

inline bool InZone(int side, int rank) { return side == 0 ? rank <= 3 : rank >= 7; }

// Applies a move to the model (the model's own rules, no engine tables).
inline void ApplyToModel(Model* m, const EngineMove& mv) {
  if (mv.from_x == MOVE_PASS) {
    m->teban ^= 1;
    return;
  }
  const int s = m->teban;
  if (mv.from_x == MOVE_DROP) {
    m->board[mv.to_x][mv.to_y] = mv.my_koma;
    --m->hands[s][mv.my_koma & 0x0F];
  } else {
    const uint8_t captured = m->board[mv.to_x][mv.to_y];
    if (captured != 0) ++m->hands[s][captured & 0x0F];
    m->board[mv.to_x][mv.to_y] = static_cast<uint8_t>(mv.my_koma | (mv.nari ? kNari : 0));
    m->board[mv.from_x][mv.from_y] = 0;
  }
  m->teban ^= 1;
}

inline EngineMove MakeBoardMove(const EnginePosition& p, int ff, int fr, int tf, int tr, int nari) {
  EngineMove mv{};
  mv.from_x = static_cast<int8_t>(ff);
  mv.from_y = static_cast<int8_t>(fr);
  mv.to_x = static_cast<int8_t>(tf);
  mv.to_y = static_cast<int8_t>(tr);
  mv.my_number = p.ban[ff][fr];
  mv.my_koma = p.koma[mv.my_number].code;
  const int target = p.ban[tf][tr];
  mv.his_number = static_cast<uint8_t>(target);
  mv.his_koma = p.koma[target].code;
  mv.nari = static_cast<uint8_t>(nari);
  return mv;
}

inline EngineMove MakeDrop(const EnginePosition& p, int kind, int tf, int tr) {
  EngineMove mv{};
  mv.from_x = MOVE_DROP;
  mv.to_x = static_cast<int8_t>(tf);
  mv.to_y = static_cast<int8_t>(tr);
  mv.my_number = p.mochiIds[FirstPieceId[kind] + p.mochigoma[0][kind] + p.mochigoma[1][kind] - 1];
  mv.my_koma = static_cast<uint8_t>(kind | (p.teban == 0 ? 0x20 : 0x40));
  mv.his_number = PIECE_ID_EMPTY;
  return mv;
}

inline EngineMove MakePass() {
  EngineMove mv{};
  mv.from_x = MOVE_PASS;
  return mv;
}

// Every move the engine's validation accepts, except captures of a king:
// moves into check, moves that leave the own king attacked and pawn-drop
// mates included. Promotions are offered in and out of the zone as shogi
// allows them.
inline std::vector<EngineMove> PseudoLegalMoves(const EnginePosition& p) {
  const Model m = ModelOf(p);
  const int s = m.teban;
  std::vector<EngineMove> out;
  for (int ff = 1; ff <= 9; ++ff) {
    for (int fr = 1; fr <= 9; ++fr) {
      const uint8_t code = m.board[ff][fr];
      if (SideOf(code) != s) continue;
      const int base = code & 0x0F;
      const bool can_promote = (code & kNari) == 0 && base != 3 && base != 8;
      for (const Step& st : MovesOf(code & 0x1F)) {
        const int df = st.df, dr = s == 0 ? -st.fwd : st.fwd;
        for (int tf = ff + df, tr = fr + dr; OnBoard(tf, tr); tf += df, tr += dr) {
          const uint8_t there = m.board[tf][tr];
          if (SideOf(there) == s || (there & 0x0F) == 8) break;
          const bool dead_end = (code & kNari) == 0 && IsDeadEnd(base, s, tr);
          if (!dead_end) out.push_back(MakeBoardMove(p, ff, fr, tf, tr, 0));
          if (can_promote && (InZone(s, fr) || InZone(s, tr))) out.push_back(MakeBoardMove(p, ff, fr, tf, tr, 1));
          if (there != 0 || !st.slide) break;
        }
      }
    }
  }
  for (int kind = 1; kind <= 7; ++kind) {
    if (m.hands[s][kind] == 0) continue;
    for (int tf = 1; tf <= 9; ++tf) {
      bool pawn_on_file = false;
      for (int r = 1; r <= 9; ++r) pawn_on_file = pawn_on_file || m.board[tf][r] == (7 | (s == 0 ? 0x20 : 0x40));
      if (kind == 7 && pawn_on_file) continue;
      for (int tr = 1; tr <= 9; ++tr) {
        if (m.board[tf][tr] == 0 && !IsDeadEnd(kind, s, tr)) out.push_back(MakeDrop(p, kind, tf, tr));
      }
    }
  }
  return out;
}

// A setup with nothing on the board.
inline EngineSetup EmptySetup(int teban = 0) {
  EngineSetup s;
  std::memset(&s, 0, sizeof(s));
  s.teban = static_cast<uint8_t>(teban);
  return s;
}

// A setup from (file * 10 + rank, code) pairs and hands as (side, kind).
inline EngineSetup SetupOf(const std::vector<std::pair<int, uint8_t>>& pieces,
                           const std::vector<std::pair<int, int>>& hands = {}, int teban = 0) {
  EngineSetup setup = EmptySetup(teban);
  for (const auto& [at, code] : pieces) setup.board[at / 10][at % 10] = code;
  for (const auto& [side, kind] : hands) ++setup.hands[side][kind];
  return setup;
}

// A random setup from one set: every piece on the board (either side, some
// promoted), in a hand or in the box; both kings on the board. With `playable`
// no side has two unpromoted pawns on a file and no piece stands where it
// could never move.
inline EngineSetup RandomSetup(std::mt19937& rng, bool playable) {
  EngineSetup setup = EmptySetup(static_cast<int>(rng() % 2));
  auto pick_empty = [&](int* f, int* r) {
    do {
      *f = static_cast<int>(rng() % 9) + 1;
      *r = static_cast<int>(rng() % 9) + 1;
    } while (setup.board[*f][*r] != 0);
  };
  const int on_board_percent = static_cast<int>(rng() % 60) + 35;
  for (int id = 0; id < 40; ++id) {
    const int kind = PieceIdKind[id];
    const int side = kind == 8 ? id : static_cast<int>(rng() % 2);
    const bool placed = kind == 8 || static_cast<int>(rng() % 100) < on_board_percent;
    if (!placed) {
      if (rng() % 4 != 0) ++setup.hands[side][kind];
      continue;
    }
    bool promoted = kind != 3 && kind != 8 && rng() % 4 == 0;
    for (;;) {
      int f, r;
      pick_empty(&f, &r);
      if (playable && !promoted && IsDeadEnd(kind, side, r)) continue;
      if (playable && kind == 7 && !promoted) {
        bool pawn_on_file = false;
        for (int rr = 1; rr <= 9; ++rr) pawn_on_file = pawn_on_file || setup.board[f][rr] == (side == 0 ? S(7) : G(7));
        if (pawn_on_file) {
          promoted = true;
          continue;
        }
      }
      setup.board[f][r] = static_cast<uint8_t>(kind | (promoted ? kNari : 0) | (side == 0 ? 0x20 : 0x40));
      break;
    }
  }
  return setup;
}

// Takes side's king off the board, as in a mate problem without an
// attacking king.
inline void RemoveKing(EngineSetup* setup, int side) {
  for (int f = 1; f <= 9; ++f) {
    for (int r = 1; r <= 9; ++r) {
      if (setup->board[f][r] == (side == 0 ? S(EKOMA_OU) : G(EKOMA_OU))) setup->board[f][r] = 0;
    }
  }
}

}  // namespace enginetest
