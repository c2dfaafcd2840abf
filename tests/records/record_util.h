// Helpers for record tests: moves written as digits and a move list that
// records every call it gets.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "records/kifu_move.h"
#include "records/kifu_position.h"
#include "records/kifu_record.h"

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

}  // namespace testutil
