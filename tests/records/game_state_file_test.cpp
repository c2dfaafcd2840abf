/*
 * Saves and reopens shogi game records through real files in scratch folders and checks what a
 * GameState keeps when a call succeeds or fails. Load fills a state from one of the fixture games,
 * a test then calls SaveFile, SavePositionFile or OpenFile, and the folder listing, raw bytes and
 * state fields are compared with what went in. The format argument runs both ways: 0 asks for the
 * extension rule and comes back as the format used, so tests set it again before a call that
 * should use the rule. Fixtures are picked by index, so their order matters.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "records/game_state.h"
#include "records/kifu_stream.h"
#include "tests/records/kif_test_util.h"
#include "tests/records/random_play.h"
#include "tests/records/record_format_util.h"
#include "tests/records/record_util.h"

namespace {

namespace fs = std::filesystem;
using testutil::ReadBytes;
using testutil::ScratchDir;
using testutil::WriteBytes;

// Lists what the folder holds by bare name. The listing takes in whatever is there, so a temporary
// file left behind by a save shows up as an extra name and fails the comparison.
std::vector<std::string> FolderNames(const ScratchDir& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder.Path(""))) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no fixed order; sorting lets tests compare with a literal list.
  std::sort(names.begin(), names.end());
  return names;
}

KifuPosition Start(int code) {
  KifuPosition p;
  p.SetInitial(code);
  return p;
}

// A position from the middle of a game, pieces in both hands.
KifuPosition MiddlePosition() {
  KifuPosition p = Start(TEAI_HIRATE);
  // The seed is fixed, so each call gives the same position and a saved game can be compared with
  // a fresh copy of the fixture.
  testutil::PlayRandomMoves(p, 77, 36);
  p.Recount();
  return p;
}

struct Fixture {
  const char* name;
  testutil::TestGame game;
};

// The tests rely on index 0 being the 40-move even game, 1 the bishop handicap and 2 the 20-move
// game from a middle position. The last one has no moves at all, which covers the empty line in
// the round trip.
std::vector<Fixture> FixtureGames() {
  std::vector<Fixture> games;
  testutil::TestGame even = testutil::RandomGame(Start(TEAI_HIRATE), 11, 40);
  even.end_type = SASHITE_TORYO;
  games.push_back({"even start, resigned", even});
  games.push_back({"bishop handicap", testutil::RandomGame(Start(TEAI_KAKU), 12, 25)});
  games.push_back({"middle-game start", testutil::RandomGame(MiddlePosition(), 13, 20)});
  games.push_back({"no moves", testutil::TestGame{Start(TEAI_HISHA), {}, SASHITE_NORMAL}});
  return games;
}

// Fills the game state with the game and puts a variation (not selected)
// below ply 4 when the game is long enough, and a comment.
void Load(GameState& state, const testutil::TestGame& game) {
  KifuRecord& record = *state.record;
  testutil::FillRecord(record, game);
  record.names[0] = "先手の人";
  record.names[1] = "後手の人";
  record.title = "記録の表題";
  // Shorter games get neither the variation nor the comment, since plies 4 and 5 must exist before
  // a second move can be put beside the fifth.
  if (game.moves.size() > 6) {
    KifuPositionNode* at = record.GetLineNode(4)->next;
    const KifuMove chosen = at->children[0]->move;
    for (const KifuMove& m : testutil::LegalMoves(at->position)) {
      // The first legal move that differs from the one played becomes child 1. Adding the played
      // move again would not give a second branch.
      if (m == chosen) continue;
      at->AddMove(m, 5, nullptr, -1, record.table, JoinPolicy::None(), false);
      break;
    }
    record.GetLineNode(2)->comment = "一手目の感想";
  }
  state.current = record.root;
  *state.position = record.root->next->position;
  // Starts as modified so that a test can tell a save that clears the flag from one that must
  // leave it at 1.
  state.modified = 1;
}

// Takes the line by value and clears the times in that copy. It gives the expected line for KI2,
// whose moves come back with 0 seconds.
std::vector<testutil::LineMove> WithoutSeconds(std::vector<testutil::LineMove> line) {
  for (auto& m : line) m.seconds = 0;
  return line;
}

TEST(RecordFileNames, ExtensionRule) {
  struct Case {
    const char* path;
    int format;
  };
  // The table tells two kinds of unknown name apart: game.txt gives 0, while a missing extension
  // or one such as .ki or .kifu gives -1. Letter case does not matter, the last dot counts
  // (a.b.csa is CSA), a dot in a folder name does not, and a name that is nothing but .kif still
  // is KIF.
  const Case cases[] = {
      {"GAME.KIF", KIFU_FORMAT_KIF}, {"a/b.bkf", KIFU_FORMAT_KIF}, {"x.Ki2", KIFU_FORMAT_KI2},
      {"x.csa", KIFU_FORMAT_CSA},    {"x.vqK", KIFU_FORMAT_VQK},   {"x.kvs", KIFU_FORMAT_KVS},
      {"x.CKF", KIFU_FORMAT_CKF},    {"x.vqf", KIFU_FORMAT_VQF},   {".kif", KIFU_FORMAT_KIF},
      {"a.b.csa", KIFU_FORMAT_CSA},  {"game.txt", 0},              {"game.十a", 0},
      {"game.k f", 0},               {"game.kifu", -1},            {"game", -1},
      {"game.ki", -1},               {"game.", -1},                {"dir.kif/game", -1},
      {"", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(KifuFormatFromPath(c.path), c.format) << c.path;
}

TEST(RecordFileOpen, UpperCaseKifOpensAndSetsUpTheGame) {
  ScratchDir folder("files");
  GameState source;
  Load(source, FixtureGames()[0].game);
  int format = 0;
  ASSERT_TRUE(source.SaveFile(folder.Path("game.kif").c_str(), format));
  // Renaming after the save keeps the writer out of it: only the opening has to cope with the
  // upper-case name.
  fs::rename(folder.Path("game.kif"), folder.Path("GAME.KIF"));

  GameState state;
  testutil::RecordingSink sink;
  state.record->SetListSink(&sink);
  Load(state, FixtureGames()[1].game);
  // Moves off the root of a different game, so the checks for root and the even start below can
  // pass only if OpenFile resets both.
  state.current = state.record->GetLineNode(3);
  const std::string path = folder.Path("GAME.KIF");
  format = 0;
  ASSERT_TRUE(state.OpenFile(path.c_str(), format, false));
  EXPECT_EQ(format, KIFU_FORMAT_KIF);
  EXPECT_EQ(state.current, state.record->root);
  EXPECT_TRUE(state.position->Equals(state.record->root->next->position));
  EXPECT_TRUE(state.position->Equals(Start(TEAI_HIRATE)));
  EXPECT_EQ(state.modified, 0);
  EXPECT_TRUE(state.path.Equals(path.c_str()));
  // One row for each ply of the line and one for the starting position.
  EXPECT_EQ(sink.lines.size(), static_cast<size_t>(state.record->GetLineLength() + 1));
  ASSERT_FALSE(sink.calls.empty());
  EXPECT_EQ(sink.calls.back(), "Select(0)");
}

TEST(RecordFileOpen, RefusedNamesAndFilesLeaveTheGameAlone) {
  ScratchDir folder("files");
  GameState source;
  Load(source, FixtureGames()[0].game);
  int format = KIFU_FORMAT_KIF;
  const std::string kif = folder.Path("game.kif");
  ASSERT_TRUE(source.SaveFile(kif.c_str(), format));
  // The same KIF text under names the extension rule refuses or does not
  // know, and a KIF name whose file is missing or holds no record.
  for (const char* name : {"game.kifu", "game", "game.ki", "game.txt"}) {
    fs::copy_file(kif, folder.Path(name));
  }
  WriteBytes(folder.Path("junk.kif"), "no record here\n");
  WriteBytes(folder.Path("junk.csa"), "");

  GameState state;
  Load(state, FixtureGames()[2].game);
  KifuMoveNode* const root = state.record->root;
  // Ply 5 of the 20-move game, away from the root, so a reset of the current node by a refused
  // open would show.
  KifuMoveNode* const current = state.record->GetLineNode(5);
  state.current = current;
  *state.position = current->next->position;
  state.path = "old.kif";
  const KifuPosition position = *state.position;
  for (const char* name : {"game.kifu", "game", "game.ki", "game.txt", "missing.kif", "junk.kif",
                           "junk.csa"}) {
    // OpenFile can write the format back even when it fails, so it is set to 0 again for each
    // name.
    format = 0;
    EXPECT_FALSE(state.OpenFile(folder.Path(name).c_str(), format, false)) << name;
    // Compares pointers, not contents: a refused open must keep the very same nodes, or other
    // holders of node pointers would be left with dead ones.
    EXPECT_EQ(state.record->root, root);
    EXPECT_EQ(state.current, current);
    EXPECT_TRUE(state.position->Equals(position));
    EXPECT_EQ(state.modified, 1);
    EXPECT_TRUE(state.path.Equals("old.kif"));
    EXPECT_EQ(state.record->GetLineLength(), 20);
    EXPECT_TRUE(state.record->names[0].Equals("先手の人"));
  }
}

// The two move lines at the end make up the line length of 2 checked below, and 甲 is the name
// expected for the first player.
const char kVqfText[] =
    "# a VQF record\n"
    "手合割：平手\n"
    "先手：甲\n"
    "後手：乙\n"
    "\n"
    ":*.26B62.*\n"
    ": >     : \n"
    ":&&&&&&&&&\n"
    ":\n"
    ":\n"
    ":\n"
    ":$$$$$$$$$\n"
    ": 8     < \n"
    ":(,04@40,(\n"
    "先手持駒：なし\n"
    "後手持駒：なし\n"
    "\n"
    "▲７六歩\n"
    "△３四歩\n";

TEST(RecordFileOpen, KifFallsBackToVqfButEncodedFilesDoNot) {
  ScratchDir folder("files");
  WriteBytes(folder.Path("vqf.kif"), kVqfText);
  WriteBytes(folder.Path("vqf.vqf"), kVqfText);
  {
    // Writes the same text through the encoding stream. The file is closed before it is opened for
    // reading, and both calls report success as 0.
    KifuEncodedOutput out;
    ASSERT_EQ(out.Open(folder.Path("vqf.ckf").c_str()), 0);
    out.PutString(kVqfText);
    ASSERT_EQ(out.Close(), 0);
  }
  for (const char* name : {"vqf.kif", "vqf.vqf"}) {
    GameState state;
    int format = 0;
    ASSERT_TRUE(state.OpenFile(folder.Path(name).c_str(), format, false)) << name;
    // The format tells which rule chose the file, not which reader took it: vqf.kif is read as VQF
    // yet still reports KIF.
    EXPECT_EQ(format, std::string(name) == "vqf.kif" ? KIFU_FORMAT_KIF : KIFU_FORMAT_VQF);
    EXPECT_TRUE(state.record->names[0].Equals("甲"));
    EXPECT_EQ(state.record->GetLineLength(), 2);
  }
  GameState state;
  int format = 0;
  EXPECT_FALSE(state.OpenFile(folder.Path("vqf.ckf").c_str(), format, false));
  // The format is set from the extension although reading failed, and the new game stays empty.
  EXPECT_EQ(format, KIFU_FORMAT_CKF);
  EXPECT_EQ(state.record->GetLineLength(), 0);
}

TEST(RecordFileOpen, FixedEncodedCodeIgnoresTheExtension) {
  ScratchDir folder("files");
  GameState source;
  Load(source, FixtureGames()[0].game);
  const std::string path = folder.Path("problem.dat");
  int format = KIFU_FORMAT_CKF;
  ASSERT_TRUE(source.SaveFile(path.c_str(), format));
  EXPECT_EQ(ReadBytes(path).find("手数"), std::string::npos);  // encoded, not plain text

  GameState state;
  // A format other than 0 is taken as given. With 0 the same file is refused below, because .dat
  // means nothing to the extension rule.
  format = KIFU_FORMAT_CKF;
  ASSERT_TRUE(state.OpenFile(path.c_str(), format, false));
  EXPECT_EQ(testutil::DumpTree(*state.record), testutil::DumpTree(*source.record));
  format = 0;
  EXPECT_FALSE(state.OpenFile(path.c_str(), format, false));
}

TEST(RecordFileSave, ReadOnlyFormatsCreateNoFile) {
  ScratchDir folder("files");
  GameState state;
  Load(state, FixtureGames()[0].game);
  // An existing file under a read-only format's name shows that a refused save neither empties nor
  // replaces it.
  WriteBytes(folder.Path("old.vqf"), "kept");
  for (const char* name : {"game.vqf", "game.kvs", "old.vqf", "GAME.KVS", "game.txt", "game"}) {
    for (bool position : {false, true}) {
      int format = 0;
      const std::string path = folder.Path(name);
      EXPECT_FALSE(position ? state.SavePositionFile(path.c_str(), format)
                            : state.SaveFile(path.c_str(), format))
          << name;
      EXPECT_EQ(state.modified, 1);
    }
  }
  // A read-only format passed outright is refused too, even when the name ends in .kif.
  int format = KIFU_FORMAT_KVS;
  EXPECT_FALSE(state.SaveFile(folder.Path("x.kif").c_str(), format));
  format = KIFU_FORMAT_VQF;
  EXPECT_FALSE(state.SaveFile(folder.Path("x.kif").c_str(), format));
  EXPECT_EQ(FolderNames(folder), std::vector<std::string>{"old.vqf"});
  EXPECT_EQ(ReadBytes(folder.Path("old.vqf")), "kept");
}

TEST(RecordFileSave, FailedSavesKeepTheOldFileAndTheFlags) {
  ScratchDir folder("files");
  GameState state;
  Load(state, FixtureGames()[0].game);
  state.path = "before.kif";

  // A folder that does not exist, and a folder in the target's place.
  fs::create_directory(folder.Path("taken.kif"));
  // The file inside shows later that the failed save did not clear the folder out of its way.
  WriteBytes(folder.Path("taken.kif") + "/inside", "x");
  for (const std::string& path : {folder.Path("no/such/folder/game.kif"), folder.Path("taken.kif")}) {
    int format = 0;
    EXPECT_FALSE(state.SaveFile(path.c_str(), format)) << path;
    format = 0;
    EXPECT_FALSE(state.SavePositionFile(path.c_str(), format)) << path;
    EXPECT_EQ(state.modified, 1);
    EXPECT_TRUE(state.path.Equals("before.kif"));
  }
  EXPECT_TRUE(fs::is_directory(folder.Path("taken.kif")));
  EXPECT_EQ(ReadBytes(folder.Path("taken.kif") + "/inside"), "x");
  EXPECT_EQ(FolderNames(folder), std::vector<std::string>{"taken.kif"});

  // A full disk: the file size limit stops the writes part way.
  const std::string old_path = folder.Path("old.kif");
  WriteBytes(old_path, "old record");
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ ends the process. When it is ignored, the write that passes the limit fails
  // with an error instead, which is the case the save has to handle.
  auto* saved_handler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Only the soft limit is lowered to 100 bytes. The hard limit stays, so the old value can be put
  // back without extra rights.
  small.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  int format = 0;
  // Results are kept and checked only after the limit and handler are restored, since both hold
  // for the whole process and would also hit the test output.
  const bool saved_record = state.SaveFile(old_path.c_str(), format);
  format = KIFU_FORMAT_CKF;
  const bool saved_encoded = state.SaveFile(old_path.c_str(), format);
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, saved_handler);
  EXPECT_FALSE(saved_record);
  EXPECT_FALSE(saved_encoded);
  EXPECT_EQ(ReadBytes(old_path), "old record");
  EXPECT_EQ(state.modified, 1);
  EXPECT_TRUE(state.path.Equals("before.kif"));
  EXPECT_EQ(FolderNames(folder), (std::vector<std::string>{"old.kif", "taken.kif"}));

  // Without the limit the same save replaces the old file.
  format = 0;
  // Shows that the limit alone made the earlier saves fail, and that success is what clears the
  // flag and takes over the path.
  ASSERT_TRUE(state.SaveFile(old_path.c_str(), format));
  EXPECT_EQ(state.modified, 0);
  EXPECT_TRUE(state.path.Equals(old_path.c_str()));
  EXPECT_NE(ReadBytes(old_path), "old record");
  EXPECT_EQ(FolderNames(folder), (std::vector<std::string>{"old.kif", "taken.kif"}));
}

TEST(RecordFileSave, SavingThroughALinkKeepsTheLink) {
  ScratchDir folder("files");
  GameState state;
  Load(state, FixtureGames()[0].game);
  const std::string real = folder.Path("real.kif");
  const std::string link = folder.Path("link.kif");
  WriteBytes(real, "old record");
  fs::create_symlink(real, link);
  int format = 0;
  ASSERT_TRUE(state.SaveFile(link.c_str(), format));
  // Renaming a finished file onto the link's own name would turn the link into a plain file and
  // leave real.kif with its old text. Both checks together rule that out.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_NE(ReadBytes(real), "old record");
  EXPECT_EQ(FolderNames(folder), (std::vector<std::string>{"link.kif", "real.kif"}));
}

// The replaced file keeps its permissions; a new file gets those of the
// umask, not the temporary file's private ones.
TEST(RecordFileSave, SavesKeepPermissions) {
  ScratchDir folder("files");
  GameState state;
  Load(state, FixtureGames()[0].game);
  for (const fs::perms perms : {fs::perms(0640), fs::perms(0604), fs::perms(0755), fs::perms(0600)}) {
    const std::string path = folder.Path("kept.kif");
    WriteBytes(path, "old record");
    fs::permissions(path, perms);
    // Covers the plain and the encoded writer. The second save replaces the file written by the
    // first, so the permissions must survive twice in a row.
    for (int format : {0, KIFU_FORMAT_CKF}) {
      ASSERT_TRUE(state.SaveFile(path.c_str(), format));
      EXPECT_EQ(fs::status(path).permissions(), perms) << static_cast<int>(perms);
    }
    fs::remove(path);
  }
  // A new file asks for 0666, and 0666 without the bits of 027 is 0640. The mask belongs to the
  // whole process, so it is restored before the assertion can leave the test.
  const mode_t saved_mask = ::umask(027);
  int format = 0;
  const bool saved = state.SaveFile(folder.Path("new.kif").c_str(), format);
  ::umask(saved_mask);
  ASSERT_TRUE(saved);
  EXPECT_EQ(fs::status(folder.Path("new.kif")).permissions(), fs::perms(0640));
}

// Links planted at names a temporary file could be given are left alone,
// and so is the file they point at.
TEST(RecordFileSave, PlantedLinksAreNotFollowed) {
  ScratchDir folder("files");
  GameState state;
  Load(state, FixtureGames()[0].game);
  const std::string victim = folder.Path("victim.txt");
  WriteBytes(victim, "untouched");
  const std::string path = folder.Path("game.kif");
  // Takes the hundred names from game.kif.tmp0 to game.kif.tmp99. A save that simply opened one of
  // them for writing would put the record into victim.txt.
  for (int i = 0; i < 100; ++i) fs::create_symlink(victim, path + ".tmp" + std::to_string(i));
  int format = 0;
  ASSERT_TRUE(state.SaveFile(path.c_str(), format));
  EXPECT_EQ(ReadBytes(victim), "untouched");
  // symlink_status looks at the name itself, so a record path that had become a link would fail
  // here.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
  EXPECT_EQ(FolderNames(folder).size(), 102u);  // the links, the victim and the record
  GameState read;
  format = 0;
  EXPECT_TRUE(read.OpenFile(path.c_str(), format, false));
}

// Every written format through SaveFile and OpenFile, for each fixture game.
TEST(RecordFileRoundTrip, EveryWrittenFormat) {
  ScratchDir folder("files");
  struct Format {
    const char* extension;
    int code;
  };
  const Format formats[] = {{"kif", KIFU_FORMAT_KIF}, {"bkf", KIFU_FORMAT_KIF}, {"ckf", KIFU_FORMAT_CKF},
                            {"ki2", KIFU_FORMAT_KI2}, {"csa", KIFU_FORMAT_CSA}, {"vqk", KIFU_FORMAT_VQK}};
  for (const Fixture& fixture : FixtureGames()) {
    GameState source;
    Load(source, fixture.game);
    if (fixture.game.moves.size() > 6) {
      // The selected line leaves the first line at ply 5.
      ASSERT_TRUE(source.record->SelectVariation(4, 1, false));
    }
    KifuMove source_end;
    // The first line always takes the first child; the selected line follows the variation chosen
    // above. They differ only for the long games, and each format below is compared with the line
    // it keeps.
    const auto first_line = testutil::ReadLine(*source.record, &source_end, true);
    KifuMove selected_end;
    const auto selected_line = testutil::ReadLine(*source.record, &selected_end, false);
    for (const Format& f : formats) {
      SCOPED_TRACE(std::string(fixture.name) + " as ." + f.extension);
      const std::string path = folder.Path(std::string("game.") + f.extension);
      int format = 0;
      // The save for the previous format cleared the flag, so it is set again to see this save
      // clear it.
      source.modified = 1;
      ASSERT_TRUE(source.SaveFile(path.c_str(), format));
      EXPECT_EQ(format, f.code);
      EXPECT_EQ(source.modified, 0);

      GameState back;
      format = 0;
      ASSERT_TRUE(back.OpenFile(path.c_str(), format, false));
      EXPECT_EQ(format, f.code);
      const KifuRecord& r = *back.record;
      EXPECT_TRUE(r.root->next->position.Equals(fixture.game.start));
      EXPECT_TRUE(back.position->Equals(fixture.game.start));
      KifuMove end;
      // What survives depends on the format: KIF and CKF keep the whole tree, KI2 the selected
      // line without times, CSA the first line with times, and VQK just the starting position,
      // with "sente" in place of the first player's name.
      switch (f.code) {
        case KIFU_FORMAT_KIF:
        case KIFU_FORMAT_CKF:
          EXPECT_EQ(testutil::DumpTree(r), testutil::DumpTree(*source.record));
          EXPECT_TRUE(r.names[0].Equals("先手の人"));
          EXPECT_TRUE(r.names[1].Equals("後手の人"));
          EXPECT_TRUE(r.title.Equals("記録の表題"));
          break;
        case KIFU_FORMAT_KI2:
          EXPECT_EQ(testutil::ReadLine(r, &end, false), WithoutSeconds(selected_line));
          EXPECT_EQ(end, selected_end);
          EXPECT_TRUE(r.names[0].Equals("先手の人"));
          break;
        case KIFU_FORMAT_CSA:
          EXPECT_EQ(testutil::ReadLine(r, &end, false), first_line);
          EXPECT_EQ(end, source_end);
          EXPECT_TRUE(r.names[1].Equals("後手の人"));
          break;
        default:
          EXPECT_EQ(r.root->next->child_count, 0);
          EXPECT_TRUE(r.names[0].Equals("sente"));
          break;
      }
    }
    // .bkf and .kif hold the same branching text.
    EXPECT_EQ(ReadBytes(folder.Path("game.kif")), ReadBytes(folder.Path("game.bkf")));
  }
}

TEST(RecordFileSave, PositionFilesHoldTheCurrentPosition) {
  ScratchDir folder("files");
  GameState state;
  Load(state, FixtureGames()[0].game);
  // Stands on ply 7 so that the saved position differs from the start of the game.
  state.current = state.record->GetLineNode(7);
  *state.position = state.current->next->position;
  state.path = "before.kif";
  for (const char* extension : {"kif", "bkf", "ckf", "ki2", "csa", "vqk"}) {
    SCOPED_TRACE(extension);
    const std::string path = folder.Path(std::string("position.") + extension);
    int format = 0;
    ASSERT_TRUE(state.SavePositionFile(path.c_str(), format));
    // Writing a position does not save the game, so the flag stays set and the game keeps its own
    // path.
    EXPECT_EQ(state.modified, 1);
    EXPECT_TRUE(state.path.Equals("before.kif"));
    GameState back;
    format = 0;
    ASSERT_TRUE(back.OpenFile(path.c_str(), format, false));
    // The saved position comes back as the start of a new record that has no moves.
    EXPECT_TRUE(back.record->root->next->position.Equals(*state.position));
    EXPECT_EQ(back.record->root->next->child_count, 0);
  }
}

}  // namespace
