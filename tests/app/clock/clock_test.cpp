// The game clock on the board view in the real main frame. A fake tick
// stands behind the 100 ms clock timer: each test second moves it by 1000 ms
// and hands the view one timer message. The voices go to a recording output
// over clips whose data names their number, and every phrase the clock asks
// for is checked against the same phrase asked of a second sound manager.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/computer_call.h"
#include "app/frame/kvs_view.h"
#include "app/frame/main_frame.h"
#include "app/sound_manager.h"
#include "platform/audio/audio_output.h"
#include "platform/gui/screen.h"
#include "platform/memory_settings_store.h"
#include "platform/messages/wx_message_box.h"
#include "scripted_engine.h"
#include "ui/dialogs/promote_dlg.h"
#include "view_test.h"
#include "window_test.h"

namespace {

using namespace kvs::ui;
using testutil::Answer;
using testutil::ScriptedEngine;

using testwin::Design;
using testwin::InstallFolder;
using testwin::Pump;
using testwin::PumpUntil;
using testwin::Steps;

constexpr int FU = 1, GI = 4, OU = 8, GOTE = 0x10;
constexpr char kTimeOutUserLoses[] = "時間切れです。コンピュータの勝ちです。";
constexpr char kTimeOutComputerLoses[] = "時間切れです。あなたの勝ちです。";

// --- voice clips -------------------------------------------------------------

constexpr unsigned char kMagic[2] = {0xA5, 0xC1};

void Put(std::vector<unsigned char>& v, uint32_t x, int bytes) {
  for (int i = 0; i < bytes; ++i) v.push_back(static_cast<unsigned char>(x >> (8 * i)));
}

// A 16-bit mono WAV file whose data is the magic and the clip number.
std::vector<unsigned char> ClipFile(int number) {
  std::vector<unsigned char> v;
  auto tag = [&](const char* t) { v.insert(v.end(), t, t + 4); };
  tag("RIFF");
  Put(v, 36 + 4, 4);
  tag("WAVE");
  tag("fmt ");
  Put(v, 16, 4);
  Put(v, 1, 2);
  Put(v, 1, 2);
  Put(v, 8000, 4);
  Put(v, 16000, 4);
  Put(v, 2, 2);
  Put(v, 16, 2);
  tag("data");
  Put(v, 4, 4);
  v.push_back(kMagic[0]);
  v.push_back(kMagic[1]);
  Put(v, static_cast<uint32_t>(number), 2);
  return v;
}

// The folder of clips, made once for the program.
const std::string& ClipFolder() {
  static const std::string folder = [] {
    char dir[] = "/tmp/kvs-clock-clips-XXXXXX";
    EXPECT_NE(mkdtemp(dir), nullptr);
    for (int n = 0; n < SoundManager::kClipCount; ++n) {
      if (!SoundManager::ClipExists(n)) continue;
      const std::vector<unsigned char> bytes = ClipFile(n);
      std::ofstream out(std::string(dir) + "/" + SoundManager::ClipName(n) + ".wav", std::ios::binary);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    return std::string(dir);
  }();
  return folder;
}

// A played image back to its clip numbers.
std::vector<int> Clips(const std::vector<uint8_t>& image) {
  std::vector<int> clips;
  for (std::size_t at = 44; at + 4 <= image.size(); at += 4)
    if (image[at] == kMagic[0] && image[at + 1] == kMagic[1]) clips.push_back(image[at + 2] | image[at + 3] << 8);
  return clips;
}

// A sound manager on the clips with a recording output.
struct Voices {
  explicit Voices(const char* cacheName)
      : out(std::make_shared<kvs::platform::RecordingAudioOutput>()),
        manager(std::make_unique<SoundManager>(out, ClipFolder(), ClipFolder() + "/" + cacheName)) {}

  // Waits until everything queued has been played (the guard only catches
  // a hang).
  bool Drain() const {
    const long end = wxGetLocalTimeMillis().GetValue() + testwin::kHangGuardMs;
    while (manager->IsSpeaking() && wxGetLocalTimeMillis().GetValue() < end) wxMilliSleep(1);
    return !manager->IsSpeaking();
  }
  // The phrases played since the last call.
  std::vector<std::vector<int>> Take() {
    std::vector<std::vector<int>> phrases;
    const auto images = out->Images();
    for (; taken < images.size(); ++taken) phrases.push_back(Clips(images[taken]));
    return phrases;
  }

  std::shared_ptr<kvs::platform::RecordingAudioOutput> out;
  std::unique_ptr<SoundManager> manager;
  std::size_t taken = 0;
};

// --- window and boxes ----------------------------------------------------------

// A view that records every copy to the window and every invalidation.
class TestView : public CKVSView {
 public:
  using CKVSView::CKVSView;
  std::vector<ViewRect> copies;
  int invalidations = 0;

 protected:
  class Device : public ViewDevice {
   public:
    Device(TestView& view, std::unique_ptr<ViewDevice> real) : view_(view), real_(std::move(real)) {}
    void Blit(const DibSurface& src, int dx, int dy, int sx, int sy, int w, int h) override {
      view_.copies.push_back({dx, dy, dx + w, dy + h});
      real_->Blit(src, dx, dy, sx, sy, w, h);
    }

   private:
    TestView& view_;
    std::unique_ptr<ViewDevice> real_;
  };
  std::unique_ptr<ViewDevice> OpenWindowDevice() override {
    return std::make_unique<Device>(*this, CKVSView::OpenWindowDevice());
  }
  void Invalidate(const ViewRect* rect, bool erase) override {
    ++invalidations;
    CKVSView::Invalidate(rect, erase);
  }
};

// Boxes are recorded and answered from the script; a hook sees each box
// while it is up. The view's own dialogs (promotion prompt, timed boxes)
// run for real when asked.
class TestBoxes : public kvs::platform::ScriptedMessageBoxService {
 public:
  bool realDialogs = false;
  std::function<void(const std::string&)> onShow;
  int Show(const std::string& text, unsigned style) override {
    const int answer = ScriptedMessageBoxService::Show(text, style);
    if (onShow) {
      const auto hook = onShow;
      hook(text);
    }
    return answer;
  }
  int ShowDialog(const std::string& text, const std::function<int()>& run) override {
    if (realDialogs) {
      ScriptedMessageBoxService::ShowDialog(text, [] { return 0; });
      return run();
    }
    return ScriptedMessageBoxService::ShowDialog(text, run);
  }
  // How many boxes with the text came after the first `from`.
  int CountSince(std::size_t from, const std::string& text) const {
    const auto all = Boxes();
    int n = 0;
    for (std::size_t i = from; i < all.size(); ++i) n += all[i].text == text ? 1 : 0;
    return n;
  }
};

CPromoteDlg* OpenPrompt() { return testwin::OpenModal<CPromoteDlg>(); }

// With KVS_SCREENSHOT_DIR set, keeps a picture of the screen (ImageMagick's
// import, from the display the test runs on).
void Picture(const char* name) {
  const char* dir = std::getenv("KVS_SCREENSHOT_DIR");
  if (dir == nullptr) return;
  testwin::Settle();
  const std::string command = std::string("import -window root '") + dir + "/" + name + ".png'";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "no picture: %s\n", command.c_str());
}

struct Piece {
  int file, rank, code;
};

ScriptedEngine::Think Held() {
  ScriptedEngine::Think t;
  t.hold_search = true;
  t.move = Answer(7, 7, 7, 6);
  return t;
}

ScriptedEngine::Think Move(int ff, int fr, int tf, int tr) {
  ScriptedEngine::Think t;
  t.book = true;
  t.move = Answer(ff, fr, tf, tr);
  return t;
}

class ClockTest : public ::testing::Test {
 protected:
  ClockTest() : settings(&store), doc(&settings, &boxes) {
    testview::QuietSettings(settings);
    settings.Sakiyomi = 0;
  }

  void SetUp() override {
    kvs::platform::gui::ForceScreenDepth(24);
    computer = std::make_unique<ComputerCall>(engine, boxes, ticks);
    ASSERT_TRUE(computer->HasThread());
    frame = testview::ShowFrame(doc, store, boxes, frameGone);
    CKVSView::Services s = testview::BaseServices(doc, settings, boxes);
    s.computer = computer.get();
    s.sound = [this] { return voices ? voices->manager.get() : nullptr; };
    ASSERT_NO_FATAL_FAILURE(testview::OpenView(view, frame, doc, s, &ticks));
  }

  void TearDown() override {
    boxes.onShow = nullptr;
    testview::CloseFrame(frame, frameGone);
    computer.reset();
    voices.reset();
    kvs::platform::gui::ForceScreenDepth(0);
  }

  GameState& G() { return *doc.m_pGame; }
  uint32_t Word() const { return settings.stateFlags; }

  // The voices on, in the voice given.
  void UseVoices(int voice) {
    voices = std::make_unique<Voices>("0cache-clock.dat");
    ASSERT_EQ(voices->manager->GetStartResult(), SoundManager::kRunning);
    settings.Sound[0] = settings.Sound[4] = 1;
    settings.ByoYomiType = voice;
  }

  void Start(std::initializer_list<Piece> pieces, int teban = 0) {
    KifuPosition p;
    for (const Piece& q : pieces) p.SetSquare(q.file, q.rank, q.code);
    p.teban = teban;
    p.Recount();
    G().NewGame(0);
    G().record->SetStartPosition(p);
    *G().position = p;
    doc.UpdateAllViews(UPDATE_ALL);
  }
  void StartEven() {
    G().NewGame(0);
    doc.UpdateAllViews(UPDATE_ALL);
  }

  // Both clocks as given, then a game between the sides given (1 computer).
  void BeginTimed(int mainSeconds, int byoyomi, int units, int senteComputer = 0, int goteComputer = 1) {
    for (ClockState& c : settings.clocks) c.Init(mainSeconds, byoyomi, units);
    BeginGame(senteComputer, goteComputer);
  }
  void BeginGame(int senteComputer, int goteComputer) {
    settings.isComputer[0] = senteComputer;
    settings.isComputer[1] = goteComputer;
    settings.computerLevel[0] = settings.computerLevel[1] = 3;
    doc.SetGameState(STATE_WORD_GAME);
    boxMark = boxes.Boxes().size();
    ASSERT_EQ(view->StartGame("f0_"), 1);
    ASSERT_TRUE(PumpUntil([this] { return (Word() & BUSY_VOICE) == 0; }));
    ASSERT_TRUE(ClockRuns());
  }

  bool ClockRuns() const { return view->m_timer.runningId == TIMERID_CLOCK && view->WindowTimerRunning(TIMERID_CLOCK); }

  // One second on the fake tick and the clock timer's message; the voices
  // it asked for have been played when it returns.
  void Second() {
    ticks.Advance(1000);
    view->OnTimer(TIMERID_CLOCK);
    if (voices) {
      ASSERT_TRUE(voices->Drain());
    }
  }

  // The user (or the computer) to move resigns: the game ends.
  void EndGame() {
    const int side = G().position->teban & 1;
    ASSERT_TRUE(view->ClaimApplying());
    const KifuAnalysis none;
    view->ApplyMove(KifuMove(0, 0, 0, 0, side * 16 + OU, 0, 0, SASHITE_TORYO), &none);
    view->ReleaseApplying();
    EXPECT_EQ(Word(), STATE_WORD_VIEWING);
  }

  // The move below the cursor, the special move that ended the game.
  const KifuMoveNode* AfterCursor() const {
    const KifuPositionNode* at = doc.m_pGame->current->next;
    return at->GetChild(at->child_selected);
  }

  // The game ended on the time of the side given, its seconds recorded.
  void ExpectLostOnTime(int side, int seconds, const char* text) {
    EXPECT_EQ(Word(), STATE_WORD_VIEWING);
    const KifuMoveNode* end = AfterCursor();
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->move.type, SASHITE_KIREMAKE);
    EXPECT_EQ(end->move.piece.GetValue(), side * 16 + OU);
    EXPECT_EQ(end->seconds, seconds);
    EXPECT_EQ(boxes.CountSince(boxMark, text), 1);
    EXPECT_FALSE(ClockRuns());
    EXPECT_EQ(view->m_timer.runningId, 0);
    EXPECT_EQ(view->m_timer.inTimer, 0);
  }

  // Record, position and view copy agree; no drag is left over.
  void ExpectAgreement() {
    testview::ExpectLineGivesPosition(G());
    testview::ExpectViewShows(*view, *G().position);
  }

  wxPoint Square(int file, int rank) const { return testview::SquareCentre(*view, file, rank); }
  void Drag(wxPoint from, wxPoint to) { testview::Drag(*view, from, to); }

  // The window rectangle of a clock panel (0 lower, 1 upper) as it is copied.
  ViewRect PanelRect(int panel) const {
    const DesignLayout& L = *view->m_pLayout;
    const int x = view->m_originX + L[panel == 0 ? kLowerClockX : kUpperClockX];
    const int y = view->m_originY + L[panel == 0 ? kLowerClockY : kUpperClockY];
    return {x, y, x + L[kClockWidth] + 4, y + L[kClockHeight]};
  }

  kvs::platform::MemorySettingsStore store;
  AppSettings settings;
  TestBoxes boxes;
  CKVSDoc doc;
  kvs::platform::FakeTicks ticks{5000};
  ScriptedEngine engine{ticks};
  std::unique_ptr<ComputerCall> computer;
  std::unique_ptr<Voices> voices;
  CMainFrame* frame = nullptr;
  TestView* view = nullptr;
  bool frameGone = false;
  std::size_t boxMark = 0;  // the boxes before the game
};

bool SameRect(const ViewRect& a, const ViewRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// ---------------------------------------------------------------------------
// The phases

TEST_F(ClockTest, TheUsersClockRunsThroughItsPhasesToTheLossOnTime) {
  struct Mark {
    int second, phase, time, unitsLeft;
  };
  const struct {
    const char* name;
    int mainSeconds, byoyomi, units;
    std::vector<Mark> marks;
    int lostAt;  // -1 never
  } cases[] = {
      {"10 min, 30 s byo-yomi, 2 units", 600, 30, 2,
       {{0, 2, 600, 2}, {599, 2, 1, 2}, {600, 3, 0, 2}, {629, 3, 29, 2}, {630, 4, 0, 1}, {689, 4, 59, 1},
        {690, 4, 0, 0}, {749, 4, 59, 0}},
       750},
      {"no main time, no byo-yomi, 3 units", 0, 0, 3,
       {{0, 3, 0, 3}, {1, 4, 0, 2}, {60, 4, 59, 2}, {61, 4, 0, 1}, {121, 4, 0, 0}, {180, 4, 59, 0}}, 181},
      {"sudden death, 1 min", 60, 0, 0, {{0, 2, 60, 0}, {59, 2, 1, 0}}, 60},
      {"no limit", 0, 0, 0, {{0, 0, 0, 0}, {3700, 0, 3700, 0}}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartEven();
    BeginTimed(c.mainSeconds, c.byoyomi, c.units);
    const ClockState& clock = settings.clocks[0];
    const int last = c.lostAt > 0 ? c.lostAt : c.marks.back().second;
    std::size_t mark = 0;
    for (int second = 0; second <= last; ++second) {
      if (second > 0) Second();
      if (second == c.lostAt) break;
      ASSERT_EQ(Word(), STATE_WORD_GAME) << second;
      if (mark < c.marks.size() && c.marks[mark].second == second) {
        const Mark& m = c.marks[mark++];
        EXPECT_EQ(clock.phase, m.phase) << second;
        EXPECT_EQ(clock.time, m.time) << second;
        EXPECT_EQ(clock.counts_left, m.unitsLeft) << second;
        EXPECT_EQ(clock.last_charge, second);
      }
    }
    EXPECT_EQ(mark, c.marks.size());
    // The computer's clock did not move, and it was never asked.
    EXPECT_EQ(settings.clocks[1].last_charge, 0);
    EXPECT_TRUE(engine.Chubans().empty());
    if (c.lostAt > 0) {
      ExpectLostOnTime(0, c.lostAt, kTimeOutUserLoses);
    } else {
      EndGame();
    }
    ExpectAgreement();
  }
}

// The move in progress has no time in the record yet: a game resumed where
// it was interrupted goes on from the clocks as they stood, even after the
// user looked back at earlier moves; resumed after the line changed, the
// clocks are those of the record.
TEST_F(ClockTest, AResumedGameGoesOnFromItsClocksAtTheSameMove) {
  engine.AddThink(Move(3, 3, 3, 4));
  StartEven();
  BeginTimed(600, 0, 0);
  Drag(Square(7, 7), Square(7, 6));
  ASSERT_TRUE(PumpUntil([&] { return (Word() & BUSY_ENGINE) == 0 && G().current->next->ply == 2; }));
  for (int second = 0; second < 9; ++second) Second();
  const ClockState before[2] = {settings.clocks[0], settings.clocks[1]};
  ASSERT_EQ(before[0].last_charge, 9);
  view->OnInterrupt();
  ASSERT_EQ(Word() & STATE_INTERRUPTED, STATE_INTERRUPTED);
  ASSERT_EQ(doc.GoToMove(0, false), 1);
  ASSERT_EQ(doc.GoToMove(1, false), 1);
  view->OnResume();
  ASSERT_EQ(Word() & MODE_MASK, MODE_GAME);
  for (int side = 0; side < 2; ++side) {
    EXPECT_EQ(settings.clocks[side].time, before[side].time) << side;
    EXPECT_EQ(settings.clocks[side].last_charge, before[side].last_charge) << side;
    EXPECT_EQ(settings.clocks[side].phase, before[side].phase) << side;
  }
  Second();
  EXPECT_EQ(settings.clocks[0].time, before[0].time - 1);
  EXPECT_EQ(settings.clocks[0].last_charge, 10);

  // Interrupted again, the reply taken off: the line now ends with the
  // computer to move, and its clock is the record's.
  engine.AddThink(Move(3, 3, 3, 4));
  view->OnInterrupt();
  doc.StepBack();
  view->OnResume();
  EXPECT_EQ(settings.clocks[1].last_charge, 0);
  EXPECT_EQ(settings.clocks[1].time, 600);
  ASSERT_TRUE(PumpUntil([&] { return (Word() & BUSY_ENGINE) == 0 && G().current->next->ply == 2; }));
  EndGame();
  ExpectAgreement();
}

TEST_F(ClockTest, TheComputerIsHeldAtTheLastSecondOfByoyomiWithoutUnits) {
  UseVoices(0);
  const struct {
    const char* name;
    int mainSeconds, byoyomi, units;
    int seconds;
    int phase, time, unitsLeft, charge;
    bool lost;
  } cases[] = {
      {"byo-yomi 10 s, no units", 0, 10, 0, 25, 3, 9, 0, 9, false},
      {"its last unit", 0, 0, 1, 100, 4, 59, 0, 60, false},
      {"a unit left goes on", 0, 10, 1, 25, 4, 15, 0, 25, false},
      {"sudden death runs out", 5, 0, 0, 5, 2, 0, 0, 5, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine.AddThink(Held());
    const std::size_t thinks = engine.Chubans().size();
    StartEven();
    BeginTimed(c.mainSeconds, c.byoyomi, c.units, 1, 0);
    ASSERT_TRUE(PumpUntil([&] { return engine.Chubans().size() == thinks + 1; }));
    for (int second = 0; second < c.seconds; ++second) Second();
    const ClockState& clock = settings.clocks[0];
    EXPECT_EQ(clock.phase, c.phase);
    EXPECT_EQ(clock.time, c.time);
    EXPECT_EQ(clock.counts_left, c.unitsLeft);
    EXPECT_EQ(clock.last_charge, c.charge);
    if (c.lost) {
      ExpectLostOnTime(0, c.seconds, kTimeOutComputerLoses);
    } else {
      EXPECT_EQ(Word() & MODE_MASK, MODE_GAME);
      EXPECT_TRUE(ClockRuns());
      EndGame();
    }
    // The computer's clock is silent.
    EXPECT_TRUE(voices->Take().empty());
    ExpectAgreement();
  }
}

// ---------------------------------------------------------------------------
// Voices

TEST_F(ClockTest, EachSecondAsksForItsPhrase) {
  using Calls = std::function<void(SoundManager&, int)>;
  const struct {
    const char* name;
    int mainSeconds, byoyomi, units, voice, countdownSwitch, lostAt;
    Calls calls;
    std::size_t phrases;  // at least this many phrases are spoken
  } cases[] = {
      {"byo-yomi 30 s, one unit, voice 1", 3, 30, 1, 1, 1, 93,
       [](SoundManager& s, int k) {
         if (k == 3) {
           s.PlayByoyomi(1, 30, 1);
           s.PlayCountdown(1, 0, 30, 1);
         } else if (k > 3 && k < 33) {
           s.PlayCountdown(1, k - 3, 30, 1);
         } else if (k == 33) {
           s.PlayResultPhrase(1, 0, 1, 0);
         } else if (k > 33) {
           s.PlayCountdown(1, k - 33, 60, 0);
         }
       },
       12},
      {"sudden death 65 s, voice 0", 65, 0, 0, 0, 1, 65,
       [](SoundManager& s, int k) {
         if (k < 65) s.PlaySeconds(0, 65 - k);
         else s.PlayByoyomi(0, 0, 0);
       },
       10},
      {"countdown switched off", 3, 30, 1, 1, 0, 93, [](SoundManager&, int) {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UseVoices(c.voice);
    settings.Sound[4] = c.countdownSwitch;
    Voices reference("0cache-reference.dat");
    StartEven();
    BeginTimed(c.mainSeconds, c.byoyomi, c.units);
    voices->Take();
    std::size_t spoken = 0;
    for (int k = 1; k <= c.lostAt; ++k) {
      Second();
      c.calls(*reference.manager, k);
      ASSERT_TRUE(reference.Drain());
      const auto heard = voices->Take();
      ASSERT_EQ(heard, reference.Take()) << "second " << k;
      spoken += heard.size();
    }
    EXPECT_GE(spoken, c.phrases);
    if (c.phrases == 0) {
      EXPECT_EQ(spoken, 0u);
    }
    ExpectLostOnTime(0, c.lostAt, kTimeOutUserLoses);
    voices.reset();
  }
}

// ---------------------------------------------------------------------------
// The tick and the panels

TEST_F(ClockTest, ALateTimerCatchesUpOneSecondPerTickAndOnlyTheSidesPanelIsCopied) {
  StartEven();
  BeginTimed(600, 30, 2);
  const ClockState& clock = settings.clocks[0];
  view->copies.clear();
  view->invalidations = 0;
  // Less than a second: nothing counts, nothing is drawn.
  ticks.Advance(999);
  view->OnTimer(TIMERID_CLOCK);
  EXPECT_EQ(clock.time, 600);
  EXPECT_TRUE(view->copies.empty());
  // Five and a half seconds late: one second per tick, then nothing.
  ticks.Advance(4501);
  for (int expected = 599; expected >= 595; --expected) {
    view->copies.clear();
    view->OnTimer(TIMERID_CLOCK);
    EXPECT_EQ(clock.time, expected);
    ASSERT_EQ(view->copies.size(), 1u);
    EXPECT_TRUE(SameRect(view->copies[0], PanelRect(0)));
    EXPECT_EQ(view->m_clocks[0].time, expected);  // the panel shows it
  }
  view->copies.clear();
  view->OnTimer(TIMERID_CLOCK);
  EXPECT_EQ(clock.time, 595);
  EXPECT_TRUE(view->copies.empty());
  ticks.Advance(500);
  view->OnTimer(TIMERID_CLOCK);
  EXPECT_EQ(clock.time, 594);
  EXPECT_EQ(view->invalidations, 0);
  // With the board turned the first player's panel is the upper one.
  view->OnReverseBoard();
  view->copies.clear();
  view->invalidations = 0;
  Second();
  EXPECT_EQ(clock.time, 593);
  ASSERT_EQ(view->copies.size(), 1u);
  EXPECT_TRUE(SameRect(view->copies[0], PanelRect(1)));
  EXPECT_EQ(view->m_clocks[1].time, 593);
  EXPECT_EQ(view->m_clocks[0].time, 600);  // the second player's copy
  EXPECT_EQ(view->invalidations, 0);
  // A stop and a resume keep the part of the second that had passed.
  ticks.Advance(600);
  ASSERT_EQ(view->TimerControl(TIMER_CLOCK_STOP), 0);
  ticks.Advance(5000);
  ASSERT_EQ(view->TimerControl(TIMER_CLOCK_RESUME), 0);
  ticks.Advance(399);
  view->OnTimer(TIMERID_CLOCK);
  EXPECT_EQ(clock.time, 593);
  ticks.Advance(1);
  view->OnTimer(TIMERID_CLOCK);
  EXPECT_EQ(clock.time, 592);
  EndGame();
}

// ---------------------------------------------------------------------------
// The time-out

TEST_F(ClockTest, ATimeOutWhileAMoveIsAppliedWindsTheClockBackOneSecond) {
  const struct {
    const char* name;
    int mainSeconds, byoyomi, units, end, phase, woundBack;
  } cases[] = {
      {"main time", 2, 0, 0, 2, CLOCK_PHASE_MAIN, 1},
      {"byo-yomi", 0, 10, 0, 10, CLOCK_PHASE_BYOYOMI, 9},
      {"a consideration unit", 0, 0, 1, 61, CLOCK_PHASE_COUNTING, 59},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartEven();
    BeginTimed(c.mainSeconds, c.byoyomi, c.units);
    for (int second = 1; second < c.end; ++second) Second();
    ASSERT_TRUE(view->ClaimApplying());
    Second();
    // No time-out: the clock stands one second before the end, stopped.
    EXPECT_EQ(Word(), STATE_WORD_GAME);
    EXPECT_EQ(AfterCursor(), nullptr);
    EXPECT_EQ(settings.clocks[0].phase, c.phase);
    EXPECT_EQ(settings.clocks[0].time, c.woundBack);
    EXPECT_FALSE(ClockRuns());
    EXPECT_EQ(view->m_timer.inTimer, 0);
    // The move is refused and the clock resumes: one second later the time
    // is up.
    view->ReleaseApplying();
    ASSERT_EQ(view->TimerControl(TIMER_CLOCK_RESUME), 0);
    ticks.Advance(999);
    view->OnTimer(TIMERID_CLOCK);
    EXPECT_EQ(Word(), STATE_WORD_GAME);
    ticks.Advance(1);
    view->OnTimer(TIMERID_CLOCK);
    ExpectLostOnTime(0, c.end + 1, kTimeOutUserLoses);
    ExpectAgreement();
  }
}

TEST_F(ClockTest, TimerMessagesWhileTheTimeOutsBoxIsUpAreDropped) {
  StartEven();
  BeginTimed(2, 0, 0);
  int seen = 0;
  ClockState during[2];
  boxes.onShow = [&](const std::string& text) {
    if (text != kTimeOutUserLoses) return;
    ++seen;
    std::copy(std::begin(settings.clocks), std::end(settings.clocks), during);
    EXPECT_EQ(view->m_timer.inTimer, 1);
    ticks.Advance(5000);
    for (int id : {TIMERID_CLOCK, TIMERID_CLOCK, TIMERID_REPLAY, TIMERID_OVERVIEW, TIMERID_BOXWATCH})
      view->OnTimer(id);
    for (int side = 0; side < 2; ++side) {
      EXPECT_EQ(settings.clocks[side].time, during[side].time);
      EXPECT_EQ(settings.clocks[side].last_charge, during[side].last_charge);
      EXPECT_EQ(settings.clocks[side].phase, during[side].phase);
    }
  };
  Second();
  Second();
  EXPECT_EQ(seen, 1);
  ExpectLostOnTime(0, 2, kTimeOutUserLoses);
  EXPECT_EQ(G().record->GetLineLength(), 1);  // the time-out only
  EXPECT_EQ(settings.clocks[0].time, 0);
  ExpectAgreement();
}

// ---------------------------------------------------------------------------
// Bad input

TEST_F(ClockTest, ATimeOutDuringTheHintEndsTheGameAndTheHintIsDropped) {
  StartEven();
  BeginTimed(1, 0, 0);
  engine.AddThink(Held());
  boxes.realDialogs = true;
  bool waiting = false;
  Steps steps({[&] { waiting = view->m_timer.timedBox != nullptr; },
               [&] {
                 ticks.Advance(1000);
                 view->OnTimer(TIMERID_CLOCK);
               }},
              150);
  view->OnHint();
  EXPECT_TRUE(waiting);
  ExpectLostOnTime(0, 1, kTimeOutUserLoses);
  EXPECT_EQ(view->m_timer.timedBox, nullptr);
  // The stopped hint's answer finds no game.
  const std::size_t shown = boxes.Boxes().size();
  ASSERT_TRUE(PumpUntil([&] { return engine.ChubansReturned() == engine.Chubans().size(); }));
  ASSERT_TRUE(testwin::Drain());
  EXPECT_EQ(boxes.Boxes().size(), shown);
  EXPECT_EQ(Word(), STATE_WORD_VIEWING);
  EXPECT_EQ(G().record->GetLineLength(), 1);
  ExpectAgreement();
}

TEST_F(ClockTest, ATimeOutDuringThePromptOrADragEndsTheGameWithThePieceBack) {
  // The promotion prompt is up when the time runs out: it closes and the
  // move is not made.
  Start({{5, 9, OU}, {5, 1, OU | GOTE}, {4, 4, GI}});
  BeginTimed(1, 0, 0);
  boxes.realDialogs = true;
  bool prompted = false;
  Steps steps({[&] { prompted = OpenPrompt() != nullptr; },
               [&] {
                 ticks.Advance(1000);
                 view->OnTimer(TIMERID_CLOCK);
               }},
              150);
  Drag(Square(4, 4), Square(4, 3));
  EXPECT_TRUE(prompted);
  EXPECT_EQ(OpenPrompt(), nullptr);
  ExpectLostOnTime(0, 1, kTimeOutUserLoses);
  EXPECT_EQ(G().record->GetLineLength(), 1);
  EXPECT_EQ(G().position->GetSquare(4, 4).GetValue(), GI);
  ExpectAgreement();
  // A piece held with the mouse goes back to its square.
  boxes.realDialogs = false;
  StartEven();
  BeginTimed(1, 0, 0);
  const wxPoint from = Square(7, 7);
  view->OnLButtonDown(from.x, from.y);
  view->OnMouseMove(from.x, from.y - 30);
  ASSERT_NE(view->m_dragState, 0);
  Second();
  ExpectLostOnTime(0, 1, kTimeOutUserLoses);
  EXPECT_EQ(G().position->GetSquare(7, 7).GetValue(), FU);
  ExpectAgreement();
  view->OnLButtonUp(from.x, from.y - 60);  // the release finds no game
  EXPECT_EQ(G().record->GetLineLength(), 1);
  ExpectAgreement();
}

TEST_F(ClockTest, HandEditedClocksFarOutOfRangeNeitherCrashNorHang) {
  UseVoices(1);
  const struct {
    const char* name;
    ClockState clock;  // main, byo-yomi, units, move seconds, phase, seconds, units left
    int computer;      // the side to move is the computer
    int voice;
    int lostAt;        // -1: still running after 30 seconds
    int charge;        // the seconds counted for the move by then
  } cases[] = {
      {"negative main time", {-5, -3, -1, 0, CLOCK_PHASE_MAIN, -5, -7}, 0, 1, 1, 1},
      {"main time at the top", {INT32_MAX, 30, 2, 0, CLOCK_PHASE_MAIN, INT32_MAX, 2}, 0, 1, -1, 30},
      {"byo-yomi and units at the top",
       {0, INT32_MAX, INT32_MAX, 0, CLOCK_PHASE_BYOYOMI, INT32_MAX, INT32_MAX}, 0, 1, -1, 30},
      {"no byo-yomi, units at the top", {0, 0, 5, 0, CLOCK_PHASE_BYOYOMI, 0, INT32_MAX}, 0, -3, -1, 30},
      {"a unit running, units at the bottom",
       {0, -3, INT32_MIN, 0, CLOCK_PHASE_COUNTING, INT32_MIN, INT32_MIN}, 0, 1, 1, 1},
      {"unknown phase", {5, 5, 5, INT32_MAX, 99, INT32_MAX, 5}, 0, 7, -1, 30},
      {"no limit at the top", {-1, 0, 0, 0, CLOCK_PHASE_FREE, INT32_MAX, 0}, 0, 1, -1, 30},
      // Main time gone at once, then held at 9 of the 10 s of byo-yomi.
      {"the computer's main time at the bottom", {1, 10, 0, 0, CLOCK_PHASE_MAIN, INT32_MIN, 0}, 1, 1, -1, 10},
      {"the computer without byo-yomi", {0, INT32_MIN, 0, 0, CLOCK_PHASE_BYOYOMI, 0, 0}, 1, 1, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.computer) engine.AddThink(Held());
    settings.ByoYomiType = c.voice;
    StartEven();
    settings.clocks[0] = settings.clocks[1] = c.clock;
    BeginGame(c.computer, 1 - c.computer);
    for (int second = 1; second <= 30 && (Word() & MODE_MASK) == MODE_GAME; ++second) Second();
    if (c.lostAt > 0) {
      ExpectLostOnTime(0, c.lostAt, c.computer ? kTimeOutComputerLoses : kTimeOutUserLoses);
    } else {
      EXPECT_EQ(Word() & MODE_MASK, MODE_GAME);
      EXPECT_TRUE(ClockRuns());
      EndGame();
    }
    EXPECT_EQ(settings.clocks[0].last_charge, c.charge);
    EXPECT_EQ(settings.clocks[1].last_charge, c.clock.last_charge);  // the other side's stood still
    ExpectAgreement();
    voices->Take();
  }
}

// ---------------------------------------------------------------------------
// Pictures of a timed game: the countdown of byo-yomi on the panel, then the
// loss on time with its box. Kept with KVS_SCREENSHOT_DIR set.

TEST_F(ClockTest, ATimedGameInByoyomiAndItsLossOnTime) {
  const char* dir = std::getenv("KVS_SCREENSHOT_DIR");
  std::unique_ptr<kvs::platform::WxMessageBoxService> realBoxes;
  if (dir != nullptr) realBoxes = std::make_unique<kvs::platform::WxMessageBoxService>("翠嶺将棋４Quor③ミナモ");
  engine.AddThink(Move(3, 3, 3, 4));
  StartEven();
  G().record->names[0] = "あなた";
  G().record->names[1] = "コンピュータ";
  BeginTimed(600, 30, 2);
  Drag(Square(7, 7), Square(7, 6));
  ASSERT_TRUE(PumpUntil([&] { return engine.Chubans().size() == 1; }));
  ASSERT_TRUE(PumpUntil([&] { return (Word() & BUSY_ENGINE) == 0 && G().current->next->ply == 2; }));
  ASSERT_TRUE(ClockRuns());
  // The user thinks into byo-yomi: 600 s, then 22 s of the 30.
  for (int second = 0; second < 622; ++second) Second();
  const int panel = view->m_bSenteBelow ? 0 : 1;
  EXPECT_EQ(view->m_clocks[panel].phase, CLOCK_PHASE_BYOYOMI);
  EXPECT_EQ(view->m_clocks[panel].time, 22);
  EXPECT_EQ(view->m_clocks[panel].counts_left, 2);
  Picture("clock-byoyomi-countdown");
  boxes.onShow = [&](const std::string& text) {
    if (realBoxes == nullptr || text != kTimeOutUserLoses) return;
    Steps picture({[] {}, [&] {
                     Picture("clock-loss-on-time");
                     realBoxes->Close(kvs::platform::IDOK);
                   }},
                  200);
    realBoxes->Show(text, kvs::platform::MB_OK);
  };
  for (int second = 0; second < 128; ++second) Second();
  ExpectLostOnTime(0, 750, kTimeOutUserLoses);
  EXPECT_EQ(view->m_clocks[panel].phase, CLOCK_PHASE_COUNTING);
  EXPECT_EQ(view->m_clocks[panel].counts_left, 0);
  ExpectAgreement();
}

}  // namespace

int main(int argc, char** argv) {
  return testwin::RunWindowTests(argc, argv, {}, [] { std::filesystem::remove_all(ClipFolder()); });
}
