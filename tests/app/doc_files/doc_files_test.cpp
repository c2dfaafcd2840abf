// Saving records through the document, the offers to save before a record
// goes, the record information and the normal game start, with a view that
// answers the dialogs from the test.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/kvs_doc.h"
#include "app/recent_files.h"
#include "platform/charset.h"
#include "game_util.h"
#include "recording_view.h"
#include "tests/records/kvs_fixture.h"
#include "platform/memory_settings_store.h"
#include "records/kifu_record.h"
#include "records/kifu_tree.h"

namespace {

using kvs::platform::IDCANCEL;
using kvs::platform::IDNO;
using kvs::platform::IDYES;
using kvs::platform::Cp932ToUtf8;
using kvs::platform::Utf8ToCp932;

// Given for a name without an extension, for an unknown one and for formats that can be read but
// not written, such as kvs.
constexpr char kNoWriter[] =
    "指定された拡張子で保存することはできません。\n"
    "必ず、kif/csa のどちらかの拡張子を指定してください。";
// Pairs of label and pattern, each closed by a bar. The format used last decides which pair stands
// first, so the tests compare the whole text.
constexpr char kKifFirst[] = "分岐棋譜形式(*.bkf;*.kif)|*.bkf;*.kif|ＣＳＡ形式(*.csa)|*.csa|";
constexpr char kCsaFirst[] = "ＣＳＡ形式(*.csa)|*.csa|分岐棋譜形式(*.bkf;*.kif)|*.bkf;*.kif|";

// Starts at ply 1, since ply 0 is the start position and has no move, and follows the line that is
// selected at present.
std::vector<KifuMove> LineMoves(const GameState& game) {
  std::vector<KifuMove> moves;
  const KifuRecord& record = *game.record;
  for (int ply = 1; ply <= record.GetLineLength(); ++ply) moves.push_back(record.GetLineNode(ply)->move);
  return moves;
}

// A move on the position with its piece filled in.
KifuMove Complete(const KifuPosition& position, int ff, int fr, int tf, int tr) {
  // CompleteMove looks at the position and writes the missing piece into the move. AddMoveAtPly is
  // given moves prepared in this way, while Play takes bare squares.
  KifuMove move(ff, fr, tf, tr, 0, 0, 0, SASHITE_NORMAL);
  EXPECT_TRUE(position.CompleteMove(move));
  return move;
}

std::string Text(const TextString& t) { return t.GetText() != nullptr ? t.GetText() : ""; }

// Each test works in a temporary folder of its own. The recent files are filled through the
// document's path listener, just as lastFormat is written through the pointer handed over, so a
// test can see whether a save or an open reported itself.
class DocFilesTest : public ::testing::Test {
 protected:
  DocFilesTest() : settings(&store), doc(&settings, &boxes) {
    settings.stateFlags = STATE_WORD_VIEWING;
    // A folder that differs from the test's own: a dialog that proposes it took it from the
    // settings, and one that proposes the temporary folder took it from the record's path.
    settings.KifuFolder = "/kifu/";
    doc.SetView(&view);
    doc.SetLastFormat(&lastFormat);
    doc.SetPathNameListener([this](const std::string& path) { recent.Add(path); });
  }

  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp replaces the X's in the string's own buffer. A failed assertion in SetUp also keeps
    // the test body from running without a folder.
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kvs-docfiles-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  // A modified record of four moves with both names.
  void MakeRecord() {
    // There are two flags, the game's and the document's. Both are set here as a change through
    // the document leaves them; a test that wants an unmodified record has to clear both.
    testutil::Play(*doc.m_pGame, {7776, 3334, 2726, 8384});
    doc.m_pGame->record->names[0] = "先手の人";
    doc.m_pGame->record->names[1] = "後手の人";
    doc.m_pGame->modified = 1;
    doc.modified = true;
  }
  std::string At(const std::string& name) const { return folder + "/" + name; }
  bool Exists(const std::string& path) const { return std::filesystem::exists(path); }
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const auto& b : boxes.Boxes()) out.push_back(b.text);
    return out;
  }

  kvs::platform::MemorySettingsStore store;
  AppSettings settings;
  kvs::platform::ScriptedMessageBoxService boxes;
  CKVSDoc doc;
  RecordingView view;
  int lastFormat = 0;
  RecentFileList recent{8};
  std::string folder;
};

// ---------------------------------------------------------------------------
// Saving

TEST_F(DocFilesTest, EachWritableFormatOpensAgainAsSaved) {
  MakeRecord();
  const std::vector<KifuMove> moves = LineMoves(*doc.m_pGame);
  ASSERT_EQ(moves.size(), 4u);
  // The extension is compared without regard to case, so b.KIF counts as KIF. Code 1 stands for
  // bkf and kif together, and 4 for both vqk and ckf.
  const struct {
    const char* name;
    int lastFormat;     // what the save leaves in the application's code
    bool positionOnly;  // the format's reader takes the start position alone
  } cases[] = {{"a.bkf", 1, false}, {"b.KIF", 1, false}, {"c.ki2", 2, false},
               {"d.csa", 3, false}, {"e.vqk", 4, true},  {"f.ckf", 4, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set again on each turn, because the save before cleared it and the check below would
    // otherwise prove nothing.
    doc.modified = true;
    const std::string path = At(c.name);
    ASSERT_TRUE(doc.OnSaveDocument(path));
    EXPECT_FALSE(doc.modified);
    EXPECT_EQ(doc.m_pGame->modified, 0);
    EXPECT_EQ(doc.PathName(), path);
    EXPECT_EQ(doc.Title(), c.name);
    EXPECT_EQ(settings.KifuFolder, folder + "/");
    EXPECT_EQ(lastFormat, c.lastFormat);
    ASSERT_FALSE(recent.Entries().empty());
    EXPECT_EQ(recent.Entries().front(), path);

    // The second document has its own settings and neither a listener nor a format pointer, so
    // reading the file back cannot disturb what the save left behind.
    AppSettings otherSettings(&store);
    otherSettings.stateFlags = STATE_WORD_VIEWING;
    CKVSDoc other(&otherSettings, &boxes);
    ASSERT_TRUE(other.OnOpenDocument(path));
    EXPECT_TRUE(other.m_pGame->record->root->next->position.Equals(doc.m_pGame->record->root->next->position));
    // Reading a vqk file back gives no moves. The start position has been compared above, and the
    // checks on moves and names are skipped.
    if (c.positionOnly) {
      EXPECT_EQ(other.m_pGame->record->GetLineLength(), 0);
      continue;
    }
    EXPECT_EQ(LineMoves(*other.m_pGame), moves);
    EXPECT_EQ(Text(other.m_pGame->record->names[0]), "先手の人");
    EXPECT_EQ(Text(other.m_pGame->record->names[1]), "後手の人");
  }
  EXPECT_TRUE(boxes.Boxes().empty());
}

// The default record folder is made when a dialog first starts in it; a
// folder the user chose that is gone is not made again.
TEST_F(DocFilesTest, TheDefaultRecordFolderIsMadeForTheFirstDialog) {
  // Two levels deep and neither exists yet, so the parent has to be made as well.
  const std::string made = At("install/user/");
  settings.defaultKifuFolder = [made] { return made; };
  settings.KifuFolder = made;
  // An empty answer is a cancelled dialog. The folder is made all the same, since that happens
  // before the dialog is shown.
  view.saveAnswer.reset();
  doc.OnFileSaveAs();
  ASSERT_EQ(view.saveCalls.size(), 1u);
  EXPECT_EQ(view.saveCalls[0].folder, made);
  EXPECT_TRUE(std::filesystem::is_directory(made));
  // defaultKifuFolder still returns the other folder, so this one counts as chosen by the user.
  settings.KifuFolder = At("gone/");
  doc.OnFileOpen();
  EXPECT_FALSE(Exists(At("gone")));
}

TEST_F(DocFilesTest, SaveAsProposesTheRecordsPlaceAndCompletesABareName) {
  MakeRecord();
  // No path yet: the record folder, no name, the KIF filters first.
  view.saveAnswer = At("first");
  // Without a path Save behaves as Save As. The chosen name has no extension and is completed to
  // first.bkf.
  ASSERT_TRUE(doc.OnFileSave());
  ASSERT_EQ(view.saveCalls.size(), 1u);
  EXPECT_EQ(view.saveCalls[0].folder, "/kifu/");
  EXPECT_EQ(view.saveCalls[0].name, "");
  EXPECT_EQ(view.saveCalls[0].filters, kKifFirst);
  EXPECT_EQ(doc.PathName(), At("first.bkf"));
  EXPECT_TRUE(Exists(At("first.bkf")));
  EXPECT_EQ(doc.Title(), "first.bkf");

  // A CSA save puts its filter first next time; the record's own folder and
  // name are proposed.
  view.saveAnswer = At("second.csa");
  ASSERT_TRUE(doc.OnFileSaveAs());
  EXPECT_EQ(lastFormat, 3);
  // The dialog's answer is still second.csa, which exists by now. A name given with its extension
  // is written over without a box; the box count further down confirms it.
  ASSERT_TRUE(doc.OnFileSaveAs());
  ASSERT_EQ(view.saveCalls.size(), 3u);
  // The folder and the name are the two halves of the path saved before, first.bkf in the test's
  // folder, and no longer the settings' folder.
  EXPECT_EQ(view.saveCalls[1].folder, folder);
  EXPECT_EQ(view.saveCalls[1].name, "first.bkf");
  EXPECT_EQ(view.saveCalls[2].filters, kCsaFirst);
  EXPECT_EQ(view.saveCalls[2].name, "second.csa");

  // Save with a path writes there without a dialog.
  doc.m_pGame->record->names[0] = "改名";
  EXPECT_TRUE(doc.OnFileSave());
  EXPECT_EQ(view.saveCalls.size(), 3u);
  {
    // Reads the file afresh; the present document would show the new name whether it had been
    // written or not.
    CKVSDoc other(&settings, &boxes);
    ASSERT_TRUE(other.OnOpenDocument(At("second.csa")));
    EXPECT_EQ(Text(other.m_pGame->record->names[0]), "改名");
  }

  // A bare name that completes to an existing file asks first: No keeps
  // the file and the record's path, Yes writes.
  const auto before = std::filesystem::file_size(At("first.bkf"));
  doc.modified = true;
  doc.m_pGame->modified = 1;
  // The longer name makes the file grow, so its size alone tells whether it was written.
  doc.m_pGame->record->names[0] = "ずっと長い名前の先手";
  view.saveAnswer = At("first");
  // The CSA filter stands first at this point, yet the bare name is still completed with bkf. The
  // completion therefore does not follow the format used last.
  boxes.Answer(IDNO);
  EXPECT_FALSE(doc.OnFileSaveAs());
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, "first.bkf は既に存在します。\n上書きしますか？");
  EXPECT_EQ(std::filesystem::file_size(At("first.bkf")), before);
  EXPECT_EQ(doc.PathName(), At("second.csa"));
  EXPECT_TRUE(doc.modified);
  boxes.Answer(IDYES);
  EXPECT_TRUE(doc.OnFileSaveAs());
  EXPECT_GT(std::filesystem::file_size(At("first.bkf")), before);
  EXPECT_EQ(doc.PathName(), At("first.bkf"));
  EXPECT_EQ(recent.Entries().front(), At("first.bkf"));
}

TEST_F(DocFilesTest, AFailedSaveKeepsTheRecordModifiedWithItsPath) {
  MakeRecord();
  ASSERT_TRUE(doc.OnSaveDocument(At("kept.kif")));
  // Put back to 0 after the good save, so that a failed one that touched the format would show.
  lastFormat = 0;
  const std::string unwritable = At("no-such-folder/x.kif");
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {At("x.txt"), kNoWriter},
      {At("x.kvs"), kNoWriter},  // read only
      {At("x.vqf"), kNoWriter},  // read only
      {At("x"), kNoWriter},
      {unwritable, "棋譜を保存できませんでした。\n" + unwritable},
  };
  // A failed save must leave no trace: both modified flags, both copies of the path, the title,
  // the folder, the recent files and the format are compared with their values before, and no file
  // may be left under the refused name.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    doc.modified = true;
    doc.m_pGame->modified = 1;
    const std::size_t boxCount = boxes.Boxes().size();
    const std::size_t recentCount = recent.Entries().size();
    EXPECT_FALSE(doc.OnSaveDocument(c.path));
    ASSERT_EQ(boxes.Boxes().size(), boxCount + 1);
    EXPECT_EQ(boxes.Boxes().back().text, c.message);
    EXPECT_EQ(boxes.Boxes().back().style, kvs::platform::MB_OK | kvs::platform::MB_ICONEXCLAMATION);
    EXPECT_TRUE(doc.modified);
    EXPECT_EQ(doc.m_pGame->modified, 1);
    EXPECT_EQ(doc.PathName(), At("kept.kif"));
    EXPECT_EQ(Text(doc.m_pGame->path), At("kept.kif"));
    EXPECT_EQ(doc.Title(), "kept.kif");
    EXPECT_EQ(settings.KifuFolder, folder + "/");
    EXPECT_EQ(recent.Entries().size(), recentCount);
    EXPECT_EQ(lastFormat, 0);
    EXPECT_FALSE(Exists(c.path));
  }
  // The dialog cancelled: nothing at all.
  view.saveAnswer.reset();
  // Cancelling is not a failure, so it adds no message to the count.
  const std::size_t boxCount = boxes.Boxes().size();
  EXPECT_FALSE(doc.OnFileSaveAs());
  EXPECT_EQ(boxes.Boxes().size(), boxCount);
  EXPECT_TRUE(doc.modified);
  EXPECT_EQ(doc.PathName(), At("kept.kif"));
}

// ---------------------------------------------------------------------------
// Before a record goes

TEST_F(DocFilesTest, ConfirmDiscardOffersToSaveAnyModifiedRecord) {
  // Modified at ply 0: the header only.
  doc.m_pGame->record->title = "題";
  doc.m_pGame->modified = 1;
  doc.modified = true;
  // The answers are indexes: 0 saves and 1 does not. The view counts the questions in discardAsks.
  view.discardAnswer = 1;  // 保存しない
  // True tells the caller that it may go on, here because the user gave up the changes. The
  // modified flag is cleared along with the name.
  EXPECT_TRUE(doc.ConfirmDiscardKifu());
  EXPECT_EQ(view.discardAsks, 1);
  EXPECT_TRUE(view.saveCalls.empty());
  EXPECT_FALSE(doc.modified);
  EXPECT_EQ(doc.Title(), "無題");

  // Not modified: no question, the name is forgotten all the same.
  MakeRecord();
  ASSERT_TRUE(doc.OnSaveDocument(At("g.kif")));
  EXPECT_TRUE(doc.ConfirmDiscardKifu());
  EXPECT_EQ(view.discardAsks, 1);
  // With the path gone from the document and from the game, the next save opens the dialog and
  // does not write over the old file.
  EXPECT_EQ(doc.PathName(), "");
  EXPECT_EQ(Text(doc.m_pGame->path), "");

  // 保存 with a path: saved there, without a dialog; the moves stay for
  // the caller.
  ASSERT_TRUE(doc.OnSaveDocument(At("g.kif")));
  doc.m_pGame->record->names[1] = "新しい名前";
  doc.m_pGame->modified = 1;
  doc.modified = true;
  // From here on the answer is to save. The record has a path again, so the file is written
  // without the save dialog.
  view.discardAnswer = 0;
  EXPECT_TRUE(doc.ConfirmDiscardKifu());
  EXPECT_EQ(view.discardAsks, 2);
  EXPECT_TRUE(view.saveCalls.empty());
  EXPECT_EQ(doc.Title(), "無題");
  // ConfirmDiscardKifu gives up the name and the flag but not the moves; replacing those is left
  // to the code that called it.
  EXPECT_EQ(doc.m_pGame->record->GetLineLength(), 4);
  CKVSDoc other(&settings, &boxes);
  ASSERT_TRUE(other.OnOpenDocument(At("g.kif")));
  EXPECT_EQ(Text(other.m_pGame->record->names[1]), "新しい名前");
}

// A save asked for that does not happen stops the caller: no game starts
// and the record stays as it was, modified, with its path.
TEST_F(DocFilesTest, AnUnsavedRecordStopsTheGameStart) {
  MakeRecord();
  ASSERT_TRUE(doc.OnSaveDocument(At("h.kif")));
  view.discardAnswer = 0;
  // The first three cases have no path and go through the dialog, which is cancelled or answers
  // with a name that cannot be saved. The last has a path of its own, so the save goes straight to
  // a folder that does not exist.
  const struct {
    const char* what;
    std::optional<std::string> chosen;  // the save dialog's answer (no path)
    std::string path;                   // the record's path
  } cases[] = {{"dialog cancelled", std::nullopt, ""},
               {"unknown extension", At("h.txt"), ""},
               {"unwritable", At("none/h.kif"), ""},
               {"unwritable own path", std::nullopt, At("none/h.kif")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Written to the game directly, since that path decides whether the save needs the dialog. It
    // must still be the same after the refusal.
    doc.m_pGame->path = c.path.c_str();
    doc.m_pGame->modified = 1;
    doc.modified = true;
    view.saveAnswer = c.chosen;
    EXPECT_FALSE(doc.ConfirmDiscardKifu());
    EXPECT_TRUE(doc.modified);
    EXPECT_EQ(Text(doc.m_pGame->path), c.path);

    view.dialogValues = NormalGameSettings{};
    doc.OnNormalGame();
    EXPECT_TRUE(view.starts.empty());
    EXPECT_EQ(settings.stateFlags, STATE_WORD_VIEWING);
    EXPECT_EQ(doc.m_pGame->record->GetLineLength(), 4);
    EXPECT_EQ(Text(doc.m_pGame->record->names[0]), "先手の人");
    EXPECT_TRUE(doc.modified);
  }
}

TEST_F(DocFilesTest, BoardChangeOffersToSaveAModifiedRecord) {
  // A modified record is offered a save and answered with Yes, No or Cancel. An unmodified one
  // gets the plain warning with OK or Cancel.
  const std::string askSave = "盤面を変更すると棋譜が消去されます。\n消去する前に保存しますか。";
  const std::string askOk = "盤面を変更すると棋譜が消去されます。\nよろしいですか。";
  struct Case {
    const char* what;
    bool modified;
    int answer;
    std::optional<std::string> chosen;
    std::string question;
    bool cleared;
    bool saved;
  };
  const Case cases[] = {
      {"cancel", true, IDCANCEL, std::nullopt, askSave, false, false},
      {"yes, dialog cancelled", true, IDYES, std::nullopt, askSave, false, false},
      {"yes, unknown extension", true, IDYES, At("b.txt"), askSave, false, false},
      {"yes, saved", true, IDYES, At("b.kif"), askSave, true, true},
      {"no", true, IDNO, At("b.kif"), askSave, true, false},
      {"unmodified, ok", false, kvs::platform::IDOK, std::nullopt, askOk, true, false},
      {"unmodified, cancel", false, IDCANCEL, std::nullopt, askOk, false, false},
  };
  // A new document and view for each case, because a case that clears the record leaves nothing
  // for the next. The settings and the boxes are shared, which is why the boxes are counted from
  // where this case began.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CKVSDoc d(&settings, &boxes);
    RecordingView v;
    d.SetView(&v);
    testutil::Play(*d.m_pGame, {7776, 3334});
    d.m_pGame->record->names[0] = "先手";
    d.m_pGame->modified = c.modified ? 1 : 0;
    d.modified = c.modified;
    settings.stateFlags = STATE_WORD_BOARDEDIT;
    // Removed beforehand, so that the file's presence afterwards comes from this case alone.
    std::filesystem::remove(At("b.kif"));
    v.saveAnswer = c.chosen;
    const KifuPosition shown = *d.m_pGame->position;
    boxes.Answer(c.answer);
    const std::size_t count = boxes.Boxes().size();
    EXPECT_EQ(d.ConfirmBoardChange(), c.cleared);
    // More than one box may come: the unknown extension adds the failed save's message. The
    // question is the first of the new ones, at index count.
    ASSERT_GT(boxes.Boxes().size(), count);
    EXPECT_EQ(boxes.Boxes()[count].text, c.question);
    EXPECT_EQ(d.m_pGame->record->GetLineLength(), c.cleared ? 0 : 2);
    // The board keeps its pieces in every case. Where the record is cleared, that same position
    // becomes the start of the empty record.
    EXPECT_TRUE(d.m_pGame->position->Equals(shown));
    EXPECT_EQ(Exists(At("b.kif")), c.saved);
    if (c.cleared) {
      EXPECT_TRUE(d.m_pGame->record->root->next->position.Equals(shown));
      EXPECT_EQ(Text(d.m_pGame->record->names[0]), "");
      EXPECT_EQ(d.Title(), "無題");
    } else {
      EXPECT_EQ(d.m_pGame->modified, c.modified ? 1 : 0);
    }
    if (c.saved) {
      CKVSDoc other(&settings, &boxes);
      // The reading back is done in the viewing mode; the next case sets board edit again for
      // itself.
      settings.stateFlags = STATE_WORD_VIEWING;
      ASSERT_TRUE(other.OnOpenDocument(At("b.kif")));
      // The document's own record is empty by now, so two moves in the file show that the save
      // came before the clearing.
      EXPECT_EQ(other.m_pGame->record->GetLineLength(), 2);
    }
  }
}

// ---------------------------------------------------------------------------
// Opening

constexpr char kAskSaveBeforeOpen[] = "棋譜を読み込むと現在の棋譜は消去されます。\n消去する前に保存しますか。";
// Shown when a file cannot be read as a record, whatever its extension promises.
constexpr char kUnreadable[] =
    "指定されたファイルの形式には対応していません。\n"
    "ファイルが壊れているか、拡張子が間違っている可能性があります。";
// Added behind the save filters for the open dialog: kvs can be read but not written, and the last
// entry shows all files. The second bar at the end closes the list.
constexpr char kOpenTail[] = "翠嶺将棋(Ver1)形式(*.kvs)|*.kvs|全ての棋譜形式(*.*)|*.*||";

// A record of two moves in CSA form.
void WriteCsa(const std::string& path) {
  std::ofstream out(path);
  out << "V2.2\nN+a\nN-b\nPI\n+\n+7776FU\n-3334FU\n";
}

// The three ways a record replaces the present one: by its path (command
// line, recent files, drops), through the open dialog, and as a classic
// problem from the collection.
enum class OpenPath { kDirect, kDialog, kClassic };

// Brings the three ways to one answer, whether the record was replaced. The dialogs' answers are
// put into the view before the command, since the command asks for them while it runs.
bool OpenBy(OpenPath how, CKVSDoc& d, RecordingView& v, const std::string& path) {
  switch (how) {
    case OpenPath::kDirect: return d.OnOpenDocument(path);
    case OpenPath::kDialog:
      v.openAnswer = path;
      return d.OnFileOpen();
    case OpenPath::kClassic: {
      // The false keeps the solution. With it cleared the record would have no moves, and the test
      // on the length would fail.
      v.selectAnswer = KifuSelectRequest{"", "", false, path};
      const std::string before = d.Title();
      d.OnOpenMeisakuTsume();
      // The command is not asked for a result, so success is read from the record: the callers'
      // file has two moves and their present record four.
      return d.m_pGame->record->GetLineLength() == 2;
    }
  }
  return false;
}

// Three ways times five answers, fifteen runs, each with its own settings, boxes, document and
// view. What a run may leave behind for the next are the files, which are removed or made again.
TEST_F(DocFilesTest, EveryWayOfOpeningAsksBeforeAModifiedRecordGoes) {
  WriteCsa(At("other.csa"));
  std::filesystem::create_directory(At("gone"));
  enum class Save { kNone, kOk, kFails, kDialogCancelled };
  const struct {
    const char* what;
    int answer;
    Save save;
    bool opened;
  } answers[] = {{"cancel", IDCANCEL, Save::kOk, false},
                 {"no", IDNO, Save::kOk, true},
                 {"yes, saved", IDYES, Save::kOk, true},
                 {"yes, the save fails", IDYES, Save::kFails, false},
                 {"yes, the save dialog cancelled", IDYES, Save::kDialogCancelled, false}};
  for (OpenPath how : {OpenPath::kDirect, OpenPath::kDialog, OpenPath::kClassic}) {
    for (const auto& a : answers) {
      SCOPED_TRACE(std::string(a.what) + " by way " + std::to_string(static_cast<int>(how)));
      AppSettings s(&store);
      s.stateFlags = STATE_WORD_KIFUEDIT;
      kvs::platform::ScriptedMessageBoxService b;
      CKVSDoc d(&s, &b);
      RecordingView v;
      d.SetView(&v);
      testutil::Play(*d.m_pGame, {7776, 3334, 2726, 8384});
      // Stays empty for the cancelled save dialog: without a path the save has to ask, and the
      // view has no answer set.
      std::string own;
      if (a.save == Save::kOk) own = At("mine.kif");
      if (a.save == Save::kFails) own = At("gone/mine.kif");
      if (!own.empty()) {
        ASSERT_TRUE(d.OnSaveDocument(own));
      }
      // The first save was needed to give the record its path. The file goes again, so if it is
      // there later, the answer Yes wrote it.
      std::filesystem::remove(At("mine.kif"));
      d.m_pGame->record->names[0] = "変更";
      d.m_pGame->modified = 1;
      d.modified = true;
      // The folder is taken away only now, after the record got its path in it, so that saving to
      // that path fails.
      if (a.save == Save::kFails) std::filesystem::remove_all(At("gone"));
      const std::string title = d.Title();

      b.Answer(a.answer);
      EXPECT_EQ(OpenBy(how, d, v, At("other.csa")), a.opened);
      ASSERT_FALSE(b.Boxes().empty());
      // Index 0, because the failed save adds a second box behind the question.
      EXPECT_EQ(b.Boxes()[0].text, kAskSaveBeforeOpen);
      EXPECT_EQ(s.stateFlags, STATE_WORD_KIFUEDIT) << "the mode stays";
      if (a.opened) {
        EXPECT_EQ(d.m_pGame->record->GetLineLength(), 2);
        EXPECT_FALSE(d.modified);
      } else {
        EXPECT_EQ(d.m_pGame->record->GetLineLength(), 4);
        EXPECT_EQ(Text(d.m_pGame->record->names[0]), "変更");
        EXPECT_TRUE(d.modified);
        // A refused open must not cost the record its path, or the next save would ask for a name.
        EXPECT_EQ(Text(d.m_pGame->path), own);
        EXPECT_EQ(d.Title(), title);
      }
      if (a.answer == IDYES && a.save == Save::kOk) {
        CKVSDoc saved(&settings, &boxes);
        ASSERT_TRUE(saved.OnOpenDocument(At("mine.kif")));
        EXPECT_EQ(Text(saved.m_pGame->record->names[0]), "変更");
        EXPECT_EQ(saved.m_pGame->record->GetLineLength(), 4);
      }
      if (a.save == Save::kFails) {
        EXPECT_EQ(b.Boxes().size(), 2u) << "the failed save says so";
      }
      // Needed again by the runs whose save is to fail. Where the folder is still there, the call
      // changes nothing.
      std::filesystem::create_directory(At("gone"));
    }
  }
  // An unmodified record goes without a question; a damaged file is refused
  // before anything is asked, and the record stays.
  {
    std::ofstream(At("broken.kif")) << "\x01\x02 not a record";
  }
  MakeRecord();
  // The record is modified, yet the single box is the complaint about the file. The file is
  // therefore read before the question, and nobody is asked to give up a record for one that
  // cannot be opened.
  EXPECT_FALSE(doc.OnOpenDocument(At("broken.kif")));
  EXPECT_EQ(Texts(), std::vector<std::string>{kUnreadable});
  EXPECT_EQ(doc.m_pGame->record->GetLineLength(), 4);
  doc.modified = false;
  doc.m_pGame->modified = 0;
  EXPECT_TRUE(doc.OnOpenDocument(At("other.csa")));
  // Still the one box from the damaged file, so the unmodified record went without a question.
  EXPECT_EQ(boxes.Boxes().size(), 1u);
}

// A record opened after a timed game brings free clocks for both sides; a
// file that cannot be read leaves the clocks as they were.
TEST_F(DocFilesTest, ARecordOpensWithFreeClocks) {
  {
    // Written by a game of its own, outside the document, so the document's clocks and flags are
    // untouched until the file is opened.
    GameState other;
    testutil::Play(other, {7776, 3334});
    int format = 0;
    ASSERT_TRUE(other.SaveFile(At("free.kif").c_str(), format));
  }
  std::ofstream(At("broken.kif")) << "\x01\x02";
  // The two sides differ, so the checks after the failed open show that each kept its own values.
  settings.clocks[0].Init(600, 30, 0);
  settings.clocks[1].Init(0, 30, 2);
  EXPECT_FALSE(doc.OnOpenDocument(At("broken.kif")));
  EXPECT_EQ(settings.clocks[0].main_time, 600);
  EXPECT_EQ(settings.clocks[1].count, 2);
  ASSERT_TRUE(doc.OnOpenDocument(At("free.kif")));
  for (const ClockState& clock : settings.clocks) {
    // Free time is marked by a main_time of -1. A main_time of 0 is something else: the second
    // clock began with 0 and a byo-yomi of 30.
    EXPECT_EQ(clock.main_time, -1);
    EXPECT_EQ(clock.phase, CLOCK_PHASE_FREE);
    EXPECT_EQ(clock.time, 0);
  }
}

// Closing the program offers to save a modified record with Yes, No and
// Cancel; the program stays (false) when cancelled or when the save asked
// for did not happen.
TEST_F(DocFilesTest, ClosingOffersToSaveAModifiedRecord) {
  constexpr char kAskSaveBeforeExit[] = "終了すると現在の棋譜は消去されます。\n消去する前に保存しますか。";
  std::filesystem::create_directory(At("gone"));
  enum class Save { kOwnPath, kFails, kDialogCancelled };
  const struct {
    const char* what;
    int answer;
    Save save;
    bool closes;
  } answers[] = {{"cancel", IDCANCEL, Save::kOwnPath, false},
                 {"no", IDNO, Save::kOwnPath, true},
                 {"yes, saved", IDYES, Save::kOwnPath, true},
                 {"yes, the save fails", IDYES, Save::kFails, false},
                 {"yes, the save dialog cancelled", IDYES, Save::kDialogCancelled, false}};
  for (const auto& a : answers) {
    SCOPED_TRACE(a.what);
    kvs::platform::ScriptedMessageBoxService b;
    CKVSDoc d(&settings, &b);
    RecordingView v;
    d.SetView(&v);
    testutil::Play(*d.m_pGame, {7776, 3334});
    // The case decides the path: a file that can be written, one in a folder about to vanish, or
    // none, which sends the save to the dialog.
    const std::string own = a.save == Save::kOwnPath ? At("mine.kif") : a.save == Save::kFails ? At("gone/mine.kif") : "";
    if (!own.empty()) {
      ASSERT_TRUE(d.OnSaveDocument(own));
    }
    if (a.save == Save::kFails) std::filesystem::remove_all(At("gone"));
    // A move time changed in record edit: the record alone counts as
    // modified.
    ASSERT_TRUE(d.m_pGame->record->SetMoveSeconds(d.m_pGame->record->GetLineNode(1), 75));
    // The document's own flag is left alone, so SaveModified has to look at the game's flag as
    // well, or the changed time would be lost without a question.
    d.m_pGame->modified = 1;

    b.Answer(a.answer);
    EXPECT_EQ(d.SaveModified(), a.closes);
    ASSERT_FALSE(b.Boxes().empty());
    EXPECT_EQ(b.Boxes()[0].text, kAskSaveBeforeExit);
    // The low four bits of a message box style are the set of buttons; the icon and the other bits
    // are masked out.
    EXPECT_EQ(b.Boxes()[0].style & 0xF, kvs::platform::MB_YESNOCANCEL);
    EXPECT_EQ(d.m_pGame->record->GetLineLength(), 2) << "the record stays for the caller";
    // The save dialog appears just in the case without a path; the cancelled and refused ones and
    // those saving to a path do not reach it.
    EXPECT_EQ(v.saveCalls.size(), a.save == Save::kDialogCancelled ? 1u : 0u);
    if (a.answer == IDYES && a.save == Save::kOwnPath) {
      CKVSDoc saved(&settings, &boxes);
      ASSERT_TRUE(saved.OnOpenDocument(own));
      // The changed time is read from the file, so the save took in the very change that had
      // marked the record.
      EXPECT_EQ(saved.m_pGame->record->GetLineNode(1)->seconds, 75);
    }
    std::filesystem::remove(At("mine.kif"));
    std::filesystem::create_directory(At("gone"));
  }
  // Nothing changed: no question.
  EXPECT_TRUE(doc.SaveModified());
  // The runs above used a box service of their own, so the fixture's is empty unless this last
  // call asked something.
  EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(DocFilesTest, TheDialogsListTheLastFormatFirstAndStartInTheRecordFolder) {
  WriteCsa(At("a.csa"));
  // Copied into the test's folder, so that KifuFolder moves there and the fixtures themselves are
  // not opened in place.
  std::filesystem::copy_file(KVS_RECORD_FIXTURES "/kyo_ochi.vqf", At("b.vqf"));
  std::filesystem::copy_file(KVS_RECORD_FIXTURES "/even_game.kif", At("c.kif"));
  view.openAnswer = At("a.csa");
  ASSERT_TRUE(doc.OnFileOpen());
  ASSERT_EQ(view.openCalls.size(), 1u);
  EXPECT_EQ(view.openCalls[0].folder, "/kifu/");
  // lastFormat is still 0 here, which gives the same order as a KIF record.
  EXPECT_EQ(view.openCalls[0].filters, std::string(kKifFirst) + kOpenTail);
  EXPECT_EQ(settings.KifuFolder, folder + "/");
  EXPECT_EQ(lastFormat, 3);

  // VQF and KVS records leave the order as it was; a KIF record puts its
  // filter back in front.
  {
    testutil::KvsFile kvs;
    kvs.stored.SetInitial(0);
    std::ofstream(At("d.kvs"), std::ios::binary) << kvs.Bytes();
  }
  view.openAnswer = At("b.vqf");
  ASSERT_TRUE(doc.OnFileOpen());
  EXPECT_EQ(view.openCalls[1].folder, folder + "/");
  // The order comes from a.csa, opened just before. Opening the VQF file then leaves the code at
  // 3.
  EXPECT_EQ(view.openCalls[1].filters, std::string(kCsaFirst) + kOpenTail);
  EXPECT_EQ(lastFormat, 3);
  EXPECT_TRUE(doc.OnOpenDocument(At("d.kvs")));
  EXPECT_EQ(lastFormat, 3);
  view.saveAnswer = std::nullopt;
  EXPECT_FALSE(doc.OnSavePosition());
  ASSERT_EQ(view.saveCalls.size(), 1u);
  // Saving a position uses the same order as saving a record, but without the entries that can
  // only be opened.
  EXPECT_EQ(view.saveCalls[0].filters, kCsaFirst);
  view.openAnswer = At("c.kif");
  ASSERT_TRUE(doc.OnFileOpen());
  view.openAnswer = std::nullopt;
  EXPECT_FALSE(doc.OnFileOpen());
  // The cancelled fourth call was still shown with its filters, and c.kif before it had put KIF
  // back in front.
  EXPECT_EQ(view.openCalls[3].filters, std::string(kKifFirst) + kOpenTail);
  EXPECT_EQ(doc.PathName(), At("c.kif")) << "a cancelled dialog keeps the record";

  // Refused outside viewing and editing before the dialog opens.
  settings.stateFlags = STATE_WORD_GAME;
  EXPECT_FALSE(doc.OnFileOpen());
  // The count stays at four: the mode is checked before the dialog, not after the user has picked
  // a file.
  EXPECT_EQ(view.openCalls.size(), 4u);
  EXPECT_EQ(boxes.Boxes().back().text, "棋譜を読み込めるのは、棋譜鑑賞/編集状態時のみです");
}

TEST_F(DocFilesTest, PositionsSaveAndOpenUnderAwkwardNames) {
  // ソ, 表 and 十 end in the byte of '\' in CP932; é has no CP932 form.
  // File-system names are UTF-8; the literals here are CP932.
  const std::string e = "\xC3\xA9";
  const struct {
    std::string subfolder;
    std::string name;
    bool folderKept;  // KifuFolder can hold the folder
  } cases[] = {{Cp932ToUtf8("ソ 表十"), Cp932ToUtf8("局面 ソ.kif"), true},
               {Cp932ToUtf8("ソ 表十"), Cp932ToUtf8("表.csa"), true},
               {"caf" + e + Cp932ToUtf8(" ソ"), e + Cp932ToUtf8(" 十.kif"), false}};
  // The cursor stands one move before the end, so the saved position must be the one shown at ply
  // 2 and not the last of the line.
  testutil::Play(*doc.m_pGame, {7776, 3334, 2726});
  doc.GoToMove(2, false);
  const KifuPosition shown = *doc.m_pGame->position;
  ASSERT_TRUE(doc.OnSaveDocument(At("record.kif")));
  doc.m_pGame->modified = 1;
  doc.modified = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.subfolder + "/" + c.name);
    const std::string place = At(c.subfolder);
    std::filesystem::create_directories(place);
    const std::string path = place + "/" + c.name;
    // Reset on each turn, so that the check below shows whether this save stored its folder. A
    // folder that CP932 cannot express is not stored and the old value stays.
    settings.KifuFolder = "/kifu/";
    view.saveAnswer = path;
    ASSERT_TRUE(doc.OnSavePosition());
    // The proposal comes from record.kif, although the settings name another folder at this
    // moment.
    EXPECT_EQ(view.saveCalls.back().folder, folder + "/") << "the record's folder";
    EXPECT_EQ(view.saveCalls.back().name, "") << "no name proposed";
    EXPECT_EQ(doc.PathName(), At("record.kif"));
    EXPECT_EQ(doc.Title(), "record.kif");
    // Saving a position is not saving the record: the path, the title and the unsaved changes stay
    // with record.kif.
    EXPECT_TRUE(doc.modified);
    EXPECT_EQ(Cp932ToUtf8(settings.KifuFolder), c.folderKept ? place + "/" : "/kifu/");

    CKVSDoc other(&settings, &boxes);
    ASSERT_TRUE(other.OnOpenDocument(path));
    // The file holds the position as its start, so it opens with no moves and the shown position
    // on the board.
    EXPECT_EQ(other.m_pGame->record->GetLineLength(), 0);
    EXPECT_TRUE(other.m_pGame->position->Equals(shown));
    // DisplayTitle gives the name in UTF-8 and so works for é too. Title is in CP932 and is
    // compared just where the name can be written in it.
    EXPECT_EQ(other.DisplayTitle(), c.name);
    if (c.folderKept) {
      EXPECT_EQ(Cp932ToUtf8(other.Title()), c.name);
    }
    EXPECT_EQ(other.PathName(), path);
    EXPECT_EQ(Cp932ToUtf8(settings.KifuFolder), c.folderKept ? place + "/" : "/kifu/");
  }
  EXPECT_TRUE(boxes.Boxes().empty());
  // A name the record model has no writer for is refused with the saves'
  // message.
  view.saveAnswer = At("x.kvs");
  EXPECT_FALSE(doc.OnSavePosition());
  EXPECT_EQ(Texts(), std::vector<std::string>{kNoWriter});
  EXPECT_FALSE(Exists(At("x.kvs")));
}

TEST_F(DocFilesTest, AClassicProblemOpensWithOrWithoutItsSolution) {
  // A problem with its introduction at the start and a timed solution.
  {
    // The solution gets 30 seconds a move, so that the zeros checked after opening come from the
    // command and not from an untimed file.
    GameState problem;
    problem.record->SetComment(0, "三手詰の問題です。");
    testutil::Play(problem, {7776, 3334, 8822});
    problem.record->SetAllMoveSeconds(30);
    int format = 0;
    ASSERT_TRUE(problem.SaveFile(At("mondai.kif").c_str(), format));
  }
  std::ofstream(At("broken.kif")) << "\x01\x02";
  // The settings keep the file name in CP932 while the dialog works with UTF-8, hence the
  // conversions in both directions in this test.
  settings.kifuView.filename_tsume = Utf8ToCp932(At("last.kif"));
  settings.stateFlags = STATE_WORD_VIEWING | STATE_INTERRUPTED;

  // Unreadable: nothing happens and nothing is said, but the choice is kept.
  MakeRecord();
  // The fields are the check box caption, the index file, whether the solution is cleared, and the
  // path. The document fills in the first two for the dialog and takes the last two from the
  // answer.
  view.selectAnswer = KifuSelectRequest{"", "", true, At("broken.kif")};
  doc.OnOpenMeisakuTsume();
  ASSERT_EQ(view.selectShown.size(), 1u);
  EXPECT_EQ(view.selectShown[0].checkCaption, "詰将棋の解答手順を消去する(&C)");
  EXPECT_EQ(view.selectShown[0].indexName, "edotsume.dir");
  EXPECT_TRUE(view.selectShown[0].checked);
  EXPECT_EQ(view.selectShown[0].path, At("last.kif"));
  // Not even the question about the modified record has come, since the file turned out unreadable
  // first.
  EXPECT_TRUE(boxes.Boxes().empty());
  EXPECT_EQ(doc.m_pGame->record->GetLineLength(), 4);
  // The choice is stored before the file is read, so the dialog next starts from the broken file.
  EXPECT_EQ(Cp932ToUtf8(settings.kifuView.filename_tsume), At("broken.kif"));
  doc.modified = false;
  doc.m_pGame->modified = 0;

  // Cleared: no moves, the introduction kept, not modified, untitled; the
  // interrupted game can no longer be resumed.
  view.selectAnswer = KifuSelectRequest{"", "", true, At("mondai.kif")};
  view.hints.clear();
  doc.OnOpenMeisakuTsume();
  EXPECT_EQ(doc.m_pGame->record->GetLineLength(), 0);
  EXPECT_EQ(Text(doc.m_pGame->record->root->comment), "三手詰の問題です。");
  EXPECT_EQ(doc.Title(), "無題");
  EXPECT_FALSE(doc.modified);
  // STATE_INTERRUPTED was set above and is gone: the record that the interrupted game would go on
  // from has been replaced.
  EXPECT_EQ(settings.stateFlags, STATE_WORD_VIEWING);
  EXPECT_EQ(view.commentPaneShown, 1);
  EXPECT_EQ(view.boardShownNormalWay, 1);
  EXPECT_EQ(view.hints.back(), UPDATE_ALL);

  // Kept: the solution without its times, the cursor at the start.
  view.selectAnswer = KifuSelectRequest{"", "", false, At("mondai.kif")};
  doc.OnOpenMeisakuTsume();
  EXPECT_EQ(settings.kifuView.clearkifu_tsume, 0);
  EXPECT_EQ(doc.m_pGame->record->GetLineLength(), 3);
  // The cursor stands at the problem and not at the end of its solution.
  EXPECT_EQ(doc.m_pGame->current->next->ply, 0);
  for (int ply = 1; ply <= 3; ++ply) EXPECT_EQ(doc.m_pGame->record->GetLineNode(ply)->seconds, 0);
  EXPECT_TRUE(boxes.Boxes().empty());

  // Refused in a game with its message, before the choice.
  settings.stateFlags = STATE_WORD_GAME;
  doc.OnOpenMeisakuTsume();
  // Three runs were counted above, so the refusal came before the dialog.
  EXPECT_EQ(view.selectShown.size(), 3u);
  EXPECT_EQ(Texts(), std::vector<std::string>{"棋譜を読み込めるのは、棋譜鑑賞/編集状態時のみです"});
}

// ---------------------------------------------------------------------------
// Record information

TEST_F(DocFilesTest, RecordInformationReplacesTheTextsThatDiffer) {
  KifuRecord& r = *doc.m_pGame->record;
  r.date = "2024/01/02";
  r.title = "題";
  r.event = "棋戦";
  r.names[0] = "甲";
  r.names[1] = "乙";
  // In the order date, title, event, first and second player, the same as in the view's answer.
  const KifuHeaderTexts stored{"2024/01/02", "題", "棋戦", "甲", "乙"};

  // Only in board and record edit.
  for (uint32_t word : {STATE_WORD_VIEWING, STATE_WORD_GAME, uint32_t{0x40000003}}) {
    settings.stateFlags = word;
    doc.OnEditHeader();
  }
  EXPECT_TRUE(view.infoShown.empty());

  // OK with all five unchanged: not modified.
  settings.stateFlags = STATE_WORD_KIFUEDIT;
  view.infoOk = true;
  view.infoAnswer = stored;
  doc.OnEditHeader();
  ASSERT_EQ(view.infoShown.size(), 1u);
  EXPECT_EQ(view.infoShown[0], stored);
  EXPECT_FALSE(doc.modified);
  // The texts are compared one by one with the stored ones, so OK by itself is not a change. The
  // view is still told to refresh the names.
  EXPECT_EQ(doc.m_pGame->modified, 0);
  EXPECT_EQ(view.hints.back(), UPDATE_NAMES);

  // Cancel: the dialog's texts are not taken.
  view.infoOk = false;
  settings.stateFlags = STATE_WORD_BOARDEDIT;
  EXPECT_FALSE(doc.EditKifuHeader());
  EXPECT_EQ(Text(r.title), "題");

  // A changed name and an emptied event.
  view.infoOk = true;
  view.infoAnswer = {"2024/01/02", "題", "", "甲", "丙"};
  EXPECT_TRUE(doc.EditKifuHeader());
  // An emptied field is a difference like any other: the old event goes and the record counts as
  // modified.
  EXPECT_EQ(Text(r.event), "");
  EXPECT_EQ(Text(r.names[1]), "丙");
  EXPECT_EQ(Text(r.names[0]), "甲");
  EXPECT_TRUE(doc.modified);
  EXPECT_EQ(doc.m_pGame->modified, 1);
}

// ---------------------------------------------------------------------------
// The normal game start

class GameStartTest : public DocFilesTest {
 protected:
  // The remaining values keep the defaults of NormalGameSettings, so a test names just the ones it
  // depends on.
  NormalGameSettings Values(int senteComputer, int goteComputer) {
    NormalGameSettings v;
    v[NormalGameSettings::senteIsComputer] = senteComputer;
    v[NormalGameSettings::goteIsComputer] = goteComputer;
    return v;
  }
  // The dialog's answer is set before the command, since OnNormalGame runs the dialog and the
  // start in one call.
  void Start(const NormalGameSettings& values) {
    view.dialogValues = values;
    view.newGameOk = true;
    doc.OnNormalGame();
  }
};

TEST_F(GameStartTest, TwoHumansEnterTheRecordInformation) {
  // Without a user name the players are given stand-by names, the second with a 2 behind it. The
  // dialog shows them first and its answer replaces them.
  settings.currentUser = "";
  NormalGameSettings v = Values(0, 0);
  view.infoOk = true;
  view.infoAnswer = {"2024/05/05", "練習対局", "", "太郎", "花子"};
  Start(v);
  ASSERT_EQ(view.infoShown.size(), 1u);
  EXPECT_EQ(view.infoShown[0].senteName, "あなた");
  EXPECT_EQ(view.infoShown[0].goteName, "あなた2");
  EXPECT_EQ(Text(doc.m_pGame->record->names[0]), "太郎");
  EXPECT_EQ(Text(doc.m_pGame->record->title), "練習対局");
  EXPECT_EQ(view.hints.back(), UPDATE_ALL);
  ASSERT_EQ(view.starts.size(), 1u);
  EXPECT_EQ(settings.stateFlags, STATE_WORD_GAME);
  EXPECT_EQ(settings.runValue, 0);

  // A user's name, and the dialog closed: the names as the game gave them.
  settings.currentUser = "名人";
  view.infoOk = false;
  // The first start left the game word, in which no new game can be started.
  settings.stateFlags = STATE_WORD_VIEWING;
  Start(v);
  ASSERT_EQ(view.infoShown.size(), 2u);
  EXPECT_EQ(Text(doc.m_pGame->record->names[0]), "名人");
  EXPECT_EQ(Text(doc.m_pGame->record->names[1]), "名人2");
  // One computer: no record dialog.
  settings.stateFlags = STATE_WORD_VIEWING;
  Start(Values(1, 0));
  // The count of two is from the games between humans; the third game started without asking for
  // the record's texts.
  EXPECT_EQ(view.infoShown.size(), 2u);
  EXPECT_EQ(view.starts.size(), 3u);
}

TEST_F(GameStartTest, TheReviewGateOpensOnlyForOneComputerFromTheEvenStart) {
  struct Case {
    const char* what;
    int sente, gote, detailed, fromCurrent, clear, handicap;
    int cursorPly;  // where the record's cursor stands before the start
    int gate;
    uint32_t word;
  };
  // The gate is 1 when exactly one side is the computer and the game begins from the even
  // position. The record's position passes at ply 0, because that is the even start, and fails at
  // ply 2, whether the moves before it are kept or cleared.
  const Case cases[] = {
      {"human against computer", 0, 1, 0, 0, 0, 0, 0, 1, STATE_WORD_GAME},
      {"computer against human", 1, 0, 1, 0, 0, 0, 0, 1, STATE_WORD_GAME},
      {"handicap", 0, 1, 1, 0, 0, 1, 0, 0, STATE_WORD_GAME},
      {"record position, cleared", 0, 1, 1, 1, 1, 0, 2, 0, STATE_WORD_GAME},
      {"record position, kept", 0, 1, 1, 1, 0, 0, 2, 0, STATE_WORD_GAME},
      {"record's even start", 0, 1, 1, 1, 0, 0, 0, 1, STATE_WORD_GAME},
      {"two humans", 0, 0, 0, 0, 0, 0, 0, 0, STATE_WORD_GAME},
      {"two computers", 1, 1, 0, 0, 0, 0, 0, 0, STATE_WORD_GAME_COMPVSCOMP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    settings.stateFlags = STATE_WORD_VIEWING;
    doc.m_pGame->record->Reset(0);
    // Each case begins from the same record of two moves. The record, the cursor and the position
    // are three separate things and are all put back.
    doc.m_pGame->current = doc.m_pGame->record->root;
    *doc.m_pGame->position = doc.m_pGame->record->root->next->position;
    testutil::Play(*doc.m_pGame, {7776, 3334});
    doc.GoToMove(c.cursorPly, false);
    // With both flags cleared no question about the record can get in the way of the start.
    doc.modified = false;
    doc.m_pGame->modified = 0;
    NormalGameSettings v = Values(c.sente, c.gote);
    v[NormalGameSettings::detailed] = c.detailed;
    v[NormalGameSettings::fromCurrentPosition] = c.fromCurrent;
    v[NormalGameSettings::clearRecord] = c.clear;
    v[NormalGameSettings::handicap] = c.handicap;
    v[NormalGameSettings::level] = 3;
    // Neither of the expected values, so a start that did not write it would be noticed.
    settings.runValue = -1;
    Start(v);
    EXPECT_EQ(settings.runValue, c.gate);
    EXPECT_EQ(settings.stateFlags, c.word);
    // Level 3 appears in the text handed to the view, and it is the same for every case, two
    // humans included.
    EXPECT_EQ(view.starts.back(), "f3_");
  }
}

TEST_F(GameStartTest, KeepingTheRecordStepsBackOverTheResignation) {
  GameState& g = *doc.m_pGame;
  testutil::Play(g, {7776, 3334});
  // Another answer at ply 2, then the line's own continuation and the
  // resignation behind it.
  g.record->AddMoveAtPly(1, Complete(g.record->GetLineNode(1)->next->position, 8, 3, 8, 4), 0, nullptr, -1);
  // 8384 was added at ply 1 beside 3334. Selecting variation 0 puts the line on 3334 again, so
  // that the third move follows it.
  ASSERT_TRUE(g.record->SelectVariation(1, 0, false));
  g.current = g.record->GetLineNode(2);
  *g.position = g.current->next->position;
  testutil::Play(g, {2726});
  // The position after three moves is what the game must start from once the resignation behind it
  // is taken away.
  const KifuPosition third = *g.position;
  KifuMoveNode* resign =
      g.record->AddMoveAtPly(3, KifuMove(0, 0, 0, 0, 0x18, 0, 0, SASHITE_TORYO), 0, nullptr, -1);
  ASSERT_NE(resign, nullptr);
  g.current = resign;
  // and a continuation at ply 3 beside the resignation.
  g.record->AddMoveAtPly(3, Complete(third, 8, 3, 8, 4), 0, nullptr, -1);
  g.record->names[0] = "残る名";
  g.modified = 1;
  doc.modified = true;
  // Two continuations at ply 3, the resignation and 8384. The start must remove both, not just the
  // one the cursor stands on.
  ASSERT_EQ(g.record->GetLineNode(3)->next->child_count, 2);

  NormalGameSettings v = Values(0, 0);
  v[NormalGameSettings::detailed] = 1;
  v[NormalGameSettings::fromCurrentPosition] = 1;
  v[NormalGameSettings::clearRecord] = 0;
  view.discardAnswer = 1;
  Start(v);
  EXPECT_EQ(view.discardAsks, 1);
  // The cursor stood on the resignation at ply 4, from which no move can follow, so it steps back
  // to the normal move before it.
  EXPECT_EQ(g.current->next->ply, 3);
  EXPECT_EQ(g.current->move.type, SASHITE_NORMAL);
  // With nothing left behind ply 3, the game's next move will be the sole continuation there.
  EXPECT_EQ(g.current->next->child_count, 0);
  EXPECT_TRUE(g.position->Equals(third));
  EXPECT_EQ(g.record->GetLineLength(), 3);
  EXPECT_EQ(g.record->root->next->child_count, 1);
  EXPECT_EQ(g.record->GetLineNode(1)->next->child_count, 2);  // earlier alternatives stay
  // Two humans continuing the record keep its names.
  EXPECT_EQ(Text(g.record->names[0]), "残る名");
  // The record's position is not a set-up from which an opening could be chosen, and the strategy
  // is 0.
  EXPECT_EQ(settings.strategyChoice, 0);
  EXPECT_EQ(settings.stateFlags, STATE_WORD_GAME);
}

// A game from a position that cannot be played is refused before anything
// of the record goes: no question, the moves, the name and the changes
// stay.
TEST_F(GameStartTest, AnUnplayablePositionIsRefusedBeforeTheRecordGoes) {
  // A mate problem's record: no king of the first player.
  std::filesystem::copy_file(KVS_RECORD_FIXTURES "/tsume.kif", At("tsume.kif"));
  ASSERT_TRUE(doc.OnOpenDocument(At("tsume.kif")));
  const int length = doc.m_pGame->record->GetLineLength();
  ASSERT_GT(length, 0);
  // Both ways of using the record's position are tried, clearing the moves before it and keeping
  // them; the same record serves for both, since a refusal leaves it whole.
  for (int clear : {1, 0}) {
    SCOPED_TRACE(clear);
    doc.GoToMove(1, false);
    doc.m_pGame->record->names[0] = "変更";
    doc.m_pGame->modified = 1;
    doc.modified = true;
    NormalGameSettings v = Values(0, 1);
    v[NormalGameSettings::detailed] = 1;
    v[NormalGameSettings::fromCurrentPosition] = 1;
    v[NormalGameSettings::clearRecord] = clear;
    Start(v);
    EXPECT_EQ(Texts().back(), "局面が不正です");
    // The count runs over both turns. The position is checked before the offer to save, so nobody
    // gives up a record for a game that cannot start.
    EXPECT_EQ(view.discardAsks, 0);
    EXPECT_TRUE(view.starts.empty());
    EXPECT_EQ(settings.stateFlags, STATE_WORD_VIEWING);
    EXPECT_EQ(doc.m_pGame->record->GetLineLength(), length);
    // GoToMove had put the cursor at ply 1, and a refused start does not move it.
    EXPECT_EQ(doc.m_pGame->current->next->ply, 1);
    EXPECT_EQ(Text(doc.m_pGame->record->names[0]), "変更");
    EXPECT_EQ(Text(doc.m_pGame->path), At("tsume.kif"));
    EXPECT_EQ(doc.Title(), "tsume.kif");
    EXPECT_TRUE(doc.modified);
  }
  // From a set-up the same record gives way to the game.
  NormalGameSettings v = Values(0, 1);
  // fromCurrentPosition is left at its default, so the game takes a set-up and the missing king no
  // longer matters. The record is modified from the loop, hence one question.
  v[NormalGameSettings::detailed] = 1;
  view.discardAnswer = 1;
  Start(v);
  EXPECT_EQ(view.discardAsks, 1);
  EXPECT_EQ(view.starts.size(), 1u);
}

TEST_F(GameStartTest, TheSimpleLayoutStartsEvenWithoutClocks) {
  testutil::Play(*doc.m_pGame, {7776, 3334});
  NormalGameSettings v = Values(0, 1);
  // In the simple layout the handicap, the record's position, the clocks and the strategy set
  // below are ignored, while the level and the choice of players still count.
  v[NormalGameSettings::detailed] = 0;
  v[NormalGameSettings::handicap] = 3;
  v[NormalGameSettings::fromCurrentPosition] = 1;
  v[NormalGameSettings::senteTimed] = 1;
  v[NormalGameSettings::goteTimed] = 1;
  v[NormalGameSettings::strategy] = 2;
  v[NormalGameSettings::level] = 1;
  // A value other than 0, so that the check below shows the start has reset it.
  settings.strategyChoice = 1;
  Start(v);
  KifuPosition even;
  even.SetInitial(0);
  EXPECT_TRUE(doc.m_pGame->position->Equals(even));
  EXPECT_EQ(doc.m_pGame->record->GetLineLength(), 0);
  EXPECT_EQ(settings.clocks[0].main_time, -1);
  EXPECT_EQ(settings.clocks[1].main_time, -1);
  EXPECT_EQ(settings.strategyChoice, 0);
  EXPECT_EQ(Text(doc.m_pGame->record->names[1]), "翠嶺将棋(ビギナー)");
  // An even start with one computer opens the gate, although a handicap is stored in the values.
  EXPECT_EQ(settings.runValue, 1);
  // The dialog's values are kept for the next game.
  for (int i = 0; i < NormalGameSettings::kCount; ++i) EXPECT_EQ(settings.normalGame[i], v[i]) << i;
}

// The detailed layout's clocks: minutes to seconds, the byo-yomi list to its
// seconds, the consideration count as it is; a side without a time setting
// plays free.
TEST_F(GameStartTest, ATimedGameStartsWithTheDialogsClocks) {
  NormalGameSettings v = Values(0, 1);
  v[NormalGameSettings::detailed] = 1;
  v[NormalGameSettings::senteTimed] = 1;
  v[NormalGameSettings::senteMinutes] = 15;
  v[NormalGameSettings::senteByoyomi] = 5;  // ６０秒
  v[NormalGameSettings::senteConsider] = 2;
  v[NormalGameSettings::goteTimed] = 0;
  // The minutes are given although the side is not timed; they must have no effect, and the clock
  // shows -1.
  v[NormalGameSettings::goteMinutes] = 30;
  Start(v);
  ASSERT_EQ(view.starts.size(), 1u);
  // The expected clock is 900 seconds with 60 of byo-yomi and a count of 2. Building it with Init
  // also gives the phase such a clock starts in.
  ClockState expected;
  expected.Init(15 * 60, 60, 2);
  EXPECT_EQ(settings.clocks[0].main_time, expected.main_time);
  EXPECT_EQ(settings.clocks[0].byoyomi, 60);
  EXPECT_EQ(settings.clocks[0].count, 2);
  EXPECT_EQ(settings.clocks[0].phase, expected.phase);
  EXPECT_EQ(settings.clocks[1].main_time, -1);
  // A move of 61 seconds comes off the fifteen minutes.
  ChargeClock(settings.clocks[0], 61);
  // 900 - 61 = 839. The byo-yomi of 60 seconds is not touched while main time is left, even though
  // the move took longer than that.
  EXPECT_EQ(settings.clocks[0].time, 15 * 60 - 61);
}

TEST_F(GameStartTest, CancellingTheDialogChangesNothing) {
  testutil::Play(*doc.m_pGame, {7776, 3334});
  doc.m_pGame->modified = 1;
  doc.modified = true;
  settings.normalGame[NormalGameSettings::level] = 4;
  const NormalGameSettings before = settings.normalGame;
  // The changed values differ from the stored ones in the players and the level, so taking over
  // any of them after Cancel would show.
  NormalGameSettings changed = Values(1, 1);
  changed[NormalGameSettings::level] = 0;
  view.dialogValues = changed;
  view.newGameOk = false;
  doc.OnNormalGame();
  EXPECT_EQ(view.newGameRuns, 1);
  // The dialog opens with the stored level 4, which shows that the settings were passed to it.
  EXPECT_EQ(view.shownValues[NormalGameSettings::level], 4);
  for (int i = 0; i < NormalGameSettings::kCount; ++i) EXPECT_EQ(settings.normalGame[i], before[i]) << i;
  // Cancel comes before the offer to save, so the modified record is not asked about.
  EXPECT_EQ(view.discardAsks, 0);
  EXPECT_TRUE(view.starts.empty());
  EXPECT_EQ(settings.stateFlags, STATE_WORD_VIEWING);
  EXPECT_EQ(doc.m_pGame->record->GetLineLength(), 2);
  EXPECT_TRUE(doc.modified);

  // Outside the non-game modes the dialog does not open.
  settings.stateFlags = STATE_WORD_GAME;
  view.newGameOk = true;
  doc.OnNormalGame();
  // newGameOk is true this time, so the count of 1 is due to the mode and not to the answer.
  EXPECT_EQ(view.newGameRuns, 1);
}

}  // namespace
