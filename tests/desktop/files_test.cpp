// Records opened as a person opens them: a file dropped on the board from a
// file manager, and the open dialog of the File menu. What shows is checked
// against the record library's reading of the same file.
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>

#include "kvshogi_session.h"
#include "process.h"
#include "records/game_state.h"
#include "records/kifu_record.h"
#include "xdnd.h"

namespace kvs::desktop {
namespace {

namespace fs = std::filesystem;
using FilesScenario = DesktopTest;
using ::testing::AssertionFailure;
using ::testing::AssertionResult;
using ::testing::AssertionSuccess;

constexpr char kOpenTitle[] = "ファイルを開く";

// A folder of records outside the program's HOME (where it runs), removed
// afterwards unless KVS_DESKTOP_KEEP is set.
class RecordFolder {
 public:
  RecordFolder() : path_(detail::MakeTempFolder("kvs-records-")) {}
  ~RecordFolder() {
    if (detail::KeepFiles()) return;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  RecordFolder(const RecordFolder&) = delete;
  RecordFolder& operator=(const RecordFolder&) = delete;

  // A copy of one of the record library's test records under `name`.
  fs::path Copy(const char* fixture, const std::string& name) const {
    const fs::path from = fs::path(__FILE__).parent_path().parent_path() / "records" / "data" / fixture;
    const fs::path to = path_ / name;
    fs::copy_file(from, to);
    return to;
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The record in a file as the record library reads it.
std::unique_ptr<GameState> ReadRecord(const fs::path& path) {
  auto game = std::make_unique<GameState>();
  int format = 0;
  if (!game->OpenFile(path.string().c_str(), format, false)) return nullptr;
  return game;
}

// The move list read off its picture: the selected line's navy band gives
// the line height, and a line is there when its text column has ink (white
// ink on the band). None without a selected line.
struct ListReading {
  int lines = 0;         // the start's line among them
  bool to_foot = false;  // lines down to the list's foot (a scroll bar's room left)
};
std::optional<ListReading> ReadList(Desktop& d, const WindowInfo& pane) {
  const Image picture = d.Capture(pane.client);
  const auto navy = [](Rgb c) { return c.Near({0, 0, 128}, 12); };
  int top = -1;
  int bottom = -1;
  for (int y = 0; y < picture.height(); ++y) {
    if (picture.Fraction({0, y, picture.width(), 1}, navy) > 0.5) {
      if (top < 0) top = y;
      bottom = y + 1;
    } else if (top >= 0) {
      break;
    }
  }
  const int h = bottom - top;
  if (top < 0 || h < 8) return std::nullopt;
  // Two mark cells, then the move's text.
  const int text_left = 2 * (h * 3 / 4);
  ListReading r;
  r.to_foot = true;
  for (int y = 0; y + h <= picture.height() - 20; y += h, ++r.lines) {
    const Rect text{text_left, y, 8 * h, h};
    const bool ink = y == top ? picture.Fraction(text, [](Rgb c) { return c.Luma() > 140; }) > 0.005
                              : picture.InkFraction(text, 160) > 0.005;
    if (!ink) {
      r.to_foot = false;
      break;
    }
  }
  return r;
}

// The move list holds `expected` lines, or is full down to its foot when
// they do not fit. The start's line is clicked first, as a person does to
// see where the list stands (the list may show no line selected).
AssertionResult ListShows(Session& s, int expected) {
  Desktop& d = s.desktop();
  const std::optional<WindowInfo> pane = s.Pane(kKifuPaneTitle);
  if (!pane) return AssertionFailure() << "no move list";
  d.Click(pane->client.x + pane->client.width / 2, pane->client.y + 3);
  std::optional<ListReading> r;
  const auto holds = [&] { return r && (r->lines == expected || (r->to_foot && r->lines < expected)); };
  if (!d.WaitUntil([&] {
        r = ReadList(d, *pane);
        return holds();
      })) {
    if (!r) return AssertionFailure() << "the move list shows no line selected after its first line was clicked";
    return AssertionFailure() << "the move list shows " << r->lines << (r->to_foot ? " lines to its foot, " : " lines, ")
                              << expected << " expected";
  }
  return AssertionSuccess();
}

// The program shows the record: the title names the file, the board its
// start and the move list a line for the start and one for each move.
AssertionResult ShowsRecord(Session& s, const std::string& name, const GameState& record) {
  if (AssertionResult shown = s.ShowsFileStart(name, *record.position); !shown) return shown;
  return ListShows(s, record.record->GetLineLength() + 1);
}

// Ctrl+O in the main window; the open dialog.
std::optional<WindowInfo> OpenDialog(Session& s) {
  Desktop& d = s.desktop();
  d.Activate(s.main());
  d.WaitUntil([&] { return d.ActiveWindow() == s.main().id; });
  d.Key("ctrl+o");
  std::optional<WindowInfo> dialog = s.WaitForBox();
  if (dialog) {
    d.Activate(*dialog);
    d.WaitUntil([&] { return d.ActiveWindow() == dialog->id; });
    // Drawn and at rest, for the pictures.
    Image last;
    d.WaitUntil(
        [&] {
          const Image now = d.Capture(dialog->client);
          const bool steady = now.DistinctColours(now.Bounds()) > 16 && !now.Differs(last, now.Bounds());
          last = now;
          return steady;
        },
        5000);
  }
  return dialog;
}

// A record dropped on the board from a file manager opens, its name in the
// title: a name with a space, letters whose second CP932 byte is a
// backslash, and one CP932 lacks, all percent-encoded in the URI.
TEST_F(FilesScenario, ARecordDroppedOnTheBoardOpens) {
  RecordFolder folder;
  const std::string name = "ソ 表十é.kif";
  const fs::path file = folder.Copy("setup_game.kif", name);
  const std::unique_ptr<GameState> record = ReadRecord(file);
  ASSERT_TRUE(record);

  Program& kvshogi = Launch();
  Session s(desktop(), kvshogi);
  ASSERT_TRUE(s.Open());
  EXPECT_TRUE(ListShows(s, 1)) << "the empty record";

  const Point at = s.reader().geometry().grid.center();
  desktop().MoveMouse(at);
  std::string why;
  ASSERT_TRUE(DropFiles(desktop().display_name(), s.main().id, at.x, at.y, {file.string()}, &why)) << why;
  EXPECT_TRUE(ShowsRecord(s, name, *record));
  Shot("dropped");
  EXPECT_TRUE(s.Boxes().empty());

  // A file of no record format is refused with a message, and the record
  // stays.
  const fs::path notes = folder.path() / "notes.txt";
  std::ofstream(notes) << "not a record\n";
  // The message may come before the drop is finished: the file manager's
  // side runs on while the box is answered.
  std::future<std::string> refused = std::async(std::launch::async, [&] {
    std::string failure;
    return DropFiles(desktop().display_name(), s.main().id, at.x, at.y, {notes.string()}, &failure)
               ? std::string()
               : failure;
  });
  const std::optional<WindowInfo> box = s.WaitForBox();
  EXPECT_TRUE(box) << "no message for a file of no record format";
  if (box) {
    Shot("refused");
    desktop().Activate(*box);
    desktop().Key("Return");
    EXPECT_TRUE(desktop().WaitForWindowGone(box->id));
  }
  EXPECT_EQ(refused.get(), "") << "the drop of the file of no record format";
  EXPECT_TRUE(ShowsRecord(s, name, *record)) << "after the refused file";
}

// The open dialog starts in the folder of the record opened last (here from
// the command line): a bare name typed into it opens the record beside
// that one. Cancelled, it leaves the record as it was.
TEST_F(FilesScenario, TheOpenDialogStartsInTheLastRecordsFolder) {
  RecordFolder folder;
  const fs::path first = folder.Copy("even_game.kif", "even_game.kif");
  const fs::path second = folder.Copy("tsume.kif", "tsume.kif");
  const std::unique_ptr<GameState> first_record = ReadRecord(first);
  const std::unique_ptr<GameState> second_record = ReadRecord(second);
  ASSERT_TRUE(first_record && second_record);

  ProgramOptions options;
  options.args = {first.string()};
  Program& kvshogi = Launch(options);
  Session s(desktop(), kvshogi);
  ASSERT_TRUE(s.Open());
  Shot("started-on-record");
  ASSERT_TRUE(ShowsRecord(s, "even_game.kif", *first_record));
  const std::optional<WindowInfo> started = s.Main();
  ASSERT_TRUE(started);

  std::optional<WindowInfo> dialog = OpenDialog(s);
  ASSERT_TRUE(dialog) << "Ctrl+O brought no dialog";
  EXPECT_EQ(dialog->title, kOpenTitle);
  Shot("open-dialog-to-cancel");
  desktop().Key("Escape");
  ASSERT_TRUE(desktop().WaitForWindowGone(dialog->id)) << "Escape left the dialog";
  EXPECT_TRUE(s.WaitNoBoxes());
  const std::optional<WindowInfo> after = s.Main();
  EXPECT_TRUE(after && after->title == started->title) << (after ? after->title : "no main window");
  EXPECT_TRUE(ShowsRecord(s, "even_game.kif", *first_record)) << "after the dialog was cancelled";

  dialog = OpenDialog(s);
  ASSERT_TRUE(dialog) << "Ctrl+O brought no dialog the second time";
  Shot("open-dialog");
  // The location box takes the name.
  const Image before = desktop().Capture(dialog->client);
  desktop().Key("ctrl+l");
  desktop().TypeText("tsume.kif");
  // For the picture only: the name shown in the box, once the box has
  // slid in and stands still.
  Image last = before;
  desktop().WaitUntil(
      [&] {
        const Image now = desktop().Capture(dialog->client);
        const bool steady = now.Differs(before, {0, 0, 600, 80}, 16) && !now.Differs(last, now.Bounds());
        last = now;
        return steady;
      },
      5000);
  Shot("open-dialog-name");
  // Return may first take the box's completion; then the Open button by its
  // access key.
  desktop().Key("Return");
  if (!desktop().WaitForWindowGone(dialog->id, 3000)) desktop().Key("alt+o");
  ASSERT_TRUE(desktop().WaitForWindowGone(dialog->id)) << "the dialog stays " << Shot("open-dialog-stays");
  EXPECT_TRUE(ShowsRecord(s, "tsume.kif", *second_record));
  Shot("opened");
  EXPECT_TRUE(s.Boxes().empty());
}

}  // namespace
}  // namespace kvs::desktop
