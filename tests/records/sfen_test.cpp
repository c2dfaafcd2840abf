// The SFEN reader and writer of the record library: refusals of malformed
// text in both checks, truncated and garbled text, and write-then-read of
// game positions and of arbitrary ones.
#include "records/sfen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/records/random_play.h"

namespace {

constexpr SfenCheck kBoth[] = {SfenCheck::kGame, SfenCheck::kProblem};

const char* Name(SfenCheck check) { return check == SfenCheck::kGame ? "game" : "problem"; }

bool SameBytes(const KifuPosition& a, const KifuPosition& b) {
  return std::memcmp(a.board, b.board, sizeof(a.board)) == 0 &&
         std::memcmp(a.counts, b.counts, sizeof(a.counts)) == 0 && a.teban == b.teban && a.teaiwari == b.teaiwari;
}

// The text a reader that accepted it writes back: spaces and tabs at the end
// dropped, the move number 1 added when absent.
std::string Canonical(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  int fields = 0;
  bool in_field = false;
  for (const char c : text) {
    const bool blank = c == ' ' || c == '\t';
    if (!blank && !in_field) ++fields;
    in_field = !blank;
  }
  return fields == 3 ? text + " 1" : text;
}

// Some positions from random games out of the even start and the handicaps,
// each as its SFEN with the ply as its number.
std::vector<std::string> GameTexts() {
  const int starts[] = {TEAI_HIRATE, TEAI_KYO, TEAI_HISHA, TEAI_NIMAI, TEAI_JUMAI};
  std::vector<std::string> out;
  for (int game = 0; game < 10; ++game) {
    KifuPosition p;
    p.SetInitial(starts[game % 5]);
    testutil::SplitMix64 rng(900 + static_cast<uint64_t>(game));
    for (int ply = 1; ply <= 140; ++ply) {
      const std::vector<KifuMove> legal = testutil::LegalMoves(p);
      if (legal.empty()) break;
      p.MakeMove(legal[static_cast<size_t>(rng.Below(static_cast<int>(legal.size())))]);
      if (ply % 20 == 0) out.push_back(FormatSfenPosition(p, ply));
    }
  }
  return out;
}

}  // namespace

// Each text with the verdict of both checks and, when read, the text written
// back. A refused text leaves the position and number as they were and says
// why.
TEST(Sfen, MalformedTextAndTheTwoChecks) {
  struct Case {
    const char* text;
    bool game;
    bool problem;
    const char* written;
  };
  const Case cases[] = {
      // Fields.
      {"", false, false, nullptr},
      {"4k4/9/9/9/9/9/9/9/4K4 b", false, false, nullptr},
      {"4k4/9/9/9/9/9/9/9/4K4 b - 1 1", false, false, nullptr},
      {"4k4/9/9/9/9/9/9/9/4K4 b -", true, true, "4k4/9/9/9/9/9/9/9/4K4 b - 1"},
      {" 4k4/9/9/9/9/9/9/9/4K4\tw\t- \t 37\t", true, true, "4k4/9/9/9/9/9/9/9/4K4 w - 37"},
      {"4k4/9/9/9/9/9/9/9/4K4 b - 1\r", false, false, nullptr},
      {"4k4/9/9/9/9/9/9/9/4K4 b - 0", false, false, nullptr},
      {"4k4/9/9/9/9/9/9/9/4K4 b - -1", false, false, nullptr},
      {"4k4/9/9/9/9/9/9/9/4K4 b - 99999999999", false, false, nullptr},
      // Board.
      {"4k4/9/9/9/9/9/9/9/4K4/9 b -", false, false, nullptr},
      {"4k4/9/9/9/9/9/9/4K4 b -", false, false, nullptr},
      {"4k4/9/9/9/9//9/9/9/4K4 b -", false, false, nullptr},
      {"4k5/9/9/9/9/9/9/9/4K4 b -", false, false, nullptr},
      {"4k3/9/9/9/9/9/9/9/4K4 b -", false, false, nullptr},
      {"4k4/9/9/9/9/9/9/9/4K4P b -", false, false, nullptr},
      {"4k4/9/9/9/9/9/9/9/4K3+ b -", false, false, nullptr},
      {"4k4/9/9/9/9/9/9/9/+4K4 b -", false, false, nullptr},
      {"4k4/9/9/9/9/9/9/9/4K2++P b -", false, false, nullptr},
      {"4+k4/9/9/9/9/9/9/9/4K4 b -", false, false, nullptr},
      {"4k4/9/9/9/9/9/9/9/3+GK4 b -", false, false, nullptr},
      {"4k4/9/9/9/9/9/9/9/4K3x b -", false, false, nullptr},
      {"4k4/9/9/9/9/9/9/9/4K30 b -", false, false, nullptr},
      {"4k4/9/9/9/9/9/9/9/4K4 B -", false, false, nullptr},
      // Hands.
      {"4k4/9/9/9/9/9/9/9/4K4 b 18P", true, true, "4k4/9/9/9/9/9/9/9/4K4 b 18P 1"},
      {"4k4/9/9/9/9/9/9/9/4K4 b 19P", false, false, nullptr},
      {"4k4/9/9/9/9/9/9/9/4K4 b 10P9P", false, false, nullptr},
      {"4k4/9/9/9/9/9/9/9/4K4 b PpRr2b", true, true, "4k4/9/9/9/9/9/9/9/4K4 b RPr2bp 1"},
      {"4k4/9/9/9/9/9/9/9/4K4 b 3R", false, true, "4k4/9/9/9/9/9/9/9/4K4 b 3R 1"},
      {"4k4/9/9/9/9/9/9/9/4K4 b 0P", false, true, "4k4/9/9/9/9/9/9/9/4K4 b P 1"},
      {"4k4/9/9/9/9/9/9/9/4K4 b 2P0", false, true, "4k4/9/9/9/9/9/9/9/4K4 b 2P 1"},
      {"4k4/9/9/9/9/9/9/9/4K4 b 2", false, false, nullptr},
      {"4k4/9/9/9/9/9/9/9/4K4 b K", false, false, nullptr},
      {"4k4/9/9/9/9/9/9/9/4K4 b -P", false, false, nullptr},
      {"4k4/9/9/9/9/9/9/9/4K4 b P-", false, false, nullptr},
      // The position: the problem check takes the board as written.
      {"4k4/9/9/9/9/9/9/9/9 b R", false, true, "4k4/9/9/9/9/9/9/9/9 b R 1"},
      {"9/9/9/9/9/9/9/9/9 b -", false, true, "9/9/9/9/9/9/9/9/9 b - 1"},
      {"4k4/9/9/9/9/9/9/9/3KK4 b -", false, true, "4k4/9/9/9/9/9/9/9/3KK4 b - 1"},
      {"RRR1k4/9/9/9/9/9/9/9/4K4 b -", false, true, "RRR1k4/9/9/9/9/9/9/9/4K4 b - 1"},
      {"4k4/9/9/9/9/9/9/1R5R1/4K4 b R", false, true, "4k4/9/9/9/9/9/9/1R5R1/4K4 b R 1"},
      {"4k4/9/9/9/9/9/P8/P8/4K4 b -", false, true, "4k4/9/9/9/9/9/P8/P8/4K4 b - 1"},
      {"4k4/9/9/9/9/9/P8/+P8/4K4 b -", true, true, "4k4/9/9/9/9/9/P8/+P8/4K4 b - 1"},
      {"P3k4/9/9/9/9/9/9/9/4K4 b -", false, true, "P3k4/9/9/9/9/9/9/9/4K4 b - 1"},
      {"+P3k4/9/9/9/9/9/9/9/4K4 b -", true, true, "+P3k4/9/9/9/9/9/9/9/4K4 b - 1"},
      {"4k4/N8/9/9/9/9/9/9/4K4 b -", false, true, "4k4/N8/9/9/9/9/9/9/4K4 b - 1"},
      {"4k4/9/9/9/9/9/9/n8/4K4 b -", false, true, "4k4/9/9/9/9/9/9/n8/4K4 b - 1"},
      {"4k4/9/9/9/9/9/9/9/4K3l w -", false, true, "4k4/9/9/9/9/9/9/9/4K3l w - 1"},
      {"4k4/4R4/9/9/9/9/9/9/4K4 b -", false, true, "4k4/4R4/9/9/9/9/9/9/4K4 b - 1"},
      {"4k4/4R4/9/9/9/9/9/9/4K4 w -", true, true, "4k4/4R4/9/9/9/9/9/9/4K4 w - 1"},
  };
  for (const Case& c : cases) {
    for (const SfenCheck check : kBoth) {
      const bool expected = check == SfenCheck::kGame ? c.game : c.problem;
      KifuPosition p;
      p.SetInitial(TEAI_KAKU);
      const KifuPosition before = p;
      int number = 5;
      std::string error;
      ASSERT_EQ(ParseSfenPosition(c.text, check, &p, &number, &error), expected) << Name(check) << " " << c.text;
      if (expected) {
        EXPECT_EQ(FormatSfenPosition(p, number), c.written) << Name(check) << " " << c.text;
      } else {
        EXPECT_FALSE(error.empty()) << c.text;
        EXPECT_TRUE(SameBytes(p, before)) << Name(check) << " " << c.text;
        EXPECT_EQ(number, 5) << c.text;
      }
    }
  }
  // Null number and error are allowed either way.
  KifuPosition p;
  EXPECT_TRUE(ParseSfenPosition("4k4/9/9/9/9/9/9/9/4K4 b - 3", SfenCheck::kGame, &p, nullptr, nullptr));
  EXPECT_FALSE(ParseSfenPosition("4k4/9/9/9/9/9/9/9/4K4 b", SfenCheck::kGame, &p, nullptr, nullptr));
}

// Every prefix of a game position's text: one that cuts the board or the
// side is refused; one that is read writes back as itself (as Canonical
// puts it), under both checks alike; the whole text reads back as itself.
TEST(Sfen, TruncatedTextIsRefusedOrReadAsWritten) {
  for (const std::string& text : GameTexts()) {
    const size_t hands_start = text.find(' ', text.find(' ') + 1) + 1;
    for (size_t length = 0; length <= text.size(); ++length) {
      const std::string prefix = text.substr(0, length);
      KifuPosition game, problem;
      int game_number = 0, problem_number = 0;
      const bool read_game = ParseSfenPosition(prefix, SfenCheck::kGame, &game, &game_number, nullptr);
      const bool read_problem = ParseSfenPosition(prefix, SfenCheck::kProblem, &problem, &problem_number, nullptr);
      if (length <= hands_start) {
        EXPECT_FALSE(read_game || read_problem) << prefix;
        continue;
      }
      ASSERT_EQ(read_game, read_problem) << prefix;
      if (!read_game) continue;
      EXPECT_TRUE(SameBytes(game, problem)) << prefix;
      EXPECT_EQ(game_number, problem_number) << prefix;
      EXPECT_EQ(FormatSfenPosition(game, game_number), Canonical(prefix));
    }
    KifuPosition whole;
    int number = 0;
    ASSERT_TRUE(ParseSfenPosition(text, SfenCheck::kGame, &whole, &number, nullptr)) << text;
    EXPECT_EQ(FormatSfenPosition(whole, number), text);
  }
}

// Game texts with a few characters replaced, inserted or dropped: whatever
// the game check reads the problem check reads the same, the record
// library's own check finds it valid, and what either reads writes a text
// that reads back to the same position and number.
TEST(Sfen, GarbledTextIsRefusedOrReadConsistently) {
  const std::string alphabet = std::string("PLNSGBRKplnsgbrk+/-0123456789 bw\tx*\xff") + '\0';
  testutil::SplitMix64 rng(77);
  int read_by_game = 0;
  int read_by_problem = 0;
  for (const std::string& text : GameTexts()) {
    for (int trial = 0; trial < 300; ++trial) {
      std::string s = text;
      for (int edit = 1 + rng.Below(3); edit > 0; --edit) {
        const size_t at = static_cast<size_t>(rng.Below(static_cast<int>(s.size())));
        const char c = alphabet[static_cast<size_t>(rng.Below(static_cast<int>(alphabet.size())))];
        switch (rng.Below(3)) {
          case 0: s[at] = c; break;
          case 1: s.insert(s.begin() + static_cast<std::ptrdiff_t>(at), c); break;
          default: s.erase(at, 1); break;
        }
      }
      KifuPosition game, problem;
      int game_number = 0, problem_number = 0;
      const bool read_game = ParseSfenPosition(s, SfenCheck::kGame, &game, &game_number, nullptr);
      const bool read_problem = ParseSfenPosition(s, SfenCheck::kProblem, &problem, &problem_number, nullptr);
      if (read_game) {
        ++read_by_game;
        ASSERT_TRUE(read_problem) << s;
        EXPECT_TRUE(SameBytes(game, problem)) << s;
        EXPECT_TRUE(game.IsValid()) << s;
      }
      if (!read_problem) continue;
      ++read_by_problem;
      const std::string written = FormatSfenPosition(problem, problem_number);
      KifuPosition again;
      int again_number = 0;
      ASSERT_TRUE(ParseSfenPosition(written, SfenCheck::kProblem, &again, &again_number, nullptr)) << s;
      EXPECT_TRUE(SameBytes(again, problem)) << s;
      EXPECT_EQ(again_number, problem_number) << s;
    }
  }
  // Both outcomes occur: the edits do not all break the text, nor all miss it.
  EXPECT_GT(read_by_game, 100);
  EXPECT_GT(read_by_problem, read_by_game);
}

// Arbitrary positions (pieces anywhere, kings missing or doubled, hands over
// the set): the problem check reads every one back as written, both ways;
// the game check reads exactly those the record library calls valid that
// have one king a side.
TEST(Sfen, ArbitraryPositionsWriteThenRead) {
  testutil::SplitMix64 rng(4242);
  const int kinds[] = {1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 14, 15};
  int valid = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    KifuPosition p;
    const int density = 2 + rng.Below(20);
    for (int rank = 1; rank <= 9; ++rank) {
      for (int file = 1; file <= 9; ++file) {
        if (rng.Below(density) != 0) continue;
        p.SetSquare(file, rank, kinds[rng.Below(13)] | (rng.Below(2) != 0 ? KOMA_GOTE : 0));
      }
    }
    int kings[2] = {};
    for (int side = 0; side < 2; ++side) {
      kings[side] = rng.Below(8) == 0 ? rng.Below(3) : 1;
      for (int k = 0; k < kings[side]; ++k) {
        p.SetSquare(1 + rng.Below(9), 1 + rng.Below(9), KOMA_OU | (side != 0 ? KOMA_GOTE : 0));
      }
      for (int kind = 1; kind <= 7; ++kind) {
        if (rng.Below(3) == 0) p.counts[side][kind] = static_cast<int8_t>(rng.Below(kind == KOMA_FU ? 19 : 4));
      }
    }
    // A king may have been covered by a later king; count what is there.
    kings[0] = kings[1] = 0;
    for (int rank = 1; rank <= 9; ++rank) {
      for (int file = 1; file <= 9; ++file) {
        const KomaCode k = p.GetSquare(file, rank);
        if (k.GetKind() == KOMA_OU) ++kings[k.GetSide()];
      }
    }
    p.teban = rng.Below(2);
    p.Recount();
    const int number = 1 + rng.Below(500);
    const std::string text = FormatSfenPosition(p, number);

    KifuPosition problem;
    int problem_number = 0;
    ASSERT_TRUE(ParseSfenPosition(text, SfenCheck::kProblem, &problem, &problem_number, nullptr)) << text;
    EXPECT_TRUE(SameBytes(problem, p)) << text;
    EXPECT_EQ(problem_number, number);
    EXPECT_EQ(FormatSfenPosition(problem, problem_number), text);

    KifuPosition game;
    std::string error;
    const bool expected = p.IsValid() && kings[0] == 1 && kings[1] == 1;
    valid += expected ? 1 : 0;
    ASSERT_EQ(ParseSfenPosition(text, SfenCheck::kGame, &game, nullptr, &error), expected) << text << ": " << error;
    if (expected) {
      EXPECT_TRUE(SameBytes(game, p)) << text;
    }
  }
  EXPECT_GT(valid, 100);
  EXPECT_LT(valid, 2900);
}

// Coordinate moves: every legal move of random games is written and read
// back as itself, and every pseudo-legal move the rules refuse is refused
// by its text as well.
TEST(Sfen, CoordinateMovesAgreeWithTheRules) {
  for (const std::string& text : GameTexts()) {
    KifuPosition p;
    ASSERT_TRUE(ParseSfenPosition(text, SfenCheck::kGame, &p, nullptr, nullptr));
    const std::vector<KifuMove> legal = FullyLegalMoves(p);
    for (const KifuMove& m : legal) {
      KifuMove read;
      std::string error;
      ASSERT_TRUE(ParseCoordinateMove(p, FormatCoordinateMove(m), &read, &error)) << text << " " << error;
      EXPECT_EQ(read, m);
    }
    std::vector<KifuMove> pseudo(KifuPosition::kMoveBufferSize);
    pseudo.resize(static_cast<size_t>(p.GenerateMoves(pseudo.data(), static_cast<int>(pseudo.size()), -1, -1, -1, -1,
                                                      0xFF, 0xFF, -1, -1)));
    for (const KifuMove& m : pseudo) {
      bool listed = false;
      for (const KifuMove& l : legal) listed = listed || l == m;
      KifuMove read;
      EXPECT_EQ(ParseCoordinateMove(p, FormatCoordinateMove(m), &read, nullptr), listed)
          << text << " " << FormatCoordinateMove(m);
    }
  }
}
