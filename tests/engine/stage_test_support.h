// Test support for the stage generators: random play that ends with moves
// made through the attack log (as in a search), legal move lists, and
// record comparisons.
#pragma once

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/engine_position.h"
#include "engine/engine_state.h"
#include "engine/make_move.h"
#include "engine/move_generation.h"
#include "engine/stage_moves.h"
#include "tests/engine/engine_test_support.h"

namespace stagetest {

inline std::vector<EngineMove> LegalMoves(EngineState& state, EnginePosition* p) {
  static EngineMove buffer[MAX_ENGINE_MOVES];
  int n = 0;
  EngineMove* head = GenerateAllMoves(p, &n, buffer);
  head = FilterLegalMoves(state, p, head, &n, -1);
  std::vector<EngineMove> out;
  for (EngineMove* m = head; m != nullptr; m = m->next) out.push_back(*m);
  return out;
}

inline bool InCheck(const EnginePosition& p, int side) {
  const KomaRecord& k = p.koma[side];
  return k.file >= 1 && k.file <= 9 && p.attack[SquareIndex(k.file, k.rank)].direct[side ^ 1] > 0;
}

// A search-like node: a game played at random from the start (captures
// preferred so that hands fill), then up to `logged` moves made with the
// attack log from SearchPly 0 on, recorded in PlyMoves as the search keeps
// them (PlyMoves[p] the move made from ply p; NodePly one above SearchPly).
class RandomNode {
 public:
  RandomNode(EngineState& state, std::mt19937& rng) : state_(state), rng_(rng) {}
  ~RandomNode() { Unwind(); }

  // Returns false when the game ended before the node was reached.
  bool Make(int quiet_plies, int logged) {
    Unwind();
    SetInitialPosition(&p_);
    state_.SearchPly = 0;
    state_.ThreatKey = 0;
    for (int i = 0; i < quiet_plies; ++i) {
      const std::vector<EngineMove> moves = LegalMoves(state_, &p_);
      if (moves.empty()) return false;
      const EngineMove pick = Pick(moves);
      DoMove(state_, &p_, &pick, 0);
      state_.SearchPly = 0;
      state_.PlyMoves[0] = pick;
    }
    for (int i = 0; i < logged; ++i) {
      const std::vector<EngineMove> moves = LegalMoves(state_, &p_);
      if (moves.empty()) return false;
      made_.push_back(Pick(moves));
      state_.PlyMoves[state_.SearchPly + 1] = made_.back();
      DoMove(state_, &p_, &made_.back(), 1);
    }
    state_.NodePly = state_.SearchPly + 1;
    return true;
  }

  // The opponent's last move as the search keeps it, null at the root.
  const EngineMove* Last() const { return made_.empty() ? nullptr : &state_.PlyMoves[state_.SearchPly]; }
  EnginePosition* position() { return &p_; }
  int LoggedCount() const { return static_cast<int>(made_.size()); }

  void Unwind() {
    while (!made_.empty()) {
      UndoMove(state_, &p_, &made_.back(), 1);
      made_.pop_back();
    }
    state_.ThreatKey = 0;
  }

 private:
  EngineMove Pick(const std::vector<EngineMove>& moves) {
    std::vector<const EngineMove*> captures;
    for (const EngineMove& m : moves) {
      if (m.his_koma != KomaNASHI) captures.push_back(&m);
    }
    return !captures.empty() && rng_() % 3 == 0 ? *captures[rng_() % captures.size()] : moves[rng_() % moves.size()];
  }

  EngineState& state_;
  std::mt19937& rng_;
  EnginePosition p_{};
  std::vector<EngineMove> made_;
};

// A threat key over board squares: a source, a destination and sometimes a
// captured kind or a pawn file, as EncodeThreatMove lays them out.
inline uint32_t RandomThreatKey(std::mt19937& rng) {
  const uint32_t sf = rng() % 9 + 1, sr = rng() % 9 + 1, tf = rng() % 9 + 1, tr = rng() % 9 + 1;
  uint32_t key = sf | (sr << 4) | (tf << 8) | (tr << 12);
  if (rng() % 3 == 0) key |= (rng() % 6 + 1) << 16;
  if (rng() % 4 == 0) key |= (rng() % 9 + 1) << 24;
  return key;
}

// "27-26+" for a board move, "*148" for a drop (kind, then square).
inline std::string Text(const EngineMove& m) {
  char text[24];
  if (m.from_x == MOVE_DROP) {
    std::snprintf(text, sizeof(text), "*%d%d", EngineBaseKind(m.my_koma), m.to_x * 10 + m.to_y);
  } else {
    std::snprintf(text, sizeof(text), "%d-%d%s", m.from_x * 10 + m.from_y, m.to_x * 10 + m.to_y, m.nari != 0 ? "+" : "");
  }
  return text;
}

inline std::vector<std::string> Texts(const std::vector<EngineMove>& moves) {
  std::vector<std::string> out;
  for (const EngineMove& m : moves) out.push_back(Text(m));
  return out;
}

inline std::string Describe(const EngineMove& m) {
  char text[64];
  std::snprintf(text, sizeof(text), "%d%d-%d%d%s k%d x%d id%d", m.from_x, m.from_y, m.to_x, m.to_y,
                m.nari != 0 ? "+" : "", m.my_koma, m.his_koma, m.my_number);
  return text;
}

// The fields a generated record carries (links and value aside).
inline bool SameRecord(const EngineMove& a, const EngineMove& b) {
  return a.from_x == b.from_x && a.from_y == b.from_y && a.to_x == b.to_x && a.to_y == b.to_y &&
         a.my_number == b.my_number && a.his_number == b.his_number && a.my_koma == b.my_koma &&
         a.his_koma == b.his_koma && a.nari == b.nari;
}

// A buffer with guard records after the capacity, to see that a generator
// never writes past it.
struct GuardedBuffer {
  static constexpr int kGuard = 8;
  std::vector<EngineMove> records;
  int capacity;

  explicit GuardedBuffer(int cap) : records(static_cast<size_t>(cap + kGuard)), capacity(cap) {
    std::memset(static_cast<void*>(records.data()), 0xA5, records.size() * sizeof(EngineMove));
  }
  EngineMove* data() { return records.data(); }
  bool GuardIntact() const {
    const auto* bytes = reinterpret_cast<const unsigned char*>(records.data() + capacity);
    for (size_t i = 0; i < kGuard * sizeof(EngineMove); ++i) {
      if (bytes[i] != 0xA5) return false;
    }
    return true;
  }
};

}  // namespace stagetest
