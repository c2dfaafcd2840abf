// The mate-line check by the record rules: each way a line can fail, and
// lines that hold.
#include "mate/tsume_line_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "mate/tsume_problem.h"

namespace {

// An engine move from its coordinate text; a drop carries the engine kind.
EngineMove MoveOf(const std::string& text) {
  static const char kLetters[] = " RBGSNLPK";
  EngineMove m{};
  if (text[1] == '*') {
    m.from_x = MOVE_DROP;
    m.my_koma = static_cast<EnginePieceCode>(std::strchr(kLetters + 1, text[0]) - kLetters);
  } else {
    m.from_x = static_cast<int8_t>(text[0] - '0');
    m.from_y = static_cast<int8_t>(text[1] - 'a' + 1);
  }
  m.to_x = static_cast<int8_t>(text[2] - '0');
  m.to_y = static_cast<int8_t>(text[3] - 'a' + 1);
  m.nari = text.size() == 5 ? 1 : 0;
  return m;
}

TEST(TsumeLineCheck, EachFaultOfALineIsNamed) {
  struct Case {
    const char* sfen;
    const char* line;
    const char* why;
  };
  const char* gold_drops = "3k5/9/1L7/2+B6/9/9/9/9/9 b 2GP 1";
  const char* rook_entry = "k8/g8/g8/1b7/2R6/9/9/9/9 b P 1";
  const Case cases[] = {
      {gold_drops, "G*5b 6a7a G*6b", ""},
      {gold_drops, "G*5b 6a7a", "the line does not end with the attacker's move"},
      {gold_drops, "", "the line does not end with the attacker's move"},
      {gold_drops, "G*5b", "the line does not end in mate"},
      {gold_drops, "G*4b", "no check: G*4b"},
      {gold_drops, "G*5b 6a5a", "illegal move 6a5a"},
      {gold_drops, "R*5b", "illegal move R*5b"},
      {gold_drops, "6a5b", "illegal move 6a5b"},
      // The promotion flag counts: the rook alone lets the king out by 8b.
      {rook_entry, "7e7a+", ""},
      {rook_entry, "7e7a", "the line does not end in mate"},
      {rook_entry, "7e7d+", "illegal move 7e7d+"},
      {"k1n6/1P7/1G7/3B5/9/9/9/9/9 b P2rb3g4s3n4l16p 1", "P*9b", "mate by a pawn drop"},
      // A check answered only by drops between the rook and the king holds.
      {"kl7/1l7/9/9/9/9/9/9/9 b Rp 1", "R*9i", ""},
      {"kl7/1l7/9/9/9/9/9/9/9 b R 1", "R*9i", ""},
  };
  for (const Case& c : cases) {
    EngineSetup setup;
    ASSERT_TRUE(ParseSfen(c.sfen, &setup)) << c.sfen;
    std::vector<EngineMove> line;
    std::istringstream words(c.line);
    for (std::string w; words >> w;) line.push_back(MoveOf(w));
    EXPECT_EQ(CheckTsumeLine(setup, line.data(), static_cast<int>(line.size())), c.why) << c.sfen << " " << c.line;
  }
}

}  // namespace
