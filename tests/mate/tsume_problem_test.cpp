// Mate problems as text: the fields a problem line holds and the engine
// setup read from them.
#include "mate/tsume_problem.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Only the first three fields are read, parted by any white space; the
// hands and board are taken as written (no king needed, no set to fill).
TEST(TsumeProblem, ProblemLinesReadTheirFirstThreeFields) {
  struct Case {
    const char* text;
    const char* written;  // nullptr: refused
  };
  const Case cases[] = {
      {"4k4/9/9/9/9/9/9/9/9 b 2R 1 7", "4k4/9/9/9/9/9/9/9/9 b 2R 1"},
      {"4k4/9/9/9/9/9/9/9/9\tb\r\n2R\r", "4k4/9/9/9/9/9/9/9/9 b 2R 1"},
      {" 4k4/9/9/9/9/9/9/9/9 w 2R moves 7g7f", "4k4/9/9/9/9/9/9/9/9 w 2R 1"},
      {"4k4/9/9/9/9/9/9/9/9 b 3R 1", "4k4/9/9/9/9/9/9/9/9 b 3R 1"},
      {"4k4/9/9/9/9/9/9/9/9 b 2R2r 1", "4k4/9/9/9/9/9/9/9/9 b 2R2r 1"},
      {"4k4/9/9/9/9/9/9/9/9 b", nullptr},
      {"4k4/9/9/9/9/9/9/9/9 b 19P 1", nullptr},
      {"4k4/9/9/9/9/9/9/9/9b 2R 1", nullptr},
      {"4k4/9/9/9/9/9/9/9/8 b 2R 1", nullptr},
  };
  for (const Case& c : cases) {
    EngineSetup setup;
    const bool read = ParseSfen(c.text, &setup);
    ASSERT_EQ(read, c.written != nullptr) << c.text;
    if (read) {
      EXPECT_EQ(FormatSfen(setup), c.written) << c.text;
    }
  }
}

TEST(TsumeProblem, TheSetupHoldsEngineCodes) {
  EngineSetup setup;
  ASSERT_TRUE(ParseSfen("3k5/9/1L7/2+B6/9/9/9/9/9 w 2Gp 1", &setup));
  EXPECT_EQ(setup.board[6][1], EKOMA_OU | EKOMA_GOTE);
  EXPECT_EQ(setup.board[8][3], EKOMA_KY | EKOMA_SENTE);
  EXPECT_EQ(setup.board[7][4], EKOMA_KA | EKOMA_NARI | EKOMA_SENTE);
  EXPECT_EQ(setup.board[5][5], KomaNASHI);
  EXPECT_EQ(setup.hands[0][EKOMA_KI], 2);
  EXPECT_EQ(setup.hands[1][EKOMA_FU], 1);
  EXPECT_EQ(setup.hands[0][EKOMA_FU], 0);
  EXPECT_EQ(setup.teban, 1);
  EnginePosition p;
  EXPECT_EQ(BuildEnginePosition(&p, &setup), 0);
}

}  // namespace
