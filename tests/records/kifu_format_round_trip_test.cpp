// KIF games carried through KI2 and CSA and back to KIF: the line of play
// and the result survive, and through CSA the times as well.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "records/kifu_record.h"
#include "tests/records/kif_test_util.h"
#include "tests/records/record_format_util.h"

namespace {

using testutil::LineMove;
using testutil::MemoryInput;
using testutil::MemoryOutput;
using testutil::MovesOf;
using testutil::Outcome;

struct FixtureGame {
  const char* name;
  int moves;     // on the first line of play
  int end_type;  // the special move that ends it
};

const FixtureGame kGames[] = {
    {"even_game.kif", 26, SASHITE_TORYO},
    {"nimai_game.kif", 27, SASHITE_HANSOKUGACHI},
    {"setup_game.kif", 4, SASHITE_SENNICHITE},
};

std::string WriteKif(KifuRecord& record) {
  MemoryOutput out;
  record.OrderJoins();
  EXPECT_EQ(record.WriteBkf(out), 0);
  return out.Text();
}

// Reads text into a new record with the reader given.
void ReadInto(KifuRecord& record, const std::string& text,
              int (KifuRecord::*read)(KifuInputStream&, bool)) {
  MemoryInput in(text);
  ASSERT_EQ((record.*read)(in, false), 0) << text;
}

class FormatRoundTrip : public ::testing::TestWithParam<FixtureGame> {
 protected:
  void SetUp() override {
    KifuFileInput in;
    ASSERT_EQ(in.Open(testutil::DataFile(GetParam().name).c_str()), 0);
    ASSERT_EQ(original_.ReadKif(in, false), 0);
    line_ = testutil::ReadLine(original_, &end_, true);
    // The fixture is read to its end: every move in it is legal.
    ASSERT_EQ(static_cast<int>(line_.size()), GetParam().moves);
    ASSERT_EQ(end_.type, GetParam().end_type);
  }

  KifuRecord original_;
  std::vector<LineMove> line_;
  KifuMove end_;
};

TEST_P(FormatRoundTrip, KifThroughKi2KeepsMovesAndResult) {
  KifuRecord ki2;
  ReadInto(ki2, [&] {
    MemoryOutput out;
    original_.WriteKi2(out);
    return out.Text();
  }(), &KifuRecord::ReadKi2);
  KifuRecord back;
  ReadInto(back, WriteKif(ki2), &KifuRecord::ReadKif);

  EXPECT_TRUE(back.root->next->position.Equals(original_.root->next->position));
  EXPECT_EQ(back.root->next->position.teaiwari, original_.root->next->position.teaiwari);
  EXPECT_EQ(testutil::DumpHeaders(back), testutil::DumpHeaders(original_));
  KifuMove end;
  EXPECT_EQ(MovesOf(testutil::ReadLine(back, &end, false)), MovesOf(line_));
  EXPECT_EQ(Outcome(end), Outcome(end_));
  EXPECT_NE(Outcome(end), -1);
}

TEST_P(FormatRoundTrip, KifThroughCsaKeepsMovesTimesAndResult) {
  KifuRecord csa;
  ReadInto(csa, [&] {
    MemoryOutput out;
    original_.WriteCsa(out);
    return out.Text();
  }(), &KifuRecord::ReadCsa);
  KifuRecord back;
  ReadInto(back, WriteKif(csa), &KifuRecord::ReadKif);

  EXPECT_TRUE(back.root->next->position.Equals(original_.root->next->position));
  EXPECT_EQ(back.names[0].GetText(), std::string(original_.names[0].GetText()));
  EXPECT_EQ(back.names[1].GetText(), std::string(original_.names[1].GetText()));
  KifuMove end;
  EXPECT_EQ(testutil::ReadLine(back, &end, true), line_);
  EXPECT_EQ(end.type, end_.type);
  EXPECT_EQ(Outcome(end), Outcome(end_));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FormatRoundTrip, ::testing::ValuesIn(kGames),
                         [](const ::testing::TestParamInfo<FixtureGame>& param) {
                           std::string name = param.param.name;
                           return name.substr(0, name.find('.'));
                         });

// The fixtures hold what the round trips must carry: handicaps, a set-up
// position, drops, promotions and recaptures written with 同.
TEST(FormatFixtures, CoverDropsPromotionsAndRecaptures) {
  int drops = 0;
  int promotions = 0;
  int recaptures = 0;
  int handicaps = 0;
  for (const FixtureGame& game : kGames) {
    KifuRecord record;
    KifuFileInput in;
    ASSERT_EQ(in.Open(testutil::DataFile(game.name).c_str()), 0);
    ASSERT_EQ(record.ReadKif(in, false), 0);
    handicaps += record.root->next->position.teaiwari != TEAI_HIRATE ? 1 : 0;
    const std::vector<LineMove> line = testutil::ReadLine(record, nullptr, true);
    testutil::CountDropsAndPromotions(line, drops, promotions);
    for (size_t i = 0; i < line.size(); ++i) {
      recaptures += i > 0 && line[i].move.to_file == line[i - 1].move.to_file &&
                            line[i].move.to_rank == line[i - 1].move.to_rank
                        ? 1
                        : 0;
    }
  }
  EXPECT_EQ(handicaps, 2);
  EXPECT_GE(drops, 6);
  EXPECT_GE(promotions, 4);
  EXPECT_GE(recaptures, 8);
}

}  // namespace
