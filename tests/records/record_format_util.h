// Helpers for the record format tests: an output that collects what is
// written, records built from move lists, the line of play read back,
// random games, and damaged copies of file texts.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "records/kifu_position.h"
#include "records/kifu_record.h"
#include "records/kifu_stream.h"
#include "records/kifu_tree.h"
#include "tests/records/random_play.h"

namespace testutil {

// Collects the written bytes, line feeds as LF.
class MemoryOutput : public KifuOutputStream {
 public:
  int PutString(const char* s) override {
    if (s == nullptr) return 0;
    text_ += s;
    return static_cast<int>(std::strlen(s));
  }
  int PutChar(int byte) override {
    text_.push_back(static_cast<char>(byte));
    return byte & 0xFF;
  }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

// One move of a line of play with its time.
struct LineMove {
  KifuMove move;
  int seconds = 0;
  bool operator==(const LineMove&) const = default;
};

// A game: start position, moves, and an optional special move at the end.
struct TestGame {
  KifuPosition start;
  std::vector<LineMove> moves;
  int end_type = SASHITE_NORMAL;  // a special move type, or 0 for none
};

// The game's moves below the record's root, each selected; the special
// move's piece is the king of the side to move.
inline void FillRecord(KifuRecord& record, const TestGame& game) {
  record.SetStartPosition(game.start);
  KifuPositionNode* at = record.root->next;
  KifuPosition work = game.start;
  for (const LineMove& m : game.moves) {
    KifuMoveNode* node =
        at->AddMove(m.move, m.seconds, nullptr, -1, record.table, JoinPolicy::None(), true);
    work.MakeMove(m.move);
    at = node->next;
  }
  if (game.end_type != SASHITE_NORMAL) {
    const KifuMove end(0, 0, 0, 0, KOMA_OU | (work.teban << 4), 0, 0, game.end_type);
    at->AddMove(end, 0, nullptr, -1, record.table, JoinPolicy::None(), true);
  }
}

// The record's line along the child the picker chooses (selected or first)
// up to the first special move, which is returned in end (0 for none).
inline std::vector<LineMove> ReadLine(const KifuRecord& record, KifuMove* end, bool first_child) {
  std::vector<LineMove> line;
  if (end != nullptr) *end = KifuMove();
  for (const KifuPositionNode* at = record.root->next; at != nullptr && at->child_count > 0;) {
    const KifuMoveNode* node = at->children[first_child ? 0 : at->child_selected];
    if (node->move.type != SASHITE_NORMAL) {
      if (end != nullptr) *end = node->move;
      break;
    }
    line.push_back({node->move, node->seconds});
    at = node->next;
  }
  return line;
}

inline std::vector<KifuMove> MovesOf(const std::vector<LineMove>& line) {
  std::vector<KifuMove> moves;
  for (const LineMove& m : line) moves.push_back(m.move);
  return moves;
}

// The result a special move states: the winner 0 or 1, 2 for a draw, -1
// for none.
inline int Outcome(const KifuMove& end) {
  const int mover = end.piece.GetSide();
  switch (end.type) {
    case SASHITE_TSUMI:
    case SASHITE_TORYO:
    case SASHITE_KIREMAKE:
    case SASHITE_MAKE:
    case SASHITE_HANSOKUMAKE:
      return 1 - mover;
    case SASHITE_HANSOKUGACHI:
    case SASHITE_KACHI:
      return mover;
    case SASHITE_SENNICHITE_GOTEOUTE:
      return 0;
    case SASHITE_SENNICHITE_SENTEOUTE:
      return 1;
    case SASHITE_JISHOGI:
    case SASHITE_SENNICHITE:
      return 2;
    default:
      return -1;
  }
}

// Drops and promotions among the moves, added to the counts.
inline void CountDropsAndPromotions(const std::vector<LineMove>& moves, int& drops, int& promotions) {
  for (const LineMove& m : moves) {
    drops += m.move.IsDrop() ? 1 : 0;
    promotions += m.move.promote;
  }
}

// A random game of up to count moves from the start, with random times.
inline TestGame RandomGame(const KifuPosition& start, uint64_t seed, int count) {
  TestGame game;
  game.start = start;
  KifuPosition work = start;
  const std::vector<KifuMove> moves = PlayRandomMoves(work, seed, count);
  SplitMix64 rng(seed ^ 0x5EC0DD5ULL);
  for (const KifuMove& m : moves) game.moves.push_back({m, rng.Below(4000)});
  return game;
}

// Damaged copies of a text for reader tests: every prefix, and copies with
// random bytes replaced.
inline std::vector<std::string> Prefixes(const std::string& text) {
  std::vector<std::string> out;
  for (size_t n = 0; n <= text.size(); ++n) out.push_back(text.substr(0, n));
  return out;
}

inline std::vector<std::string> ByteFlips(const std::string& text, uint64_t seed, int copies) {
  SplitMix64 rng(seed);
  std::vector<std::string> out;
  if (text.empty()) return out;
  for (int i = 0; i < copies; ++i) {
    std::string damaged = text;
    const int flips = 1 + rng.Below(4);
    for (int k = 0; k < flips; ++k) {
      damaged[static_cast<size_t>(rng.Below(static_cast<int>(text.size())))] =
          static_cast<char>(rng.Below(256));
    }
    out.push_back(damaged);
  }
  return out;
}

}  // namespace testutil
