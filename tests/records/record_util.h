// Helpers for record tests: moves written as digits, a move list that
// records every call it gets, records built from move lists, the line of
// play read back, random games, and damaged copies of file texts.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "records/kifu_move.h"
#include "records/kifu_position.h"
#include "records/kifu_record.h"
#include "records/kifu_tree.h"
#include "tests/records/random_play.h"

namespace testutil {

// A move written as four digits, source then destination (7776 is 7七 to
// 7六), completed against the position. A promotion: add 10000.
inline KifuMove BoardMove(const KifuPosition& p, int code) {
  const int promote = code / 10000;
  const int from = code / 100 % 100;
  const int to = code % 100;
  KifuMove m(from / 10, from % 10, to / 10, to % 10, 0, 0, promote, SASHITE_NORMAL);
  EXPECT_TRUE(p.CompleteMove(m)) << code;
  return m;
}

// Adds the move below the selected line's node at the ply.
inline KifuMoveNode* AddAt(KifuRecord& record, int ply, int code, int seconds = 0,
                           const JoinPolicy& policy = JoinPolicy::None()) {
  KifuMoveNode* at = record.GetLineNode(ply);
  EXPECT_NE(at, nullptr) << "no node at ply " << ply;
  if (at == nullptr) return nullptr;
  return record.AddMoveAtPly(ply, BoardMove(at->next->position, code), seconds, nullptr, -1,
                             policy);
}

// Plays the moves one after another at the end of the selected line;
// returns the last node.
inline KifuMoveNode* Append(KifuRecord& record, std::initializer_list<int> codes,
                            const JoinPolicy& policy = JoinPolicy::None()) {
  KifuMoveNode* last = nullptr;
  for (int code : codes) last = AddAt(record, record.GetLineLength(), code, 0, policy);
  return last;
}

// A move list that keeps its lines like the list window does and logs every
// call as text ("AddLine(text,marks,seconds)", "Select(3)" ...).
class RecordingSink : public KifuListSink {
 public:
  struct Line {
    std::string text;
    int marks;
    int seconds;
    bool operator==(const Line&) const = default;
  };

  void Clear() override {
    Log("Clear()");
    lines.clear();
    selection = -1;
  }
  void AddLine(const char* text, int marks, int seconds) override {
    Log("AddLine(" + std::string(text) + "," + std::to_string(marks) + "," +
        std::to_string(seconds) + ")");
    lines.push_back({text, marks, seconds});
  }
  void RemoveLast() override {
    Log("RemoveLast()");
    if (!lines.empty()) lines.pop_back();
  }
  void Truncate(int index) override {
    Log("Truncate(" + std::to_string(index) + ")");
    if (index >= 0 && index < static_cast<int>(lines.size())) {
      lines.resize(static_cast<size_t>(index));
    }
    if (selection >= static_cast<int>(lines.size())) selection = -1;
  }
  void BeginUpdate() override { Log("BeginUpdate()"); }
  void EndUpdate() override { Log("EndUpdate()"); }
  void Select(int index) override {
    Log("Select(" + std::to_string(index) + ")");
    if (index >= 0 && index < static_cast<int>(lines.size())) selection = index;
  }
  void SetMarks(int index, int marks) override {
    Log("SetMarks(" + std::to_string(index) + "," + std::to_string(marks) + ")");
    if (index >= 0 && index < static_cast<int>(lines.size())) {
      lines[static_cast<size_t>(index)].marks = marks;
    }
  }
  void SetSeconds(int index, int seconds) override {
    Log("SetSeconds(" + std::to_string(index) + "," + std::to_string(seconds) + ")");
    if (index >= 0 && index < static_cast<int>(lines.size())) {
      lines[static_cast<size_t>(index)].seconds = seconds;
    }
  }
  int GetSelection() override {
    Log("GetSelection()");
    return selection;
  }

  // The calls logged since the last Take.
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.swap(calls);
    return out;
  }

  std::vector<std::string> calls;
  std::vector<Line> lines;
  int selection = -1;

 private:
  void Log(std::string call) { calls.push_back(std::move(call)); }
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

// Replaces the record's start while it has no moves.
inline void SetRecordStart(KifuRecord& record, const KifuPosition& start) {
  KifuPositionNode* root = record.root->next;
  record.table->Remove(root);
  root->position = start;
  root->position.ComputeHash(root->key);
  record.table->Insert(root);
}

// The game's moves below the record's root, each selected; the special
// move's piece is the king of the side to move.
inline void FillRecord(KifuRecord& record, const TestGame& game) {
  SetRecordStart(record, game.start);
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

// Every node of the record's tree: its move is legal in its owner's
// position (special moves excepted), its next position is that position
// after the move, and plies count up by one.
inline bool TreeIsSound(const KifuRecord& record) {
  std::vector<const KifuPositionNode*> pending{record.root->next};
  while (!pending.empty()) {
    const KifuPositionNode* at = pending.back();
    pending.pop_back();
    for (int i = 0; i < at->child_count; ++i) {
      const KifuMoveNode* node = at->children[i];
      if (node->owner != at || node->next == nullptr) return false;
      if (node->next->ply != at->ply + 1) return false;
      if (node->move.type != SASHITE_NORMAL) continue;
      if (at->position.IsLegalMove(node->move, true) == 0) return false;
      KifuPosition after = at->position;
      after.MakeMove(node->move);
      if (!after.Equals(node->next->position)) return false;
      pending.push_back(node->next);
    }
  }
  return true;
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
