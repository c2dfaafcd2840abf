// The enabling of every command against the state values the program writes
// and the record cursor, one rule per column.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_ids.h"
#include "app/kvs_doc.h"

using namespace cmd;

namespace {

// The commands that share one enabling rule, a row per rule in the order
// of the cases of UpdateCommand; failures name the row from 1.
const std::vector<std::vector<int>> kRuleCommands = {
    {ID_BOARD_EDIT},
    {ID_KIFU_EDIT},
    {ID_END_EDIT, ID_EDIT_HEADER},
    {ID_KIFU_VIEW},
    {32774, 32775, 32776, 32777, 32778, 32779, 32780, 32781, 32782, ID_INIT_TSUME,
     ID_BOARD_TO_SENTE_HAND, ID_BOARD_TO_GOTE_HAND, ID_SENTE_HAND_TO_GOTE, ID_GOTE_HAND_TO_SENTE,
     ID_CHANGE_TURN, ID_FLIP_SIDES},
    {ID_TRUNCATE_KIFU, ID_DELETE_KIFU},
    {ID_INSERT_SPECIAL_MOVE},
    {ID_CHANGE_MOVE_TIME},
    {ID_FILE_NEW},
    {ID_FILE_OPEN, ID_OPEN_MEISAKU_TSUME},
    {ID_FILE_SAVE, ID_FILE_SAVE_AS, ID_SAVE_POSITION},
    {ID_APP_EXIT},
    {ID_PEEK},
    {ID_HINT},
    {ID_MATTA},
    {ID_RESIGN, ID_JISHOGI_QUERY},
    {ID_INTERRUPT},
    {ID_RESUME},
    {ID_MATE_QUERY_SENTE, ID_MATE_QUERY_GOTE, ID_MATE_QUERY_DEFENDER},
    {ID_NORMAL_GAME, ID_TSUME_DOJO, ID_DAIDO_DOJO, ID_NINTEI},
    {ID_ANALYZE_KIFU},
    {ID_KIFU_FIRST, ID_KIFU_PREV},
    {ID_KIFU_NEXT, ID_KIFU_LAST},
    {ID_KIFU_STOP},
    {ID_KIFU_REWIND},
    {ID_KIFU_FORWARD},
    {ID_BRANCH_PREV, ID_BRANCH_NEXT, ID_BRANCH_SELECT},
    {ID_MERGE_PREV, ID_MERGE_NEXT, ID_MERGE_SELECT},
};

// A position in the middle of a record: ply 5, one move on, one way in.
CommandState Mid(uint32_t word) {
  // Members not set here keep their CommandState defaults, and the table depends on that:
  // humanToMove, for example, is changed only in the two rows where the computer is thinking.
  CommandState s;
  s.word = word;
  // A ply above 0 keeps the backward commands (rows 22 and 25) on in the viewing state; the cases
  // with ply 0 turn them off.
  s.ply = 5;
  // One continuation is enough for the forward commands, rows 23 and 26. With one parent and one
  // sibling continuation there is nothing to choose between, so the branch and merge rows 27 and
  // 28 stay off.
  s.continuations = 1;
  s.parents = 1;
  s.siblingContinuations = 1;
  return s;
}

// One program state with the answer of every rule in it. The name appears in failure messages, so
// it should be unique in the table.
struct Case {
  const char* name;
  CommandState state;
  // One digit per row of kRuleCommands (1 enabled), in groups of four.
  const char* expected;
};

// Works on its own copy and returns it, so a case can adjust a state inside the table's
// initializer. The parameter is a plain function pointer, so the lambdas passed here cannot
// capture.
CommandState With(CommandState s, void (*change)(CommandState&)) {
  change(s);
  return s;
}

// Neighbouring cases differ in few digits, which shows what a change does. Going from word
// 0x08000001 to 0x08000901 turns row 9 (new file) off and row 17 (interrupt) on. In a record edit,
// specialMove alone turns off row 7, but at ply 0 row 7 stays on despite it and row 8 goes off
// instead.
const Case kCases[] = {
    {"viewing", Mid(0x40000000), "1101 0000 1111 0000 0001 1111 1100"},
    {"word 0 after analysis", Mid(0), "1101 0000 1111 0000 0001 1111 1100"},
    {"board edit", Mid(0x08000001), "0111 1000 1111 0000 0011 1111 1100"},
    {"record edit", Mid(0x58000002), "1011 0111 1111 0000 0011 1111 1100"},
    {"record edit on a special move",
     With(Mid(0x58000002), [](CommandState& s) { s.specialMove = true; }),
     "1011 0101 1111 0000 0011 1111 1100"},
    {"record edit at the start",
     With(Mid(0x58000002), [](CommandState& s) { s.ply = 0; s.specialMove = true; }),
     "1011 0110 1111 0000 0011 1011 0100"},
    {"board edit, mate query running", Mid(0x08000901), "0111 1000 0111 0000 1011 1111 1100"},
    {"normal game, human to move", Mid(0x1AA00006), "0000 0000 0010 0111 1000 0000 0000"},
    {"normal game, computer thinking",
     With(Mid(0x1AA00106), [](CommandState& s) { s.humanToMove = false; }),
     "0000 0000 0010 0010 0000 0000 0000"},
    {"normal game, voice still speaking", Mid(0x1AA08006), "0000 0000 0010 0000 0000 0000 0000"},
    {"computer against computer, thinking",
     With(Mid(0x1AA40106), [](CommandState& s) { s.humanToMove = false; }),
     "0000 0000 0010 0010 1000 0000 0000"},
    {"interrupted game", Mid(0x1AB00000), "1101 0000 1111 0000 0101 1111 1100"},
    {"mate problem", Mid(0x18000086), "0000 0000 0010 0001 0000 0000 0000"},
    {"mate problem replayed", Mid(0x18001086), "0000 0000 0010 0000 0000 0000 0000"},
    {"street-shogi problem", Mid(0x18000096), "0000 0000 0010 0001 0000 0000 0000"},
    {"certification problem", Mid(0x180000A6), "0000 0000 0010 0001 0000 0000 0000"},
    {"record analysis", Mid(0x40010000), "0000 0000 0001 0000 0001 0000 0000"},
    {"commentary playback", Mid(0x40001000), "1101 0000 1111 0000 0001 1111 1100"},
    {"saving refused", Mid(0x40400000), "1101 0000 1101 0000 0001 1111 1100"},
    {"game where mate queries are allowed", Mid(0x1EA00006), "0000 0000 0010 0111 1010 0000 0000"},
    {"peeking game", Mid(0x01000076), "0000 0000 0010 1001 0000 0000 0000"},
    {"snapshot", With(Mid(0x40000000), [](CommandState& s) { s.snapshot = 1; }),
     "1101 0000 1111 0000 0001 1000 0000"},
    {"start of the record", With(Mid(0x40000000), [](CommandState& s) { s.ply = 0; }),
     "1101 0000 1111 0000 0001 1011 0100"},
    {"last move of a branch into a joined position",
     With(Mid(0x40000000),
          [](CommandState& s) {
            // Compared with the viewing case, the last two groups go from 1111 1100 to 1101 1011:
            // rows 23 and 26 go off at the end of the line, and rows 27 and 28 come on now that
            // there are two to choose from.
            s.continuations = 0;
            s.siblingContinuations = 2;
            s.parents = 2;
          }),
     "1101 0000 1111 0000 0001 1101 1011"},
};

TEST(CommandEnabling, EveryRuleInEveryState) {
  for (const Case& c : kCases) {
    // The digits without their spaces, so that the index of a digit is the index of its rule.
    std::string expected;
    for (const char* p = c.expected; *p; ++p) {
      if (*p != ' ') expected += *p;
    }
    // Must come before the indexing below: a column of the wrong length would shift the rules or
    // be read past its end.
    ASSERT_EQ(expected.size(), kRuleCommands.size()) << c.name;
    for (std::size_t rule = 0; rule < kRuleCommands.size(); ++rule) {
      // Each command of a row is checked, so one that leaves the shared rule is found by its id.
      for (int id : kRuleCommands[rule]) {
        std::optional<CommandUi> ui = UpdateCommand(id, c.state);
        // An empty result means that the command has no rule, and it must be ruled out before ui
        // is dereferenced.
        ASSERT_TRUE(ui.has_value()) << c.name << " rule " << rule + 1 << " " << id;
        EXPECT_EQ(ui->enabled, expected[rule] == '1')
            << c.name << ": rule " << rule + 1 << " " << id;
      }
    }
  }
}

// The steps build on one state, so their order matters: the snapshot at the end still has ply 0
// and direction 1. CommandUi holds enabled first, then checked.
TEST(CommandEnabling, ReplayChecksFollowTheDirectionOnlyWhileEnabled) {
  CommandState s = Mid(0x40000000);
  s.replayDirection = -1;
  EXPECT_EQ(UpdateCommand(ID_KIFU_REWIND, s), (CommandUi{true, true}));
  EXPECT_EQ(UpdateCommand(ID_KIFU_FORWARD, s), (CommandUi{true, false}));
  // The direction is still -1 here, so the lost check comes from the command being disabled.
  s.ply = 0;
  EXPECT_EQ(UpdateCommand(ID_KIFU_REWIND, s), (CommandUi{false, false}));
  s.replayDirection = 1;
  EXPECT_EQ(UpdateCommand(ID_KIFU_FORWARD, s), (CommandUi{true, true}));
  s.snapshot = 1;
  EXPECT_EQ(UpdateCommand(ID_KIFU_FORWARD, s), (CommandUi{false, false}));
  // The stop command reports no check state at all, which differs from reporting an unchecked one.
  EXPECT_EQ(UpdateCommand(ID_KIFU_STOP, s)->checked, std::nullopt);
}

// The word is that of a normal game, where 23 of the 28 rules disable their commands, so an id
// caught by one of those would show. An empty result leaves the command's state alone.
TEST(CommandEnabling, CommandsWithoutARuleStayEnabled) {
  for (int id : {ID_OPTIONS, ID_SHOW_CERTIFICATES, ID_APP_ABOUT, 32797, 32844}) {
    EXPECT_EQ(UpdateCommand(id, Mid(0x1AA00006)), std::nullopt) << id;
  }
}

}  // namespace
