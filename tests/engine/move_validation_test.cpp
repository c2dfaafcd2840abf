/*
 * Checks that a move record is accepted or rejected for the right reason, and that piece ids are
 * filled in correctly from a position. Hand-written rows come first: each builds a fixture, makes
 * a correct record from it, may spoil a field, and compares the verdict and the exact message.
 * Smaller tests then cover cut-off messages and the id filler. The last part plays random games
 * and compares the validator with a plain search through the test generator's moves, on both
 * untouched and randomly altered records. Moves and expected texts are functions of the position,
 * since the ids they contain exist only once it is built.
 */
#include "engine/move_validation.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "engine/make_move.h"
#include "tests/engine/engine_test_support.h"

namespace {

using namespace enginetest;

// A mate problem with sente to move and no sente king.
EnginePosition KinglessFixture() {
  // The rows rely on this layout. The pawn on 2-6 blocks the rook on 2-8, so 2-7 is reachable
  // while 2-5 and 2-4 are not. The gold on 4-5 can take the pawn on 4-4, the pawn on 7-6 makes a
  // second pawn on file 7 illegal, and the tokin on 6-5 can't promote again. No silver is in hand,
  // which the missing-piece row needs.
  const EngineSetup setup = SetupOf({{51, G(EKOMA_OU)},
                                     {28, S(EKOMA_HI)},
                                     {26, S(EKOMA_FU)},
                                     {13, S(EKOMA_KY)},
                                     {45, S(EKOMA_KI)},
                                     {44, G(EKOMA_FU)},
                                     {83, G(EKOMA_FU)},
                                     {38, S(EKOMA_GI)},
                                     {76, S(EKOMA_FU)},
                                     {65, S(EKOMA_FU | kNari)}},
                                    {{0, EKOMA_FU}, {0, EKOMA_KE}, {0, EKOMA_KI}});
  EnginePosition p;
  EXPECT_EQ(BuildEnginePosition(&p, &setup), 0);
  return p;
}

// Sente to move; its gold on 5-8 is pinned, and its rook on 1-7 checks
// gote's king on 1-4.
EnginePosition PinFixture() {
  // Gote's rook on 5-2 pins the gold along file 5. Stepping to 4-8 uncovers the king and is still
  // accepted, so the validator judges how pieces move, not king safety. With gote's king on 1-4,
  // the rook can reach 1-5 but not 1-3 beyond it.
  const EngineSetup setup = SetupOf(
      {{59, S(EKOMA_OU)}, {58, S(EKOMA_KI)}, {52, G(EKOMA_HI)}, {14, G(EKOMA_OU)}, {17, S(EKOMA_HI)}});
  EnginePosition p;
  EXPECT_EQ(BuildEnginePosition(&p, &setup), 0);
  return p;
}

// Gote to move, with a pawn and a knight in hand and a lance on 9-7.
EnginePosition GoteFixture() {
  // Gote moves toward higher ranks. From 9-7 the lance may stop on 9-8 unpromoted, as 9-9 still
  // lies ahead, but on 9-9 it would have no further move.
  const EngineSetup setup =
      SetupOf({{51, G(EKOMA_OU)}, {59, S(EKOMA_OU)}, {97, G(EKOMA_KY)}}, {{1, EKOMA_FU}, {1, EKOMA_KE}}, 1);
  EnginePosition p;
  EXPECT_EQ(BuildEnginePosition(&p, &setup), 0);
  return p;
}

using MoveMaker = std::function<EngineMove(const EnginePosition&)>;
using TextMaker = std::function<std::string(const EnginePosition&)>;

// Returns a function that makes the record later, from the row's own position; the arguments are
// source file and rank, then target file and rank. `change` edits the record after it has been
// filled in correctly, so a row can spoil one field and leave the rest valid.
MoveMaker Board(int ff, int fr, int tf, int tr, int nari, std::function<void(EngineMove*)> change = nullptr) {
  return [=](const EnginePosition& p) {
    EngineMove mv = MakeBoardMove(p, ff, fr, tf, tr, nari);
    // An empty std::function tests as false, and calling it would throw.
    if (change) change(&mv);
    return mv;
  };
}

// `kind` carries no owner. MakeDrop gets the position as well, which lets the same knight kind
// serve sente's rows and gote's.
MoveMaker Drop(int kind, int tf, int tr, std::function<void(EngineMove*)> change = nullptr) {
  return [=](const EnginePosition& p) {
    EngineMove mv = MakeDrop(p, kind, tf, tr);
    if (change) change(&mv);
    return mv;
  };
}

// The empty string also stands for acceptance: the table loop expects a return of 0 exactly when
// the wanted text is empty.
TextMaker Ok() {
  return [](const EnginePosition&) { return std::string(); };
}

// Adds the prefix and line end shared by the messages, which are compared character by character.
TextMaker Error(const std::string& reason) {
  return [=](const EnginePosition&) { return " ***** Error: " + reason + "\n"; };
}

// Builds the two-line form used for id mismatches. Both ids are looked up when the row runs, so
// the text follows whatever ids the fixture assigned.
TextMaker IdError(const std::string& reason, std::function<int(const EnginePosition&)> wrong,
                  std::function<int(const EnginePosition&)> correct) {
  return [=](const EnginePosition& p) {
    return " ***** Error: " + reason + "\n  wrong: " + std::to_string(wrong(p)) +
           ",  correct: " + std::to_string(correct(p)) + "\n";
  };
}

// Reads the id on a square, not the piece code: `ban` tells which piece stands there rather than
// its kind.
std::function<int(const EnginePosition&)> IdAt(int file, int rank) {
  return [=](const EnginePosition& p) { return p.ban[file][rank]; };
}

// Wraps a constant so that it can stand where IdError wants a lookup.
std::function<int(const EnginePosition&)> Fixed(int id) {
  return [=](const EnginePosition&) { return id; };
}

// `move` and `text` are called with the same position, built by `fixture`, so ids in the record
// and in the message agree.
struct Row {
  const char* name;
  EnginePosition (*fixture)();
  MoveMaker move;
  TextMaker text;
};

// The rows also pin down which check speaks first, since a record may break several rules but only
// one message is expected. The king drop, for example, is reported as a piece missing from the
// hand.
TEST(ValidateMove, TableOfAcceptedAndRejectedMoves) {
  const auto K = KinglessFixture;
  const auto P = PinFixture;
  const auto T = GoteFixture;
  // Piece codes in the messages are decimal sums: 32 for sente or 64 for gote, 16 if promoted,
  // plus the kind. A promoted sente gold is 32 + 16 + 3 = 51, and gote's pawn is 64 + 7 = 71.
  const std::vector<Row> rows = {
      {"a pass", K, [](const EnginePosition&) { return MakePass(); }, Ok()},
      {"a pass on gote's turn", T, [](const EnginePosition&) { return MakePass(); }, Ok()},
      {"gold takes a pawn", K, Board(4, 5, 4, 4, 0), Ok()},
      {"silver promotes outside the zone", K, Board(3, 8, 3, 7, 1), Ok()},
      {"lance promotes on the last rank", K, Board(1, 3, 1, 1, 1), Ok()},
      {"lance stops short of the last rank", K, Board(1, 3, 1, 2, 0), Ok()},
      {"rook steps up to its own pawn", K, Board(2, 8, 2, 7, 0), Ok()},
      {"tokin moves", K, Board(6, 5, 6, 4, 0), Ok()},
      {"pawn drop on a free file", K, Drop(EKOMA_FU, 5, 5), Ok()},
      {"knight drop on the third rank", K, Drop(EKOMA_KE, 6, 3), Ok()},
      {"pinned gold leaves its king attacked", P, Board(5, 8, 4, 8, 0), Ok()},
      {"rook stops in front of the king", P, Board(1, 7, 1, 5, 0), Ok()},
      {"gote knight drop on the seventh rank", T, Drop(EKOMA_KE, 3, 7), Ok()},
      {"gote lance to the eighth rank", T, Board(9, 7, 9, 8, 0), Ok()},

      {"promoted gold is no piece", K, Board(4, 5, 4, 4, 0, [](EngineMove* m) { m->my_koma = 0x33; }),
       Error("Undefined koma (my_koma = 51) found.")},
      {"kind 9 is no piece", K, Board(4, 5, 4, 4, 0, [](EngineMove* m) { m->my_koma = 0x29; }),
       Error("Undefined koma (my_koma = 41) found.")},
      {"mover without owner", K, Board(4, 5, 4, 4, 0, [](EngineMove* m) { m->my_koma = EKOMA_KI; }),
       Error("My_koma (my_koma = 3) needs mask of sente or gote.")},
      {"mover with both owners", K, Board(4, 5, 4, 4, 0, [](EngineMove* m) { m->my_koma = 0x63; }),
       Error("My_koma (my_koma = 99) has both sente mask and gote mask.")},
      {"gote's pawn on sente's turn", K, Board(4, 4, 4, 5, 0),
       Error("Teban's koma must be moved. (my_koma = 71)")},
      {"sente's king on gote's turn", T, Board(5, 9, 5, 8, 0),
       Error("Teban's koma must be moved. (my_koma = 40)")},
      {"captured king", K, Board(4, 5, 4, 4, 0, [](EngineMove* m) { m->his_koma = G(EKOMA_OU); }),
       Error("Undefined koma (his_koma = 72) found.")},
      {"captured code with a high bit", K, Board(4, 5, 4, 4, 0, [](EngineMove* m) { m->his_koma = 0xC7; }),
       Error("Undefined koma (his_koma = 199) found.")},
      {"destination file 0", K, Board(4, 5, 4, 4, 0, [](EngineMove* m) { m->to_x = 0; }),
       Error("To_x is out of range. (to_x = 0)")},
      {"destination file -1", K, Drop(EKOMA_FU, 5, 5, [](EngineMove* m) { m->to_x = -1; }),
       Error("To_x is out of range. (to_x = -1)")},
      {"destination rank 10", K, Board(4, 5, 4, 4, 0, [](EngineMove* m) { m->to_y = 10; }),
       Error("To_y is out of range. (to_y = 10)")},

      {"promoted drop", K, Drop(EKOMA_FU, 5, 5, [](EngineMove* m) { m->my_koma |= kNari; }),
       Error("Mochigoma must be narazu. (my_koma = 55)")},
      {"silver not in hand", K, Drop(EKOMA_GI, 5, 5),
       Error("There's no such mochigoma as 36(= my_koma).")},
      {"king drop", K, Drop(EKOMA_FU, 5, 5, [](EngineMove* m) { m->my_koma = S(EKOMA_OU); }),
       Error("There's no such mochigoma as 40(= my_koma).")},
      {"drop on a piece", K, Drop(EKOMA_KI, 4, 4), Error("There's a koma at (to_x, to_y) = (4, 4).")},
      {"drop with a capture", K, Drop(EKOMA_KI, 5, 5, [](EngineMove* m) { m->his_koma = G(EKOMA_FU); }),
       Error("His_koma must be KomaNASHI. (his_koma = 71)")},
      {"second pawn on a file", K, Drop(EKOMA_FU, 7, 5), Error("2fu found. ->(7,5)")},
      {"knight drop on the second rank", K, Drop(EKOMA_KE, 6, 2), Error("行き場のない駒を打つ手")},
      {"pawn drop on the first rank", K, Drop(EKOMA_FU, 6, 1), Error("行き場のない駒を打つ手")},
      {"gote pawn drop on the ninth rank", T, Drop(EKOMA_FU, 3, 9), Error("行き場のない駒を打つ手")},
      {"gote knight drop on the eighth rank", T, Drop(EKOMA_KE, 3, 8), Error("行き場のない駒を打つ手")},

      {"source file 10", K, Board(4, 5, 4, 4, 0, [](EngineMove* m) { m->from_x = 10; }),
       Error("From_x is out of range. (from_x = 10)")},
      {"source file -1", K, Board(4, 5, 4, 4, 0, [](EngineMove* m) { m->from_x = -1; }),
       Error("From_x is out of range. (from_x = -1)")},
      {"source rank 0", K, Board(4, 5, 4, 4, 0, [](EngineMove* m) { m->from_y = 0; }),
       Error("From_y is out of range. (from_y = 0)")},
      {"source square empty", K, Board(4, 5, 4, 4, 0, [](EngineMove* m) { m->from_y = 6; }),
       Error("There's no my_koma at (from_x, from_y) = (4, 6).")},
      {"source holds another kind", K, Board(4, 5, 4, 4, 0, [](EngineMove* m) { m->my_koma = S(EKOMA_GI); }),
       Error("There's no my_koma at (from_x, from_y) = (4, 5).")},
      {"own piece on the destination", K, Board(2, 8, 2, 6, 0),
       Error("There's teban's own koma at (to_x, to_y) = (2, 6).")},
      {"capture recorded as none", K, Board(4, 5, 4, 4, 0, [](EngineMove* m) { m->his_koma = KomaNASHI; }),
       Error("His_koma is wrong. (his_koma = 0)")},
      {"capture on an empty square", K, Board(4, 5, 5, 5, 0, [](EngineMove* m) { m->his_koma = G(EKOMA_FU); }),
       Error("His_koma is wrong. (his_koma = 71)")},
      {"gold promotes", K, Board(4, 5, 3, 5, 1), Error("成れない駒が成ろうとしている")},
      {"gold with promotion flag 2", K, Board(4, 5, 3, 5, 2), Error("成れない駒が成ろうとしている")},
      {"tokin promotes again", K, Board(6, 5, 6, 4, 1), Error("成れない駒が成ろうとしている")},
      {"king promotes", P, Board(5, 9, 4, 9, 1), Error("成れない駒が成ろうとしている")},
      {"lance to the last rank unpromoted", K, Board(1, 3, 1, 1, 0), Error("行き場のない手 ")},
      {"gote lance to the ninth rank unpromoted", T, Board(9, 7, 9, 9, 0), Error("行き場のない手 ")},
      {"rook along a blocked line", K, Board(2, 8, 2, 4, 0), Error("行けない所に行こうとしている")},
      {"rook to the x-ray square", K, Board(2, 8, 2, 5, 0), Error("行けない所に行こうとしている")},
      {"gold two squares away", K, Board(4, 5, 4, 3, 0), Error("行けない所に行こうとしている")},
      {"rook through the enemy king", P, Board(1, 7, 1, 3, 0), Error("行けない所に行こうとしている")},

      {"wrong moving id", K, Board(4, 5, 4, 4, 0, [](EngineMove* m) { m->my_number = 10; }),
       IdError("my_number is wrong.", Fixed(10), IdAt(4, 5))},
      {"captured id of another pawn", K,
       Board(4, 5, 4, 4, 0, [](EngineMove* m) { m->his_number = 22; }),
       IdError("his_Number is wrong.", Fixed(22), IdAt(4, 4))},
      {"drop with a non-empty captured id", K, Drop(EKOMA_FU, 5, 5, [](EngineMove* m) { m->his_number = 0; }),
       IdError("his_Number is wrong.", Fixed(0), Fixed(PIECE_ID_EMPTY))},
      {"drop of an id under the stack top", K, Drop(EKOMA_KI, 5, 5, [](EngineMove* m) { m->my_number = 6; }),
       IdError("my_number is wrong.", Fixed(6), [](const EnginePosition& p) { return p.mochiIds[6]; })},
  };
  for (const Row& row : rows) {
    const EnginePosition p = row.fixture();
    const EngineMove mv = row.move(p);
    const std::string want = row.text(p);
    // Copies taken before the calls let the byte comparisons below show that validation changes
    // neither the position nor the record.
    EnginePosition p_copy = p;
    EngineMove mv_copy = mv;
    char text[256];
    // With the buffer full of x's, an accepted move passes only if the function itself writes an
    // empty string; a buffer left untouched would not compare equal.
    std::memset(text, 'x', sizeof(text));
    EXPECT_EQ(ValidateMoveWithText(&p, &mv, text, sizeof(text)), want.empty() ? 0 : 1) << row.name;
    EXPECT_EQ(std::string(text), want) << row.name;
    // The variant without text has to give the same verdict as the one with it.
    EXPECT_EQ(ValidateMove(&p, &mv), want.empty() ? 0 : 1) << row.name;
    EXPECT_EQ(std::memcmp(&p, &p_copy, sizeof(p)), 0) << row.name;
    EXPECT_EQ(std::memcmp(&mv, &mv_copy, sizeof(mv)), 0) << row.name;
  }
}

TEST(ValidateMove, ErrorTextIsCutToTheBuffer) {
  const EnginePosition p = KinglessFixture();
  EngineMove mv = MakeBoardMove(p, 4, 5, 4, 4, 0);
  // A wrong moving id gives a message far longer than the small buffer.
  mv.my_number = 10;
  // Twelve bytes hold eleven characters and the terminator, which is why the expected text stops
  // at "Erro".
  char small[12];
  EXPECT_EQ(ValidateMoveWithText(&p, &mv, small, sizeof(small)), 1);
  EXPECT_EQ(std::string(small), " ***** Erro");
  // A null buffer of size 0 is allowed: nothing is written and the verdict is still returned.
  EXPECT_EQ(ValidateMoveWithText(&p, &mv, nullptr, 0), 1);
}

TEST(FillMovePieceIds, IdsFromTheBoardAndTheHandStack) {
  const std::unique_ptr<EngineState> engine_owner = NewEngineState();
  EngineState& engine = *engine_owner;
  EnginePosition p = KinglessFixture();
  EngineMove mv = MakeBoardMove(p, 4, 5, 4, 4, 0);
  // MakeBoardMove has already set both ids, so they are cleared to prove that the values checked
  // next come from FillMovePieceIds.
  mv.my_number = mv.his_number = 0;
  FillMovePieceIds(&p, &mv);
  EXPECT_EQ(mv.my_number, p.ban[4][5]);
  EXPECT_EQ(mv.his_number, p.ban[4][4]);
  // Sente's gold takes the pawn, which then tops the pawns' hand stack.
  const EngineMove take = MakeBoardMove(p, 4, 5, 4, 4, 0);
  // Read before the move is made, because afterwards the gold stands on 4-4.
  const int pawn = p.ban[4][4];
  DoMove(engine, &p, &take, 0);
  EngineMove drop{};
  drop.from_x = MOVE_DROP;
  drop.to_x = 5;
  drop.to_y = 5;
  drop.my_koma = S(EKOMA_FU);
  // The 99 makes it visible if either field is left unwritten.
  drop.my_number = drop.his_number = 99;
  FillMovePieceIds(&p, &drop);
  // Sente already held a pawn from the fixture. Getting the captured one back shows that the hand
  // works as a stack, the last piece taken being the first dropped.
  EXPECT_EQ(drop.my_number, pawn);
  EXPECT_EQ(drop.his_number, PIECE_ID_EMPTY);
  // Records that name no square or no hand piece get the empty id.
  EngineMove odd{};
  odd.from_x = 12;
  odd.from_y = 3;
  odd.to_x = 0;
  odd.his_koma = G(EKOMA_FU);
  FillMovePieceIds(&p, &odd);
  EXPECT_EQ(odd.my_number, PIECE_ID_EMPTY);
  EXPECT_EQ(odd.his_number, PIECE_ID_EMPTY);
  // Starting from the filled drop means `my_number` holds a real pawn id, so the function has to
  // overwrite it with the empty id rather than leave it.
  odd = drop;
  // A king is never held in hand, so there is no stack to take an id from.
  odd.my_koma = S(EKOMA_OU);
  FillMovePieceIds(&p, &odd);
  EXPECT_EQ(odd.my_number, PIECE_ID_EMPTY);
  odd.my_koma = S(EKOMA_GI);  // none in either hand
  FillMovePieceIds(&p, &odd);
  EXPECT_EQ(odd.my_number, PIECE_ID_EMPTY);
}

// ---------------------------------------------------------------------------
// Differential: the records accepted are exactly the test generator's
// moves, a promotion flag being allowed wherever the unpromoted twin is a
// move of a piece that can promote (the zone plays no part), and a drop's
// source rank and promotion flag being ignored.

bool SameRecord(const EngineMove& a, const EngineMove& b, bool drop) {
  // Promotion is compared as true or false, so flags 1 and 2 count as the same record.
  return a.from_x == b.from_x && (drop || a.from_y == b.from_y) && a.to_x == b.to_x && a.to_y == b.to_y &&
         a.my_number == b.my_number && a.his_number == b.his_number && a.my_koma == b.my_koma &&
         a.his_koma == b.his_koma && (drop || (a.nari != 0) == (b.nari != 0));
}

// Decides the expected verdict by searching the generator's moves one by one, without using any of
// the validator's own logic. `moves` must belong to the position that `mv` is checked against.
bool ExpectedFit(const std::vector<EngineMove>& moves, const EngineMove& mv) {
  // A pass fits whatever the other fields hold, even when those were altered at random.
  if (mv.from_x == MOVE_PASS) return true;
  const bool drop = mv.from_x == MOVE_DROP;
  // The mask drops the owner bits but keeps the promotion bit. A tokin gives 16 + 7 = 23, outside
  // 1 to 7, so promoted pieces fail the next test without a special case.
  const int kind = mv.my_koma & 0x1F;
  // Kind 3 is the gold and kind 8 the king; neither promotes.
  const bool can_promote = kind >= 1 && kind <= 7 && kind != 3;
  for (const EngineMove& g : moves) {
    if (SameRecord(g, mv, drop)) return true;
    // The generator offers promotion only where the zone allows it, so a silver going from 3-8 to
    // 3-7 is listed unpromoted alone. Clearing the flag on a copy finds that entry. The reverse is
    // not tried: an unpromoted lance on the last rank has no entry and is rejected.
    if (!drop && mv.nari != 0 && can_promote && g.nari == 0) {
      EngineMove twin = mv;
      twin.nari = 0;
      if (SameRecord(g, twin, false)) return true;
    }
  }
  return false;
}

// Returns an altered copy of `base`, often nearly valid, which tests more than pure noise would.
// `moves` must not be empty, since its size is used as a divisor.
EngineMove Mutate(std::mt19937& rng, const EngineMove& base, const std::vector<EngineMove>& moves) {
  static const uint8_t kCodes[] = {0,    S(1), S(2), S(3), S(4), S(5), S(6), S(7), S(8), S(0x11), S(0x12),
                                   S(0x14), S(0x17), G(1), G(3), G(7), G(8), G(0x12), G(0x16), 0x63, 7, 0x33, 0x87};
  EngineMove mv = base;
  // One or two changes are made, and they can hit the same field or draw the value already there.
  // The result may therefore still be a valid move, which is why the caller asks ExpectedFit
  // instead of expecting a rejection.
  const int changes = 1 + static_cast<int>(rng() % 2);
  for (int c = 0; c < changes; ++c) {
    switch (rng() % 10) {
      // Gives -3 to 10, so the values run past both ends of the files 1 to 9. The inner cast makes
      // the subtraction signed.
      case 0: mv.from_x = static_cast<int8_t>(static_cast<int>(rng() % 14) - 3); break;
      case 1: mv.from_y = static_cast<int8_t>(static_cast<int>(rng() % 13) - 1); break;
      case 2: mv.to_x = static_cast<int8_t>(static_cast<int>(rng() % 13) - 1); break;
      case 3: mv.to_y = static_cast<int8_t>(static_cast<int>(rng() % 13) - 1); break;
      case 4: mv.my_number = static_cast<uint8_t>(rng() % 42); break;
      case 5: mv.his_number = static_cast<uint8_t>(rng() % 42); break;
      case 6: mv.my_koma = kCodes[rng() % sizeof(kCodes)]; break;
      // Dividing by sizeof works as an element count only because the entries are one byte each.
      case 7: mv.his_koma = kCodes[rng() % sizeof(kCodes)]; break;
      case 8: mv.nari = static_cast<uint8_t>(rng() % 3); break;
      // Reached for the draw 9. File and rank are taken together, while the captured piece and its
      // id stay as they were, so a capture often no longer matches its square.
      default: {
        // The destination of another move keeps many records plausible.
        const EngineMove& other = moves[rng() % moves.size()];
        mv.to_x = other.to_x;
        mv.to_y = other.to_y;
        break;
      }
    }
  }
  return mv;
}

TEST(ValidateMove, AgreesWithPlainRulesOnRandomRecords) {
  const std::unique_ptr<EngineState> engine_owner = NewEngineState();
  EngineState& engine = *engine_owner;
  int accepted_mutants = 0, rejected_mutants = 0;
  for (int game = 0; game < 60; ++game) {
    // A seed per game lets a failing game be replayed without running those before it.
    std::mt19937 rng(static_cast<unsigned>(2104 + game));
    EnginePosition p;
    // Of the 60 games, 12 start from the initial position and 48 from random setups.
    if (game % 5 == 0) {
      SetInitialPosition(&p);
    } else {
      EngineSetup setup = RandomSetup(rng, true);
      // Sixteen of the random games lose the king of the side to move, as in a mate problem, so
      // the validator must not depend on finding one.
      if (game % 3 == 0) RemoveKing(&setup, setup.teban);
      ASSERT_EQ(BuildEnginePosition(&p, &setup), 0);
    }
    for (int ply = 0; ply < 40; ++ply) {
      const std::vector<EngineMove> moves = PseudoLegalMoves(p);
      if (moves.empty()) break;
      for (const EngineMove& mv : moves) {
        // ASSERT ends the whole test at the first mismatch, so later plies don't repeat the same
        // failure.
        ASSERT_EQ(ValidateMove(&p, &mv), 0) << "game " << game << " ply " << ply;
      }
      for (int i = 0; i < 150; ++i) {
        const EngineMove mv = Mutate(rng, moves[rng() % moves.size()], moves);
        // Worked out before the validator runs and from the move list alone, which keeps the two
        // verdicts independent.
        const bool fit = ExpectedFit(moves, mv);
        char text[256];
        ASSERT_EQ(ValidateMoveWithText(&p, &mv, text, sizeof(text)), fit ? 0 : 1)
            << "game " << game << " ply " << ply << " move " << int{mv.from_x} << "," << int{mv.from_y} << "->"
            << int{mv.to_x} << "," << int{mv.to_y} << " koma " << int{mv.my_koma} << "/" << int{mv.his_koma}
            << " ids " << int{mv.my_number} << "/" << int{mv.his_number} << " nari " << int{mv.nari} << ": "
            << text;
        (fit ? accepted_mutants : rejected_mutants) += 1;
      }
      // The game goes on with an unaltered move from the list, so the next position is reached by
      // a move the validator has just accepted.
      const EngineMove mv = moves[rng() % moves.size()];
      DoMove(engine, &p, &mv, 0);
    }
  }
  // At most 60 * 40 * 150 = 360,000 altered records are tried. The two minimums make sure that
  // both verdicts were really exercised, and not just rejections.
  EXPECT_GT(accepted_mutants, 500);
  EXPECT_GT(rejected_mutants, 50000);
}

}  // namespace
