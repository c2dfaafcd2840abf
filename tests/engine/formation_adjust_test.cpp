// Formation adjusters: fixtures written in the adjusted side's own frame and
// run for both sides, each with the full list of entries it must change (any
// other change fails), near misses, the endgame king window, the per-move
// rules, rotation of a position against its half turn, and repeated thinks
// through the table cache.
#include "engine/formation_adjust.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "engine/formation.h"
#include "engine/make_move.h"
#include "engine/move_generation.h"
#include "engine/strategy.h"
#include "tests/engine/engine_test_support.h"

using namespace enginetest;

namespace {

// Every entry starts distinct and away from the values the rules assign.
// Text of the parts one after another.
template <typename... T>
std::string Cat(const T&... parts) {
  std::ostringstream out;
  (out << ... << parts);
  return out.str();
}

// Table rows by letter.
constexpr int kRowG = 2, kRowN = 4, kRowP = 6;

int32_t Base(int side, int row, int index) { return 1000 + 3000 * side + 100 * row + index; }

void FillBase(EngineState& st) {
  for (int side = 0; side < 2; ++side) {
    for (int row = 0; row < FORMATION_ROWS; ++row) {
      for (int i = 0; i < FORMATION_SQUARES; ++i) st.Formation.FormationTable[side][row][i] = Base(side, row, i);
    }
  }
}

int RowOfLetter(char c) {
  const std::string letters = "RBGSNLPK";
  const size_t at = letters.find(c);
  return at == std::string::npos ? -1 : static_cast<int>(at);
}

// Absolute square index of fr seen from side.
int AbsIndex(int side, int fr) {
  const int f = fr / 10, r = fr % 10;
  return side == 0 ? SquareIndex(f, r) : SquareIndex(10 - f, 10 - r);
}

// A position from pieces written as seen from side s: "oS39" is s's silver
// on 39, "e+B55" the opponent's horse on 55, "oB*" a bishop in s's hand.
// mover_to_move: 0 when s is to move, 1 when the opponent is.
EnginePosition Position(int s, const std::vector<std::string>& pieces, int opponent_to_move = 0) {
  EngineSetup setup = EmptySetup(s ^ opponent_to_move);
  for (const std::string& t : pieces) {
    const int owner = t[0] == 'o' ? s : s ^ 1;
    size_t i = 1;
    const bool promoted = t[i] == '+';
    if (promoted) ++i;
    const int kind = RowOfLetter(t[i]) + 1;
    const std::string where = t.substr(i + 1);
    if (where == "*") {
      ++setup.hands[owner][kind];
      continue;
    }
    const int fr = std::stoi(where);
    const int f = s == 0 ? fr / 10 : 10 - fr / 10;
    const int r = s == 0 ? fr % 10 : 10 - fr % 10;
    setup.board[f][r] = static_cast<uint8_t>(kind | (promoted ? kNari : 0) | (owner == 0 ? 0x20 : 0x40));
  }
  EnginePosition p;
  EXPECT_EQ(BuildEnginePosition(&p, &setup), 0);
  return p;
}

// Expected tables: the base, then the changes written as in the rule lists,
// seen from s: groups separated by ';', each a list of entries and a value
// ("+5", "-35", "=0"). An entry is a row letter and a square ("G78"), or a
// block "G{1..9}{1..6}" of files and ranks; "o:" addresses the opponent's
// table.
struct Expected {
  FormationRows table[2];
};

Expected Expect(int s, const std::string& changes) {
  Expected x;
  for (int side = 0; side < 2; ++side) {
    for (int row = 0; row < 9; ++row) {
      for (int i = 0; i < 81; ++i) x.table[side][row][i] = Base(side, row, i);
    }
  }
  std::stringstream groups(changes);
  std::string group;
  while (std::getline(groups, group, ';')) {
    std::stringstream tokens(group);
    std::vector<std::string> words;
    std::string w;
    while (tokens >> w) words.push_back(w);
    if (words.empty()) continue;
    const std::string value = words.back();
    words.pop_back();
    const bool assign = value[0] == '=';
    const int v = std::stoi(assign ? value.substr(1) : value);
    for (std::string e : words) {
      int side = s;
      if (e.rfind("o:", 0) == 0) {
        side = s ^ 1;
        e = e.substr(2);
      }
      const int row = RowOfLetter(e[0]);
      EXPECT_GE(row, 0) << e;
      int f0, f1, r0, r1;
      if (e[1] == '{') {
        EXPECT_EQ(std::sscanf(e.c_str() + 1, "{%d..%d}{%d..%d}", &f0, &f1, &r0, &r1), 4) << e;
      } else {
        f0 = f1 = e[1] - '0';
        r0 = r1 = e[2] - '0';
      }
      for (int f = f0; f <= f1; ++f) {
        for (int r = r0; r <= r1; ++r) {
          int32_t& cell = x.table[side][row][AbsIndex(s, 10 * f + r)];
          cell = assign ? v : cell + v;
        }
      }
    }
  }
  return x;
}

// The differences between the tables and the expectation, named in s's frame.
std::string Diff(const EngineState& st, const Expected& want, int s) {
  std::string out;
  for (int side = 0; side < 2; ++side) {
    for (int row = 0; row < 9; ++row) {
      for (int fr = 11; fr <= 99; ++fr) {
        if (fr % 10 == 0) continue;
        const int i = AbsIndex(s, fr);
        const int32_t got = st.Formation.FormationTable[side][row][i];
        const int32_t exp = want.table[side][row][i];
        if (got == exp) continue;
        out += Cat(side == s ? "" : "o:", "RBGSNLPKD"[row], fr, " changed by ", got - Base(side, row, i),
                   ", expected ", exp - Base(side, row, i), "; ");
      }
    }
  }
  return out;
}

using Adjuster = std::function<void(EngineState&, const EnginePosition*, int s)>;

struct Fixture {
  std::vector<std::string> pieces;
  std::string changes;
};

// Runs the adjuster on the fixture for side 0 and for side 1 (the fixture
// turned half round) and compares every entry of both tables.
void Check(const Adjuster& adjust, const Fixture& fx, int opponent_to_move = 0) {
  static const std::unique_ptr<EngineState> st = NewEngineState();
  for (int s = 0; s < 2; ++s) {
    const EnginePosition p = Position(s, fx.pieces, opponent_to_move);
    FillBase(*st);
    adjust(*st, &p, s);
    std::string pieces;
    for (const std::string& t : fx.pieces) pieces += t + " ";
    EXPECT_EQ(Diff(*st, Expect(s, fx.changes), s), "") << "side " << s << " with " << pieces;
  }
}

void CheckAll(const Adjuster& adjust, const std::vector<Fixture>& fixtures) {
  for (const Fixture& fx : fixtures) Check(adjust, fx);
}

// AdjustFormationTables with s's strategy and the opponent's.
Adjuster Tables(int phase, int own, int other) {
  return [=](EngineState& st, const EnginePosition* p, int s) {
    int senkei[2];
    senkei[s] = own;
    senkei[s ^ 1] = other;
    AdjustFormationTables(st, p, phase, senkei);
  };
}

}  // namespace

// ---------------------------------------------------------------------------
// Common rules and the choice of rule sets

TEST(FormationAdjust, CommonRules) {
  // Strategy 12 on both sides: nothing but the common rules. The opponent's
  // king on its file 5 adds nothing of its own.
  CheckAll(Tables(1, 12, 12), {
      {{"eK51"}, ""},
      {{"oK59", "eK51"}, ""},
      {{"oK38", "eK51"}, "P18 -140; o:P16 +40"},
      {{"oK19", "eK51", "oB88"}, "P77 -8; P18 -140; o:P16 +40"},
      {{"oK68", "eK51"}, "P98 -140; o:P96 +40"},
      {{"oK99", "eK51", "o+B88"}, "P98 -140; o:P96 +40"},
      // Both kings on a wing: each side adds to its own and the other's.
      {{"oK28", "eK82"}, "P18 -140; o:P16 +40; o:P92 -140; P94 +40"},
  });
  // Phase 0 and strategies 14, 16, 18, 20..31 the same.
  for (int n : {14, 16, 18, 20, 25, 31}) {
    Check(Tables(0, n, 12), {{"oK38", "eK51", "oB88"}, "P77 -8; P18 -140; o:P16 +40"});
  }
}

// Strategies without rules of their own, strategy 19 against 9, and numbers
// outside 0..31, over random setups.
TEST(FormationAdjust, StrategiesSharingRules) {
  const std::unique_ptr<EngineState> a = NewEngineState();
  const std::unique_ptr<EngineState> b = NewEngineState();
  std::mt19937 rng(515u);
  for (int n = 0; n < 300; ++n) {
    EngineSetup setup = RandomSetup(rng, true);
    EnginePosition p;
    ASSERT_EQ(BuildEnginePosition(&p, &setup), 0);
    const int phase = static_cast<int>(rng() % 2);
    const int other = static_cast<int>(rng() % 32);
    auto run = [&](EngineState& st, int own) {
      FillBase(st);
      const int senkei[2] = {own, other};
      AdjustFormationTables(st, &p, phase, senkei);
    };
    run(*a, 12);
    for (int own : {14, 16, 18, 20, 21, 26, 30, 31, -1, 32, 1000}) {
      run(*b, own);
      ASSERT_EQ(a->Formation.FormationTable[0], b->Formation.FormationTable[0]) << own;
      ASSERT_EQ(a->Formation.FormationTable[1], b->Formation.FormationTable[1]) << own;
    }
    // 19 has the rules of 9 but for the ranging group (RangingCastleCheck
    // of 19 is 0); the group's rules only add, so they may come afterwards.
    // An undecided opponent looks at that flag too.
    run(*a, 9);
    run(*b, 19);
    AdjustFormationFuribisha(*b, &p, 0, phase);
    ASSERT_EQ(a->Formation.FormationTable[0], b->Formation.FormationTable[0]);
    if (other != 0) {
      ASSERT_EQ(a->Formation.FormationTable[1], b->Formation.FormationTable[1]);
    }
  }
}

// ---------------------------------------------------------------------------
// Endgame king window

TEST(FormationAdjust, KingFrontWindow) {
  // V < 0 caps the K row on ranks 7, 6, 5 below K88 (king on files 5..9)
  // or K28 (files 1..4).
  const std::unique_ptr<EngineState> st = NewEngineState();
  for (int s = 0; s < 2; ++s) {
    auto run = [&](const std::vector<std::string>& pieces, int opponent_to_move) {
      const EnginePosition p = Position(s, pieces, opponent_to_move);
      FillBase(*st);
      const int senkei[2] = {1, 3};
      AdjustFormationTables(*st, &p, 2, senkei);
    };
    auto unchanged = [&]() { return Diff(*st, Expect(s, ""), s); };
    // The expected caps of a run with V < 0 against the reference square.
    auto capped = [&](int ref_fr) {
      const int32_t ref = Base(s, 7, AbsIndex(s, ref_fr));
      std::string changes;
      for (int r = 7; r >= 5; --r) {
        for (int f = 1; f <= 9; ++f) {
          const int32_t cap = ref - 150 * (8 - r);
          if (Base(s, 7, AbsIndex(s, 10 * f + r)) > cap) {
            changes += Cat("K", 10 * f + r, " =", cap, ";");
          }
        }
      }
      return changes;
    };
    // An enemy gold three ranks in front of the king: V = -3 * 0.95.
    run({"oK79", "eK11", "eG76"}, 0);
    EXPECT_EQ(Diff(*st, Expect(s, capped(88)), s), "") << s;
    // The same with the opponent to move: nothing.
    run({"oK79", "eK11", "eG76"}, 1);
    EXPECT_EQ(unchanged(), "") << s;
    // King on rank 5: nothing, whatever stands in front.
    run({"oK75", "eK11", "eG73", "e+R72"}, 0);
    EXPECT_EQ(unchanged(), "") << s;
    // The rank just in front is not looked at.
    run({"oK79", "eK11", "eG78", "eG68", "eG88"}, 0);
    EXPECT_EQ(unchanged(), "") << s;
    // Own gold two in front (+3.0) against an enemy dragon four in front
    // (-3 * 0.87): V >= 0.
    run({"oK79", "eK11", "oG77", "e+R75"}, 0);
    EXPECT_EQ(unchanged(), "") << s;
    // Own gold two in front but two files over (+3 * 0.8) against the
    // dragon three in front (-3 * 0.95): V < 0.
    run({"oK79", "eK11", "oG57", "e+R76"}, 0);
    EXPECT_EQ(Diff(*st, Expect(s, capped(88)), s), "") << s;
    // Three files over is outside the window; so is the own king's rank.
    run({"oK79", "eK11", "eG46", "eG49"}, 0);
    EXPECT_EQ(unchanged(), "") << s;
    // King on rank 6 looks at ranks 4..1 only: a pawn on rank 5 counts not,
    // one on rank 1 (k = 5) does.
    run({"oK36", "eK99", "eP35"}, 0);
    EXPECT_EQ(unchanged(), "") << s;
    run({"oK36", "eK99", "eL31"}, 0);
    EXPECT_EQ(Diff(*st, Expect(s, capped(28)), s), "") << s;
    // A king on an edge file looks at three files.
    run({"oK19", "eK99", "eP47"}, 0);
    EXPECT_EQ(unchanged(), "") << s;
    run({"oK19", "eK99", "eP37"}, 0);
    EXPECT_EQ(Diff(*st, Expect(s, capped(28)), s), "") << s;
    // An empty window: V = 0.
    run({"oK59", "eK11"}, 0);
    EXPECT_EQ(unchanged(), "") << s;
    // The enemy king weighs as a gold, even eight ranks in front.
    run({"oK59", "eK51"}, 0);
    EXPECT_EQ(Diff(*st, Expect(s, capped(88)), s), "") << s;
    run({"oK59", "eK56"}, 0);
    EXPECT_EQ(Diff(*st, Expect(s, capped(88)), s), "") << s;
  }
}

TEST(FormationAdjust, KingFrontCapKeepsLowerEntries) {
  // Entries below the cap stay, ranks 8 and 9 never change, and the other
  // side's table stays as loaded.
  const std::unique_ptr<EngineState> st = NewEngineState();
  for (int s = 0; s < 2; ++s) {
    const EnginePosition p = Position(s, {"oK88", "eK12", "eS86"});
    FillBase(*st);
    int32_t (&k)[81] = *reinterpret_cast<int32_t(*)[81]>(st->Formation.FormationTable[s][7].data());
    k[AbsIndex(s, 88)] = 500;
    k[AbsIndex(s, 17)] = 351;   // above 350: capped
    k[AbsIndex(s, 27)] = 350;   // at the cap: stays
    k[AbsIndex(s, 36)] = -900;  // far below: stays
    k[AbsIndex(s, 95)] = 51;    // rank 5 cap is 50
    k[AbsIndex(s, 18)] = 9999;  // rank 8: never
    k[AbsIndex(s, 49)] = 9999;
    const FormationRows other = st->Formation.FormationTable[s ^ 1];
    const int senkei[2] = {0, 0};
    AdjustFormationTables(*st, &p, 2, senkei);
    EXPECT_EQ(k[AbsIndex(s, 17)], 350);
    EXPECT_EQ(k[AbsIndex(s, 27)], 350);
    EXPECT_EQ(k[AbsIndex(s, 36)], -900);
    EXPECT_EQ(k[AbsIndex(s, 66)], 200);
    EXPECT_EQ(k[AbsIndex(s, 95)], 50);
    EXPECT_EQ(k[AbsIndex(s, 18)], 9999);
    EXPECT_EQ(k[AbsIndex(s, 49)], 9999);
    EXPECT_EQ(k[AbsIndex(s, 88)], 500);
    EXPECT_EQ(st->Formation.FormationTable[s ^ 1], other);
  }
}

// ---------------------------------------------------------------------------
// Group rules

namespace {

Adjuster Furibisha(int phase) {
  return [=](EngineState& st, const EnginePosition* p, int s) { AdjustFormationFuribisha(st, p, s, phase); };
}
Adjuster TaiFuribisha() {
  return [](EngineState& st, const EnginePosition* p, int s) { AdjustFormationTaiFuribisha(st, p, s); };
}

// The rook still on 28: the castle pieces held back.
const std::string kRookAtHome =
    "G78 G68 G58 G48 G38 -35; G27 G37 G47 G57 G67 -20; S38 S48 S58 -35; S27 S37 S47 S57 -20;"
    "G{1..9}{1..6} S{1..9}{1..6} -40; K78 K68 K58 K48 K38 -40; K39 -20; L98 -8; P26 P36 P46 -6;"
    "P25 P35 P45 -15;";
const std::string kRookAtHomePawns = "P17 P27 P37 P47 P57 P67 P77 P87 P97 +5;";

}  // namespace

TEST(FormationAdjust, FuribishaRules) {
  CheckAll(Furibisha(1), {
      {{}, "P75 -5"},
      {{"oR28", "oG69", "oN89"}, kRookAtHome + "N89 +30; B97 -20;" + kRookAtHomePawns + "P75 -5; P46 P36 -5"},
      {{"oR28", "oG69"}, kRookAtHome + "B97 -20;" + kRookAtHomePawns + "P75 -5; P46 P36 -5"},
      {{"oR28", "oN89", "oG59"}, kRookAtHome + "B97 -20;" + kRookAtHomePawns + "P75 -5"},
      {{"oR29", "oG69", "oN89"}, "P75 -5; P46 P36 -5"},
      {{"o+R28"}, "P75 -5"},
      // The corner lance: twice -6.
      {{"oL99"}, "L98 L97 -12; P75 -5"},
      {{"oL99", "eB44"}, "P75 -5"},
      {{"oL99", "e+B44", "oB33"}, "L98 L97 -12; P75 -5"},
      {{"oK39"}, "P57 +12; P75 -5"},
      {{"oK48"}, "P57 +12; P75 -5; G38 -15; P65 -10"},
      {{"oK48", "oR28"}, kRookAtHome + "B97 -20; P57 +12; P75 -5; G38 -15; P65 -10"},
      {{"oK59", "oS48"}, "P75 -5; P65 -10; S48 -20; R48 R38 R18 -20; P57 P47 P37 P27 +8"},
      {{"oR88"}, "L99 +3; P75 -5"},
      {{"oR78"}, ""},
      {{"oB59", "oG69"}, "P75 -5; N77 -9; N37 -10; G48 -10; S48 -10; P46 P36 -5"},
      {{"oB77", "oP37"}, "P75 -5; B59 -10; B88 -10"},
      {{"oB77"}, "P75 -5; B88 -10"},
      {{"oB68", "eP48"}, "P75 -5; B59 -10"},
      {{"oB88"}, "P75 -5; S77 -20"},
      {{"oR76", "eP94"}, "B88 +4; B77 -3; B97 +9; N77 +7; P97 -4; P96 +12; P75 -5"},
      {{"oR66"}, "B88 +4; B77 -3; B97 +9; N77 +7; P97 -4; P75 -5"},
      {{"o+R76", "eP94"}, "P75 -5"},
      {{"oS68"}, "P75 -5; B79 -200"},
      {{"o+S68"}, "P75 -5"},
      {{"oG68"}, "P75 -5; B79 -200; P46 P36 -5"},
      {{"oR68"}, "P75 -5; B79 -200; B79 -20"},
      {{"oB79"}, "P75 -5; R68 -30; G68 -30"},
      {{"oG77", "oG67"}, "P75 -5; P46 P36 -5"},
  });
  // Both kings on the wing of files 1..4 in the opening.
  const std::string wing =
      "L{9..9}{2..9} -50; N{9..9}{4..9} -50; N{5..8}{4..9} -50; P{9..9}{2..9} -60; P{8..8}{2..9} -40;"
      "P{7..7}{2..9} -40;";
  Check(Furibisha(0), {{"oK38", "eK21"}, "P75 -5;" + wing});
  Check(Furibisha(1), {{"oK38", "eK21"}, "P75 -5"});
  Check(Furibisha(0), {{"oK38", "eK61"}, "P75 -5"});
  Check(Furibisha(0), {{"oK58", "eK21"}, "P75 -5"});
}

TEST(FormationAdjust, TaiFuribishaRules) {
  CheckAll(TaiFuribisha(), {
      {{}, ""},
      {{"oK59"}, "P57 +8; P56 -8"},
      {{"oK68"}, "P57 +8; P56 -8"},
      {{"oK69"}, ""},
      {{"oS46", "oN29"}, "N37 -20; B59 B48 B37 B26 -8"},
      {{"oS26", "oN29"}, "N37 -20"},
      {{"oS46"}, "B59 B48 B37 B26 -8"},
      {{"oP37"}, "B59 B48 B37 B26 -8"},
      {{"oN37", "oS46"}, "S46 -10; B59 B48 -8"},
      {{"oN37", "oS46", "oN29"}, "N37 -20; S46 -10; B59 B48 -8"},
      // An enemy bishop aiming at 15 through 24.
      {{"oP17", "eP13", "eB33"}, "N37 -10"},
      {{"oP17", "eP13", "eB42"}, "N37 -10"},
      {{"oP17", "eP13", "e+B33"}, ""},
      {{"oP17", "eP13", "eB42", "oS24"}, ""},
      {{"oP17", "eB33"}, ""},
      {{"oR28"}, "P26 -10; P27 -12"},
      {{"oR27"}, "P26 -10; P27 -12"},
      {{"oR28", "oP25", "eP23"}, "P26 -10; P27 -12"},
      {{"oR28", "oP25", "eP23", "oP*"}, "P26 -10; P27 -12; P25 -10"},
      {{"oR28", "oP25", "eP23", "oP*", "oP*"}, "P26 -10; P27 -12; P25 -35"},
      {{"oR28", "oP25", "eP23", "oP77", "eP76"}, "P26 -10; P27 -12; P25 -10"},
      {{"oR28", "oP25", "eP23", "oP77", "eP76", "oP*"}, "P26 -10; P27 -12; P25 -35"},
      {{"oR28", "oP25", "eP23", "oP77", "eP75", "eP*"}, "P26 -10; P27 -12"},
      {{"oR28", "oP25", "eP23", "oP77", "e+P76"}, "P26 -10; P27 -12"},
  });
}

TEST(FormationAdjust, StaticCastleRules) {
  // Strategy 2 (and 1) against an opponent without rules; the strategy's
  // own list adds G67 +4, G68 +1, G78 +2 while the opponent has no bishop
  // in hand.
  const std::string own = "G67 +4; G68 +1; G78 +2;";
  CheckAll(Tables(1, 2, 12), {
      {{}, own},
      {{"oG78"}, "G67 -8; G69 -10;" + own},
      {{"oS77", "oS68"}, "S67 +10;" + own},
      {{"oS77"}, own},
      {{"eB*"}, ""},
      {{"eB*", "oG78"}, "G67 -8; G69 -10"},
  });
}

// ---------------------------------------------------------------------------
// Strategy rules

namespace {

// Assignments along files, one value per rank from r0 on.
std::string FileSet(char letter, std::vector<int> files, int r0, std::vector<int> values) {
  std::string out;
  for (int f : files) {
    for (size_t i = 0; i < values.size(); ++i) {
      out += Cat(letter, 10 * f + r0 + static_cast<int>(i), " =", values[i], ";");
    }
  }
  return out;
}

Adjuster Undecided(int phase, int other) {
  return [=](EngineState& st, const EnginePosition* p, int s) {
    int senkei[2];
    senkei[s] = 0;
    senkei[s ^ 1] = other;
    AdjustFormationUndecided(st, p, s, phase, senkei);
  };
}

const std::string kCornerGoldSilver =
    "G11 -450; G21 -430; G31 -120; G41 -40; G12 -330; G22 -320; G32 -80; G42 -14; G13 -145; G23 -125; G33 -10;"
    "S11 -460; S21 -450; S31 -140; S41 -50; S12 -340; S22 -300; S32 -75; S42 -14; S13 -150; S23 -75; S33 -20;";

// The opening blocks of a king on the wing of files 1..4 (right) or 6..9.
std::string WingBlocks(bool right) {
  std::string out;
  for (int f : right ? std::vector<int>{2, 3, 4} : std::vector<int>{6, 7, 8}) {
    out += Cat("P", 10 * f + 7, " P", 10 * f + 6, " +10; P", 10 * f + 5, " +1;");
  }
  const int edge = right ? 9 : 1;
  out += FileSet('L', {edge}, 2, {-271, -270, -265, -259, -248, -224, -222, -220});
  out += FileSet('N', {edge}, 4, {-271, -270, -272, -274, -277, -278});
  out += FileSet('N', right ? std::vector<int>{5, 6, 7, 8} : std::vector<int>{2, 3, 4, 5}, 4,
                 {-151, -150, -152, -154, -157, -158});
  out += FileSet('N', {1, 9}, 3, {-399}) + FileSet('N', {2, 3, 4, 5, 6, 7, 8}, 3, {-279});
  return out;
}

std::string FarGolds(bool right) {
  const int files[4] = {right ? 6 : 4, right ? 7 : 3, right ? 8 : 2, right ? 9 : 1};
  const int add[4] = {-5, -12, -15, -15};
  std::string out;
  for (int i = 0; i < 4; ++i) {
    out += Cat("G{", files[i], "..", files[i], "}{2..6} ", add[i], ";");
  }
  return out;
}

}  // namespace

TEST(FormationAdjust, UndecidedRules) {
  const std::string centre = FileSet('L', {1, 9}, 2, {-136, -135, -133, -130, -124, -112, -111, -110}) +
                             FileSet('N', {1, 9}, 3, {-139, -136, -135, -136, -137, -139, -139}) +
                             FileSet('N', {2, 3, 4, 5, 6, 7, 8}, 3, {-80, -76, -75, -76, -77, -79, -79});
  // King on file 5.
  Check(Undecided(1, 12), {{"oK59", "eK51"}, "B{1..9}{1..9} +15"});
  Check(Undecided(1, 12), {{"oK58", "eK51"}, ""});
  Check(Undecided(1, 3), {{"oK58", "eK51"}, kCornerGoldSilver});
  Check(Undecided(0, 12), {{"oK58", "eK51"}, centre});
  Check(Undecided(0, 12), {{"oK59"}, centre + "B{1..9}{1..9} +15"});
  // King on a wing: only in the opening, the same for any square of the
  // king's file.
  Check(Undecided(1, 12), {{"oK38", "eK51"}, ""});
  for (const char* king : {"oK38", "oK32", "oK19", "oK49"}) {
    Check(Undecided(0, 12), {{king, "eK51"}, WingBlocks(true) + FarGolds(true)});
  }
  Check(Undecided(0, 12), {{"oK78", "eK82"}, WingBlocks(false) + FarGolds(false)});
  // Against a ranging rook with both kings on files 6..9: additions on top
  // of the assigned blocks, then the corner.
  const std::string far_side =
      "L{1..1}{2..9} -50; N{1..1}{4..9} -50; N{2..5}{4..9} -50; P{1..1}{2..9} -60; P{2..3}{2..9} -40;";
  Check(Undecided(0, 3), {{"oK78", "eK82"}, WingBlocks(false) + far_side + FarGolds(false) + kCornerGoldSilver});
  Check(Undecided(0, 3), {{"oK78", "eK22"}, WingBlocks(false) + FarGolds(false) + kCornerGoldSilver});
  Check(Undecided(0, 3), {{"oK78"}, WingBlocks(false) + FarGolds(false) + kCornerGoldSilver});
  // Against strategy 6 with the king on 48 or 38.
  const std::string vs6 = "P48 +20; P47 P46 +23; P99 P98 P97 =-50; P96 =-46; P95 =-42; P94 P93 P92 =-9;";
  Check(Undecided(0, 6), {{"oK48", "eK51"}, WingBlocks(true) + FarGolds(true) + vs6});
  Check(Undecided(0, 6), {{"oK38", "eK51"}, WingBlocks(true) + FarGolds(true) + vs6});
  Check(Undecided(0, 6), {{"oK28", "eK51"}, WingBlocks(true) + FarGolds(true)});
  Check(Undecided(0, 7), {{"oK48", "eK51"}, WingBlocks(true) + FarGolds(true)});
  // No king: only the corner rule.
  Check(Undecided(0, 17), {{}, kCornerGoldSilver});
}

namespace {

Adjuster Direct(void (*fn)(EngineState&, const EnginePosition*, int, int), int phase) {
  return [=](EngineState& st, const EnginePosition* p, int s) { fn(st, p, phase, s); };
}

}  // namespace

TEST(FormationAdjust, YaguraRules) {
  const Adjuster y = [](EngineState& st, const EnginePosition* p, int s) { AdjustFormationYagura(st, p, s); };
  const std::string push = "o:P83 o:P84 o:P85 -60;";
  const std::string bare = "B79 -8; B26 +7;" + push;
  CheckAll(y, {
      {{}, bare},
      // The bishop on 88 against the enemy bishop's line to 66.
      {{"oB88", "eB22"}, "S77 -12; B26 +7;" + push},
      {{"oB88", "e+B22"}, "S77 -12; B26 +7;" + push},
      {{"oB88", "eB22", "eP64"}, "S77 -12; B26 +7;" + push},
      {{"oB88", "eB22", "eP73"}, "K79 -20; B26 +7;" + push},
      {{"oB88", "eB22", "eP63"}, "K79 -20; B26 +7;" + push},
      {{"oB97"}, "K79 -20; B26 +7;" + push},
      {{"eB88"}, "B26 +7;" + push},
      {{"o+B88"}, bare},
      {{"oB77", "oS79", "oK59", "oG49"},
       bare + "S68 -5; S88 +8; K78 -12; K79 -15; K68 -7; K69 -9; G58 -5; G67 +5; G68 -3; G49 -8"},
      {{"oB77", "oG58"}, bare + "G58 -5; G67 +5; G68 -3; G49 -8"},
      {{"oP57", "oB68"}, bare + "B68 -8; B59 +10"},
      {{"oS39"}, bare + "R{3..9}{4..9} -20; S48 +3"},
      {{"oP97", "eP94"}, bare + "P96 +2"},
      {{"oP97", "eP94", "eS73"}, bare},
      {{"oB59", "oS47", "oP57", "oN29"},
       bare + "B68 -8; B59 +10; N37 N45 N25 -30; R45 R46 R47 R48 -20; P37 -15; P26 P27 P28 P29 -5"},
      {{"oB59", "oS47", "oP57"},
       bare + "B68 -8; B59 +10; N37 N45 N25 -15; R45 R46 R47 R48 -20; P37 -15; P26 P27 P28 P29 -5"},
      {{"oB77", "oS56", "oP57", "oN29"}, bare + "N37 N45 N25 -30"},
      {{"oP27"}, "B79 -8; B26 -13;" + push},
      {{"oP37"}, bare + "S36 -15; R26 -10"},
      {{"eB73"}, bare + "L16 +13; L17 +4; L19 -4"},
      {{"oL17"}, bare + "R18 +3; R19 +2"},
      {{"oL18"}, bare + "R19 +2"},
      {{"oL18", "oP15", "eP13"}, bare + "R19 +2"},
      {{"oL18", "oP15", "eP12"}, bare},
      {{"oS68"}, bare + "B88 +8; B79 -8"},
      {{"eP14", "oP17"}, bare + "P17 -6; P16 +10"},
      {{"oP25", "oB26", "oP47", "oS46"}, bare + "N29 -30; S46 -20"},
      {{"oP25", "oB26"}, bare + "N29 -30"},
      {{"oB48", "oP17", "eP13", "oP97"}, bare + "P26 P27 P28 P29 -5; P17 +5; P97 +5"},
      {{"oB48", "oP16"}, bare + "P26 P27 P28 P29 -5; P16 +5"},
      {{"oB48", "oP37"}, bare + "S36 -15; R26 -10"},
      {{"oK68", "oB79", "oG69"}, "B26 +7;" + push + "G69 +5; G78 -10"},
      {{"eR82", "eP83"}, bare + "G78 -25"},
      {{"eR82", "eP83", "eS62"}, bare},
      {{"eR52", "eK51"}, bare + "G78 -25"},
      {{"oK88"}, bare + "B79 +5"},
      {{"oB79", "oS37", "oK69"}, "B26 +7;" + push + "P36 P37 -12"},
      {{"oR28", "oL19"}, bare + "R18 -50"},
      {{"oR28", "oL19", "eB55"}, bare},
      {{"oB59", "oS48", "oP47"},
       bare + "N37 N45 N25 -15; R45 R46 R47 R48 -20; P37 -15; P26 P27 P28 P29 -5; P47 -20; S37 S46 S26 -10;"
              "B57 -25"},
      {{"oK88", "oG78"}, bare + "B79 +5; P25 P26 P27 P28 P29 -30; P15 P16 P17 P18 P19 -25"},
      {{"oK99", "oG78"}, bare + "P25 P26 P27 P28 P29 -30; P15 P16 P17 P18 P19 -25"},
  });
}

TEST(FormationAdjust, ShikenMinoRules) {
  const std::string pawns = "o:P81 o:P82 o:P83 o:P84 o:P85 -10;";
  const std::string bare = "G49 =0;" + pawns + "P25 -12;";
  const std::string bishop_in_hand =
      "G58 -1; G69 +4; G68 +8; G79 G78 +4; S88 +12; S68 S58 +3; S47 +4; S27 -3; P26 -5; P25 -7;";
  CheckAll(Direct(AdjustFormationShikenMino, 1), {
      {{}, bare},
      {{"eP14", "oP17"}, "P16 +20;" + bare},
      {{"oS39"}, "G38 G47 -8;" + pawns + "P25 -12"},
      {{"oS27"}, "G49 =0; G38 +12;" + pawns},
      {{"oS38"}, pawns + "P25 -12"},
      {{"oS47", "oG49", "oG58"}, "S47 -10; G58 G47 G48 G57 G59 G67 G68 -5;" + pawns + "P25 -12; G47 -5"},
      {{"oS47", "oG49", "oG69"}, pawns + "P25 -12; G47 -5"},
      {{"oS47", "oG49"}, bare + "G47 -5"},
      {{"oP46", "oP37", "oG38"}, bare + "P26 -10; P36 +5; G58 -4"},
      {{"oP46", "oP37", "oS38"}, pawns + "P25 -12; P26 -10; P36 +5"},
      {{"oP46", "oP37"}, bare + "P26 -10"},
      {{"oG47", "oG49"}, bare + "G58 -9"},
      // The rook clash rule only in the opening.
      {{"eR36", "oR88"}, bare},
      {{"eK22", "oP57"}, bare + "K28 -5; K39 +2; P26 P25 P24 +4; N37 N45 N25 +6"},
      {{"eK32", "eP24", "oP57"}, bare + "K28 -5; K39 +2; P26 P25 P24 +4; N37 N45 N25 +6"},
      {{"eK32", "eP24", "eS23", "oP57"}, bare},
      {{"eK22"}, bare},
      {{"oS56"}, bare + "G47 -5"},
      {{"oK39", "oS38"}, pawns + "P25 -12; S38 +5; P27 P26 -6; P25 -1"},
      {{"oR69"}, bare + "P67 -10"},
      {{"eB*"}, bare + "P57 +6;" + bishop_in_hand},
      {{"eB*", "oR66"}, bare + "P57 +6;" + bishop_in_hand + "G78 +9"},
      {{"eB*", "oG58"}, "G49 =0;" + pawns + "P25 -12; S47 -10;" + bishop_in_hand},
  });
  CheckAll(Direct(AdjustFormationShikenMino, 0), {
      {{"eR36", "oR88"}, bare + "R88 +200"},
      {{"eR36", "oR88", "oS58"}, bare},
      {{"eR36", "oR68"}, bare + "R68 +200; P67 -10"},
      {{"eR36", "oR78", "oG58"}, bare + "S47 -10"},
      {{"e+R36", "oR88"}, bare},
  });
}

TEST(FormationAdjust, FunagakoiRules) {
  const std::string bare = "o:S33 -15; o:N33 -10;";
  CheckAll(Direct(AdjustFormationFunagakoi, 1), {
      {{}, bare},
      {{"oS79"}, bare + "G68 -20"},
      {{"eP94", "oP97"}, bare + "P96 +20"},
      {{"oS68", "oS48"}, bare + "S48 +5; S68 -5"},
      {{"oS79", "oS48"}, bare + "G68 -20; S48 +10; S68 +3"},
      {{"oG49"}, bare + "G58 +10"},
      {{"oG49", "oS39"}, bare},
      {{"oG49", "oK59"}, bare + "P37 +16"},
      {{"oP37"}, bare + "S36 -15"},
      {{"oP75", "oS76", "oK88", "oP66"},
       bare + "P37 +12; K79 +15; K88 +24; S77 +15; S67 +4; S76 +30; S66 +15; S48 -8; S47 S46 S37 S36 -4; G67 +10;"
              "B77 +5; G78 +9; P87 -10; P86 P85 +9; P76 -5; P75 +14; P67 -4; P66 +5; P65 +10;"
              "P86 +7; P85 +10; P67 P66 -7; S65 +27; G68 -4; G78 +15"},
      {{"oP75", "oS76"},
       bare + "P37 +16; K79 +15; K88 +24; S77 +15; S67 +4; S76 +30; S66 +15; S48 -8; S47 S46 S37 S36 -4; G67 +10;"
              "B77 +5; G78 +9; P87 -10; P86 P85 +9; P76 -5; P75 +14; P67 -4; P66 +5; P65 +10"},
      {{"oP75"}, bare + "P37 +16; K79 +15; K88 +24; S77 +15; S67 +4; S76 +30; S66 +15; S48 -8; S47 S46 S37 S36 -4;"
                        "G67 +10"},
      {{"oS77", "oB88", "oG78"},
       bare + "P37 +16; K79 +15; K88 +24; G68 -10; K68 -20; K78 -20; S77 +5; P75 +16; S76 +15"},
      {{"oS77", "oB79"}, bare + "P37 +16; K79 +15; K88 +24; G68 -10; S77 +5; P75 +16; S76 +15"},
      {{"oG78"}, bare + "P37 +16; K79 +15; K88 +24; K78 -20; G78 +5; S77 +5; S67 +10; B77 +5; K78 -10"},
      {{"oG78", "oK79"}, bare + "P37 +12; K79 +15; K88 +24; K78 -20; G78 +5; S77 +5; S67 +10; B77 +5; K78 -10;"
                                "G68 -4; G78 +15"},
      {{"oS67", "oP76", "oP37"}, bare + "S36 -15; P75 +16; S76 +27"},
      {{"oS67", "oP76"}, bare},
  });
}

TEST(FormationAdjust, AifuriRules) {
  const std::string bare = "S37 -10;";
  CheckAll(Direct(AdjustFormationAifuri, 1), {
      {{}, bare},
      {{"oB88"}, bare + "S77 -20"},
      {{"oK58"}, bare + "G38 -20"},
      {{"oK48"}, bare + "G38 -20; P57 +9; P56 -3"},
      {{"oK68"}, bare},
      {{"oR28"}, bare + "G38 G48 G58 S28 S38 S48 S58 K58 K48 R48 R38 -50; R28 -20"},
      {{"eP14", "oP17", "eP94", "oP97"}, bare + "P16 +20; P96 +20"},
      {{"oR76", "eP94", "oP97"}, bare + "P96 +20; B97 +9; N77 +7; P97 -4; P96 +7; P97 -3; P96 +2; P95 +4; B97 +5;"
                                        "P96 +10"},
      {{"oR66", "eP94"}, bare + "B97 +9; N77 +7; P97 -4; P96 +7"},
      {{"oR76"}, bare + "B97 +9; N77 +7; P97 -4; P97 -3; P96 +2; P95 +4; B97 +5"},
      {{"oK28", "oG69"}, "G38 +19; G47 +6; G48 -5; G58 -6; G69 -8; P47 -5; P57 +9; P56 -3"},
      {{"oS37"}, "P46 +3; G47 +4; G58 -3; G69 -6; P27 +6"},
      {{"oK19", "oS37"}, "G38 +19; G47 +6; G48 -5; G58 -6; G69 -8; P47 -5"},
      {{"oG49"}, "P46 -10; S37 -10; G47 -10"},
      {{"oG58", "oG69"}, "G47 -10; P57 +9; P56 -3"},
      {{"oG47"}, ""},
      {{"eP33", "eP22"}, bare + "S28 -6"},
      {{"eP33"}, bare},
      {{"e+P33", "eP22"}, bare},
      {{"oS39"}, bare + "K28 -15"},
      {{"oK59", "oP76", "oP17", "oL99", "oP97"}, bare + "G38 -20; P57 +9; P56 -3; P76 +10; P17 +5; L99 +3; P97 +4"},
      {{"eR36", "oR78"}, bare},
      {{"oR88"}, bare + "L99 +5; L98 L97 -10"},
      {{"eB*"}, bare + "L99 +5; L98 L97 -10"},
  });
  Check(Direct(AdjustFormationAifuri, 0), {{"eR36", "oR78"}, bare + "R78 +200"});
}

TEST(FormationAdjust, HidariMinoRules) {
  const std::string bare = "G69 -15; o:S33 -15; S79 +6;";
  CheckAll(Direct(AdjustFormationHidariMino, 1), {
      {{}, bare},
      {{"oP97", "oP87", "oK78"}, bare + "P97 -5; P86 -5; P67 +2; P47 P37 +10"},
      {{"oP97", "oP87", "oK78", "eP95"}, bare + "P97 -5; P47 P37 +10"},
      {{"oP97", "oK78"}, bare + "P67 +2; P47 P37 +10"},
      {{"eP94"}, bare + "P97 -5; P86 -5"},
      {{"oS79"}, "G78 -20; G67 G77 -15; S77 -10; S67 -11; o:S33 -15; S79 +6"},
      {{"oS87"}, bare + "G78 +8"},
      {{"oS78"}, "o:S33 -15; S79 +6"},
      {{"oK88"}, "G69 -15; o:S33 -15; S79 -15"},
      {{"oK98"}, "G69 -15; o:S33 -15; S79 -15"},
      {{"oK59"}, bare + "P47 P37 +10"},
  });
}

TEST(FormationAdjust, IbiAnagumaRules) {
  const std::string jump = "N77 +15; B66 +3; G78 +7; S79 +9; S78 +5; S68 +9; S67 +4; L98 -8; K88 -23; K89 +33; K99 -45;";
  CheckAll(Direct(AdjustFormationIbiAnaguma, 1), {
      {{}, "L98 -10; S88 G78 G88 -30"},
      {{"oN77"}, jump + "S88 -5; S68 -15"},
      {{"oN77", "oS88", "oB66", "oG78", "oS79"}, jump + "P87 -5; P86 +18; S57 -20; S88 -5"},
      {{"oN77", "oG78", "oG79", "oS68"}, jump},
      {{"oN77", "oG78", "oG79"}, jump},
      {{"oN77", "oG78"}, jump + "S88 -5; S68 -15"},
      {{"oN77", "oG78", "oB79"}, jump + "S68 -15"},
      {{"oS79"}, "G79 -5; L98 -10; S88 G78 G88 -30"},
      {{"oK99"}, "L98 -10"},
      {{"oK88"}, ""},
  });
}

// ---------------------------------------------------------------------------
// Lists of strategies 2, 4, 9/19, 10, 11, 13, 15 and 17, through
// AdjustFormationTables against an opponent without rules and without kings
// (so that only the common bishop rule can add to them).

TEST(FormationAdjust, KakugawariList) {
  const std::string own = "G67 +4; G68 +1; G78 +2;";
  CheckAll(Tables(1, 2, 12), {
      {{"oS39"}, "R{3..9}{4..9} -20; S48 +3;" + own},
      {{"eP14", "eP94"}, "P16 +15; P96 +15;" + own},
      {{"eB54"}, own + "P56 +3; P55 +5"},
      {{"eB72"}, own + "P56 +3; P55 +5"},
      {{"e+B54"}, own},
      {{"eB54", "eB*"}, ""},
      // Two pawns of one side on a file never happen; 16 and 13 add nothing.
      {{"oP16", "eP94"}, "P96 +15;" + own},
  });
}

TEST(FormationAdjust, MukaiBishaList) {
  // The ranging group's P75 -5 comes with every fixture here.
  const std::string open = "G78 -10; G77 -5; G58 +5; G69 +2;";
  const std::string bare = "P75 -5; G49 =0; o:N93 +15;" + open;
  CheckAll(Tables(1, 4, 12), {
      {{}, bare},
      {{"oG58"}, "P75 -5; G78 -8; G49 =0; o:N93 +15;" + open},
      {{"oG59"}, "P75 -5; G78 -8; G49 =0; o:N93 +15;" + open},
      {{"eP14", "oP17"}, "P75 -5; P16 +20; G49 =0; o:N93 +15;" + open},
      // Twice -6 from the group, once more from the list.
      {{"oL99"}, "P75 -5; L98 L97 -12; L98 L97 -6; G49 =0; o:N93 +15;" + open},
      {{"oL99", "eB33"}, bare},
      {{"oS38"}, "P75 -5; o:N93 +15;" + open},
      {{"oP87", "oS76"}, bare + "N85 =-320"},
      {{"eP84", "o+S76"}, bare + "N85 =-320"},
      {{"oP87", "oG76"}, bare},
      {{"oS76"}, bare},
      {{"oS39"}, bare + "G38 -8"},
      {{"oS27"}, bare + "P37 -2; P36 +2"},
      {{"eR82"}, "P75 -5; G49 =0; o:N93 +15"},
      {{"eR82", "oP87", "eP85"}, bare},
      {{"eR82", "oP87", "eP85", "oS77", "oG97"}, "P75 -5; G49 =0; o:N93 +15"},
  });
  // An assignment after an addition: the opening wing rule of the group
  // adds -50 to N85, the list then sets it.
  const std::unique_ptr<EngineState> st = NewEngineState();
  for (int s = 0; s < 2; ++s) {
    for (bool guard : {true, false}) {
      std::vector<std::string> pieces = {"oK28", "eK22", "oP87"};
      if (guard) pieces.push_back("oS76");
      const EnginePosition p = Position(s, pieces);
      FillBase(*st);
      int senkei[2];
      senkei[s] = 4;
      senkei[s ^ 1] = 12;
      AdjustFormationTables(*st, &p, 0, senkei);
      EXPECT_EQ(st->Formation.FormationTable[s][kRowN][AbsIndex(s, 85)], guard ? -320 : Base(s, kRowN, AbsIndex(s, 85)) - 50);
    }
  }
}

TEST(FormationAdjust, FuriAnagumaList) {
  // Strategy 19 shares the list of 9 but is no ranging castle by its
  // group flag: the group's P75 -5 (not oR78) comes with 9 only.
  for (int n : {9, 19}) {
    const std::string group = n == 9 ? "P75 -5;" : "";
    CheckAll(Tables(1, n, 12), {
        {{}, group + "L18 -10; S28 -20; P47 +10; P37 +15"},
        {{"oS39"}, group + "G39 -5; L18 -10; S28 -20; P47 +10; P37 +15"},
        {{"oK28"}, "P18 -140; o:P16 +40;" + group + "P47 +10; P37 +15"},
        {{"oK19", "oS28"}, "P18 -140; o:P16 +40;" + group + "L18 -10"},
        {{"oK19"}, "P18 -140; o:P16 +40;" + group + "L18 -10; P47 +10; P37 +15"},
    });
  }
}

TEST(FormationAdjust, ShortLists) {
  CheckAll(Tables(1, 10, 12), {
      {{}, ""},
      {{"eP14", "oP17", "eP94", "oP97"}, "P16 +10; P96 +10"},
      {{"eP14", "oP97"}, ""},
      {{"oK59", "oG49", "oS39"}, "G49 +3; S39 +3"},
      {{"oK58", "oG49", "oS39"}, ""},
  });
  CheckAll(Tables(1, 13, 12), {
      {{"eP14", "oP17", "eP94", "oP97"}, "P16 +10; P96 +10"},
      {{"oK59", "oG49"}, ""},
  });
  const std::string castle = "K78 -7; K88 +20; G58 -5; G68 +1; G78 +17; G67 +9;";
  CheckAll(Tables(1, 15, 12), {
      {{}, ""},
      {{"eP94", "oP97"}, "P96 +20"},
      {{"eP14", "oP17"}, ""},
      {{"oS87"}, castle},
      {{"oK88"}, "P98 -140; o:P96 +40;" + castle},
      {{"oK98"}, "P98 -140; o:P96 +40;" + castle},
      {{"oK78"}, "P98 -140; o:P96 +40"},
  });
}

TEST(FormationAdjust, SujichigaiKakuList) {
  const std::string pawns = "o:P81 o:P82 o:P83 o:P84 o:P85 -10;";
  const std::string bare = "P75 -5; G49 =0;" + pawns + "P25 -8;";
  CheckAll(Tables(1, 11, 12), {
      {{}, bare},
      {{"eP14", "oP17"}, "P75 -5; P16 +20; G49 =0;" + pawns + "P25 -8"},
      {{"oS27"}, "P75 -5; G49 =0; G38 +12;" + pawns},
      // Unlike the mino rule of strategy 3, the silver on 39 does not spare 49.
      {{"oS39"}, "P75 -5; G49 =0; G38 G47 -8;" + pawns + "P25 -8"},
      {{"oS38"}, "P75 -5;" + pawns + "P25 -8"},
      {{"oG58", "oP37", "oP46", "oG38"}, bare + "S47 -10; P26 -10; P36 +5; G58 -4"},
      {{"oG47", "oG49"}, bare + "G58 -9"},
  });
}

TEST(FormationAdjust, RikisenNakabishaList) {
  const std::string bare = "P75 -5; G49 =0; P25 -8; B77 +5;";
  CheckAll(Tables(1, 17, 12), {
      {{}, bare},
      {{"eP14", "oP17"}, bare + "P16 +20"},
      {{"oS39"}, "P75 -5; G38 G47 -8; P25 -8; B77 +5"},
      {{"oS47", "oG49", "oG58"}, "P75 -5; S47 -10; G58 G47 -5; P25 -8; B77 +5"},
      {{"oG78"}, "P75 -5; G49 =0; P25 -8; P46 P36 -5"},
      {{"oP46", "oP37", "oG38"}, "P75 -5; G49 =0; P26 -10; P36 +5; G58 -4; P25 -8; B77 +5"},
      {{"oP46", "oP37"}, "P75 -5; G49 =0; P26 -10; P25 -8; B77 +5"},
      {{"oG47", "oG49"}, bare + "G58 -9"},
  });
}

// ---------------------------------------------------------------------------
// Per-move rules

namespace {

struct MoveCase {
  int strategy;
  std::vector<std::string> after;  // the position after the move, seen from the mover
  int from;                        // 0 for a drop
  int to;
  char piece;                      // the mover's letter, unpromoted
  std::string changes;             // "" when no rule fires
  std::string preset = "";         // entries changed before the call
};

void CheckMove(const MoveCase& c) {
  static const std::unique_ptr<EngineState> st = NewEngineState();
  for (int s = 0; s < 2; ++s) {
    const EnginePosition p = Position(s, c.after, 1);
    const Expected before = Expect(s, c.preset);
    st->Formation.FormationTable[0] = before.table[0];
    st->Formation.FormationTable[1] = before.table[1];
    for (auto& row : st->Formation.scratch) row.fill(-7);
    EngineMove mv{};
    auto board = [&](int fr, int8_t* x, int8_t* y) {
      *x = static_cast<int8_t>(s == 0 ? fr / 10 : 10 - fr / 10);
      *y = static_cast<int8_t>(s == 0 ? fr % 10 : 10 - fr % 10);
    };
    if (c.from == 0) {
      mv.from_x = MOVE_DROP;
    } else {
      board(c.from, &mv.from_x, &mv.from_y);
    }
    board(c.to, &mv.to_x, &mv.to_y);
    mv.my_koma = static_cast<uint8_t>((RowOfLetter(c.piece) + 1) | (s == 0 ? 0x20 : 0x40));
    mv.my_number = p.ban[mv.to_x][mv.to_y];
    mv.his_number = PIECE_ID_EMPTY;
    const int changed = AdjustFormationForMove(*st, &p, &mv, 1, c.strategy);
    const std::string what = Cat("strategy ", c.strategy, " ", c.piece, c.from, "-", c.to, " side ", s);
    EXPECT_EQ(changed, c.changes.empty() ? 0 : 1) << what;
    EXPECT_EQ(Diff(*st, Expect(s, c.preset + ";" + c.changes), s), "") << what;
    if (changed == 1) {
      EXPECT_EQ(st->Formation.scratch, before.table[s]) << what;
    } else {
      EXPECT_EQ(st->Formation.scratch[0][0], -7) << what;
      EXPECT_EQ(st->Formation.scratch[8][80], -7) << what;
    }
  }
}

const std::string kRookSwung =
    "G78 G68 G58 G48 G38 +35; G27 G37 G47 G57 G67 +20; S38 S48 S58 +35; S27 S37 S47 S57 +20;"
    "G{1..9}{1..6} S{1..9}{1..6} +40; K78 K68 K58 K48 K38 +40; K39 +20; L98 +8";

}  // namespace

TEST(FormationAdjust, MoveRulesAgainstRanging) {
  for (int n : {5, 7, 8}) {
    for (const MoveCase& c : std::vector<MoveCase>{
             {n, {"oP16", "eB33"}, 17, 16, 'P', "N37 +10"},
             {n, {"oP16", "eB42"}, 17, 16, 'P', "N37 +10"},
             {n, {"oP16", "eB42", "oS24"}, 17, 16, 'P', ""},
             {n, {"oP16", "e+B33"}, 17, 16, 'P', ""},
             {n, {"oP16", "eB33"}, 0, 16, 'P', ""},
             {n, {"oK59", "oG68"}, 58, 68, 'G', "G68 -25"},
             {n, {"oK59", "oG58"}, 69, 58, 'G', "G58 -20"},
             {n, {"oK69", "oG58"}, 69, 58, 'G', ""},
             {n, {"oK59", "oS68"}, 58, 68, 'S', ""},
             {n, {"oP25", "oR28"}, 26, 25, 'P', "P25 +5"},
             {n, {"oP25", "oR29"}, 26, 25, 'P', ""},
             {n, {"oG67"}, 0, 67, 'G', ""},
         }) {
      CheckMove(c);
    }
  }
  // Gold 78 to 67 for 5 and 7; for 8 it is not a move to its rank 9.
  CheckMove({5, {"oG67"}, 78, 67, 'G', "G67 -20"});
  CheckMove({8, {"oG67"}, 78, 67, 'G', "G67 -20"});
  CheckMove({5, {"oP36"}, 37, 36, 'P', "P37 -8"});
  CheckMove({7, {"oP36"}, 37, 36, 'P', ""});
  CheckMove({7, {"oS67"}, 78, 67, 'S', "S67 -20"});
  CheckMove({7, {"oS77"}, 78, 77, 'S', "S77 -20"});
  CheckMove({7, {"oS68"}, 79, 68, 'S', "S68 -20"});
  CheckMove({7, {"oS68"}, 0, 68, 'S', ""});
  CheckMove({8, {"oG89"}, 78, 89, 'G', "G89 -35"});
  CheckMove({8, {"oG79"}, 78, 79, 'G', "G79 -35"});
  CheckMove({8, {"oG89", "oK99"}, 78, 89, 'G', ""});
  CheckMove({5, {"oG89"}, 78, 89, 'G', ""});
}

TEST(FormationAdjust, MoveRulesOfRangingRooks) {
  for (int n : {3, 4, 9, 11, 17}) {
    CheckMove({n, {"oR58"}, 28, 58, 'R', kRookSwung, "G38 =-11"});
    CheckMove({n, {"oR98"}, 28, 98, 'R', kRookSwung, "G38 =-11"});
    CheckMove({n, {"oR58"}, 28, 58, 'R', "", "G38 =-10"});
    CheckMove({n, {"oR48"}, 28, 48, 'R', "", "G38 =-11"});
    CheckMove({n, {"o+R58"}, 28, 58, 'R', kRookSwung, "G38 =-11"});
    CheckMove({n, {"oK59", "oS48"}, 58, 48, 'S', "G48 -25"});
    CheckMove({n, {"oK68", "oS48"}, 58, 48, 'S', ""});
  }
  CheckMove({3, {"oR58", "oK59"}, 28, 58, 'R', kRookSwung, "G38 =-50"});
  CheckMove({3, {"oS47"}, 38, 47, 'S', "S47 -20"});
  CheckMove({3, {"oS37"}, 38, 37, 'S', "S37 -20"});
  CheckMove({3, {"oG58"}, 49, 58, 'G', "G58 -20"});
  CheckMove({3, {"oG48"}, 49, 48, 'G', "G48 -20"});
  CheckMove({3, {"oG47"}, 38, 47, 'G', "G47 -20"});
  CheckMove({3, {"oG48"}, 38, 48, 'G', "G58 -15"});
  CheckMove({4, {"oG48"}, 38, 48, 'G', ""});
  CheckMove({17, {"oS47"}, 38, 47, 'S', ""});
}

TEST(FormationAdjust, MoveRulesOfStaticCastles) {
  for (int n : {1, 2}) {
    CheckMove({n, {"oG67"}, 78, 67, 'G', "G67 -15"});
    CheckMove({n, {"oG68"}, 78, 68, 'G', "G68 -15"});
    CheckMove({n, {"oG58"}, 69, 58, 'G', "G58 -15"});
    CheckMove({n, {"oG78"}, 0, 78, 'G', "G69 -10"});
    CheckMove({n, {"oG78"}, 69, 78, 'G', "G69 -10"});
    CheckMove({n, {"oG58"}, 49, 58, 'G', "G67 +8"});
    CheckMove({n, {"oG58", "oS78"}, 49, 58, 'G', ""});
    CheckMove({n, {"oK68"}, 69, 68, 'K', "K68 -20"});
    CheckMove({n, {"oK68"}, 59, 68, 'K', ""});
  }
  // Strategy 1's own rules; strategy 2 has none of them.
  CheckMove({1, {"oB26"}, 59, 26, 'B', "N37 N45 N25 +30; R45 R46 R47 R48 =0"});
  CheckMove({1, {"oB26"}, 48, 26, 'B', "N37 N45 N25 +30"});
  CheckMove({2, {"oB26"}, 59, 26, 'B', ""});
  CheckMove({1, {"oB46", "oS37", "oK69", "oP36"}, 79, 46, 'B', "B35 B46 B57 -17; P36 +5"});
  CheckMove({1, {"oB46", "oS37", "oK69"}, 79, 46, 'B', "B35 B46 B57 -17"});
  CheckMove({1, {"oB46", "oS37", "oK68"}, 79, 46, 'B', ""});
  CheckMove({1, {"oP26", "oR28", "eB22", "oS44"}, 27, 26, 'P', "P25 -5; P26 -20; P27 -27"});
  CheckMove({1, {"oP26", "oR28", "eB22", "oS44", "eP33"}, 27, 26, 'P', ""});
  CheckMove({1, {"oP25", "oR28", "eB44", "eP64"}, 26, 25, 'P', "P25 -5; P26 -20; P27 -27"});
  CheckMove({1, {"oP25", "oR28", "eB44", "eP63"}, 26, 25, 'P', ""});
  CheckMove({1, {"oP25", "oR28", "eB44"}, 26, 25, 'P', "P25 -5; P26 -20; P27 -27"});
  CheckMove({1, {"oP25", "oR18", "eB44"}, 26, 25, 'P', ""});
  CheckMove({2, {"oP25", "oR28", "eB44"}, 26, 25, 'P', ""});
  // Nothing for strategies 0, 4 and above 8 beyond their group.
  for (int n : {0, 10, 12, 31, -1, 32}) {
    CheckMove({n, {"oG78"}, 0, 78, 'G', ""});
    CheckMove({n, {"oG67"}, 78, 67, 'G', ""});
    CheckMove({n, {"oP25", "oR28"}, 26, 25, 'P', ""});
  }
}

TEST(FormationAdjust, MoveRulesOfAifuri) {
  CheckMove({6, {"oR78"}, 28, 78, 'R', "G38 G48 G58 S28 S38 S48 S58 K58 K48 +50", "G38 =-31"});
  CheckMove({6, {"oR78"}, 28, 78, 'R', "", "G38 =-30"});
  CheckMove({6, {"oG58"}, 49, 58, 'G', "G58 -20"});
  // A pawn push on the rook's file against an enemy pawn.
  CheckMove({6, {"oR78", "oP74", "eP73"}, 75, 74, 'P', "P74 P75 -10"});
  CheckMove({6, {"oR68", "oP64", "eP63"}, 65, 64, 'P', "P64 P65 -10"});
  CheckMove({6, {"oR78", "oP74"}, 75, 74, 'P', ""});
  CheckMove({6, {"oR98", "oP94", "eP93"}, 95, 94, 'P', ""});
  CheckMove({6, {"oR58", "oP54", "eP53"}, 55, 54, 'P', ""});
  CheckMove({6, {"oR78", "oP64", "eP63"}, 65, 64, 'P', ""});
  // The first rook piece promoted: the file is the other rook piece's, here
  // in a hand.
  CheckMove({6, {"o+R78", "oP74", "eP73", "eR*"}, 75, 74, 'P', ""});
  CheckMove({6, {"oR78", "oP74", "eP73", "eR*"}, 75, 74, 'P', "P74 P75 -10"});
  // The first rook piece the enemy's (ids go by board order, so side 0
  // only): the other rook piece decides, whoever holds it.
  const std::unique_ptr<EngineState> st = NewEngineState();
  for (const auto& [pieces, fires] : std::vector<std::pair<std::vector<std::string>, bool>>{
           {{"e+R12", "eR78", "oP74", "eP73"}, true},
           {{"e+R12", "eR88", "oP74", "eP73"}, false},
       }) {
    const EnginePosition p = Position(0, pieces, 1);
    ASSERT_EQ(p.koma[FirstPieceId[EKOMA_HI]].rank, 2);
    FillBase(*st);
    const EngineMove mv = MakeBoardMove(p, 7, 4, 7, 4, 0);
    EngineMove push = mv;
    push.from_y = 5;
    EXPECT_EQ(AdjustFormationForMove(*st, &p, &push, 1, 6), fires ? 1 : 0);
  }
}

TEST(FormationAdjust, MoveAfterDoMove) {
  // A gold dropped on 78 from the hand, made on the board: G69 -10.
  const std::unique_ptr<EngineState> st = NewEngineState();
  for (int strategy : {1, 2}) {
    EngineSetup setup = SetupOf({{59, S(EKOMA_OU)}, {51, G(EKOMA_OU)}}, {{0, EKOMA_KI}});
    EnginePosition p;
    ASSERT_EQ(BuildEnginePosition(&p, &setup), 0);
    const EngineMove drop = MakeDrop(p, EKOMA_KI, 7, 8);
    DoMove(*st, &p, &drop, 0);
    FillBase(*st);
    EXPECT_EQ(AdjustFormationForMove(*st, &p, &drop, 0, strategy), 1);
    EXPECT_EQ(st->Formation.FormationTable[0][kRowG][SquareIndex(6, 9)], Base(0, kRowG, SquareIndex(6, 9)) - 10);
    RestoreFormationTable(*st, 0);
    EXPECT_EQ(Diff(*st, Expect(0, ""), 0), "");
    // A pass changes nothing.
    const EngineMove pass = MakePass();
    EXPECT_EQ(AdjustFormationForMove(*st, &p, &pass, 0, strategy), 0);
  }
}

// ---------------------------------------------------------------------------
// Rotation: a position and its half turn, owners, side to move and
// strategies exchanged, give adjusted tables that are each other's turn.
// Side 0 is adjusted first, so an addition of one side to the other's table
// and an assignment of the other side to the same entry meet in the other
// order in the turned position: only strategy 0 assigns entries that the
// opponent also adds to (N77, N17 and P94 of its own frame).

namespace {

EngineSetup Rotated(const EngineSetup& in) {
  EngineSetup out = EmptySetup(in.teban ^ 1);
  for (int f = 1; f <= 9; ++f) {
    for (int r = 1; r <= 9; ++r) {
      const uint8_t c = in.board[f][r];
      out.board[10 - f][10 - r] = c == 0 ? 0 : static_cast<uint8_t>((c & 0x1F) | ((c & 0x20) != 0 ? 0x40 : 0x20));
    }
  }
  for (int k = 1; k <= 7; ++k) {
    out.hands[0][k] = in.hands[1][k];
    out.hands[1][k] = in.hands[0][k];
  }
  return out;
}

// Positions of seeded random games from the start, and random setups.
std::vector<EngineSetup> SamplePositions() {
  std::vector<EngineSetup> out;
  const std::unique_ptr<EngineState> st = NewEngineState();
  std::mt19937 rng(18111u);
  std::vector<EngineMove> buffer(MAX_ENGINE_MOVES);
  for (int game = 0; game < 30; ++game) {
    EnginePosition p;
    SetInitialPosition(&p);
    for (int ply = 0; ply < 90; ++ply) {
      EngineSetup setup;
      ReadEngineSetup(&p, &setup);
      out.push_back(setup);
      int n = 0;
      EngineMove* head = GenerateAllMoves(&p, &n, buffer.data());
      head = FilterLegalMoves(*st, &p, head, &n, -1);
      if (n == 0) break;
      int pick = static_cast<int>(rng() % static_cast<uint32_t>(n));
      EngineMove* m = head;
      while (pick-- > 0) m = m->next;
      const EngineMove mv = *m;
      DoMove(*st, &p, &mv, 0);
    }
  }
  for (int n = 0; n < 600; ++n) out.push_back(RandomSetup(rng, true));
  return out;
}

bool AssignedAndAdded(int side, int row, int index) {
  const int f = index / 9 + 1, r = index % 9 + 1;
  const int fr = side == 0 ? 10 * f + r : 10 * (10 - f) + (10 - r);
  return (row == kRowN && (fr == 77 || fr == 17)) || (row == kRowP && fr == 94);
}

}  // namespace

TEST(FormationAdjust, RotationGivesTurnedTables) {
  const std::unique_ptr<EngineState> a = NewEngineState();
  const std::unique_ptr<EngineState> b = NewEngineState();
  std::mt19937 rng(2111u);
  const std::vector<EngineSetup> samples = SamplePositions();
  int compared = 0, changed = 0;
  for (size_t n = 0; n < samples.size(); ++n) {
    EnginePosition p, q;
    const EngineSetup turned_setup = Rotated(samples[n]);
    ASSERT_EQ(BuildEnginePosition(&p, &samples[n]), 0);
    ASSERT_EQ(BuildEnginePosition(&q, &turned_setup), 0);
    for (int phase = 0; phase < 3; ++phase) {
      const int senkei[2] = {static_cast<int>(rng() % 20), static_cast<int>(rng() % 20)};
      const int turned[2] = {senkei[1], senkei[0]};
      for (int side = 0; side < 2; ++side) {
        for (int row = 0; row < 9; ++row) {
          for (int i = 0; i < 81; ++i) {
            const int32_t v = static_cast<int32_t>(rng() % 2001) - 1000;
            a->Formation.FormationTable[side][row][i] = v;
            b->Formation.FormationTable[side ^ 1][row][80 - i] = v;
          }
        }
      }
      const FormationRows before = a->Formation.FormationTable[0];
      AdjustFormationTables(*a, &p, phase, senkei);
      AdjustFormationTables(*b, &q, phase, turned);
      for (int side = 0; side < 2; ++side) {
        EXPECT_EQ(a->Formation.FormationTable[side][8], side == 0 ? before[8] : a->Formation.FormationTable[side][8]);
        for (int row = 0; row < 9; ++row) {
          for (int i = 0; i < 81; ++i) {
            if (senkei[side] == 0 && AssignedAndAdded(side, row, i)) continue;
            ++compared;
            ASSERT_EQ(a->Formation.FormationTable[side][row][i], b->Formation.FormationTable[side ^ 1][row][80 - i])
                << "sample " << n << " phase " << phase << " side " << side << " senkei " << senkei[0] << ","
                << senkei[1] << " row " << row << " square " << i;
          }
        }
      }
      changed += a->Formation.FormationTable[0] != before ? 1 : 0;
    }
  }
  // The rules did fire on most samples.
  EXPECT_GT(changed, static_cast<int>(samples.size()));
  EXPECT_GT(compared, 0);
}

// ---------------------------------------------------------------------------
// Two thinks on one position start from the same adjusted tables: the
// adjustments change the active tables only, never the cache.

TEST(FormationAdjust, RepeatedThinksStartAlike) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            Cat("kvs_formation_adjust_", getpid(), ".sdb"))
                               .string();
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite("SDB", 1, 3, f);
    std::mt19937 rng(77u);
    for (long i = 0; i < FORMATION_STRATEGIES * FORMATION_PHASES * FORMATION_INTS; ++i) {
      const int32_t v = static_cast<int32_t>(rng() % 401) - 200;
      unsigned char bytes[4];
      for (int k = 0; k < 4; ++k) bytes[k] = static_cast<unsigned char>((static_cast<uint32_t>(v) >> (8 * k)) & 0xFF);
      std::fwrite(bytes, 1, 4, f);
    }
    std::fclose(f);
  }
  const std::unique_ptr<EngineState> st = NewEngineState();
  ASSERT_EQ(SetSdbFile(*st, path), 0);
  // Both sides' castles under way, rooks at home: many rules fire.
  EnginePosition p;
  SetInitialPosition(&p);
  EngineSetup setup;
  ReadEngineSetup(&p, &setup);
  setup.board[7][8] = S(EKOMA_KI);
  setup.board[6][9] = 0;
  setup.board[6][8] = S(EKOMA_OU);
  setup.board[5][9] = 0;
  setup.board[6][2] = G(EKOMA_OU);
  setup.board[5][1] = 0;
  ASSERT_EQ(BuildEnginePosition(&p, &setup), 0);
  auto think = [&](int phase, int s0, int s1) {
    const int senkei[2] = {s0, s1};
    EXPECT_EQ(LoadFormationTables(*st, phase, senkei), 0);
    AdjustFormationTables(*st, &p, phase, senkei);
    return std::vector<FormationRows>{st->Formation.FormationTable[0], st->Formation.FormationTable[1]};
  };
  for (const auto& [s0, s1] : std::vector<std::pair<int, int>>{{1, 3}, {0, 4}, {5, 6}, {2, 11}}) {
    const int senkei[2] = {s0, s1};
    ASSERT_EQ(LoadFormationTables(*st, 1, senkei), 0);
    const FormationRows loaded = st->Formation.FormationTable[0];
    const std::vector<FormationRows> first = think(1, s0, s1);
    EXPECT_NE(first[0], loaded);
    // Adjusting the active tables once more would pile up...
    AdjustFormationTables(*st, &p, 1, senkei);
    EXPECT_NE(st->Formation.FormationTable[0], first[0]);
    // ...but the next think starts from the cached tables again, also after
    // a think of another phase with the strategies exchanged in between.
    EXPECT_EQ(think(1, s0, s1), first) << s0 << " " << s1;
    think(0, s1, s0);
    EXPECT_EQ(think(1, s0, s1), first) << s0 << " " << s1;
    // A fresh state reading the file gives the same.
    const std::unique_ptr<EngineState> fresh = NewEngineState();
    ASSERT_EQ(SetSdbFile(*fresh, path), 0);
    ASSERT_EQ(LoadFormationTables(*fresh, 1, senkei), 0);
    AdjustFormationTables(*fresh, &p, 1, senkei);
    EXPECT_EQ(fresh->Formation.FormationTable[0], first[0]);
    EXPECT_EQ(fresh->Formation.FormationTable[1], first[1]);
  }
  std::filesystem::remove(path);
}
