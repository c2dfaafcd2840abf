// A scripted user plays whole games in the program's own window: drags,
// click-clicks, keyboard moves, a drop from the hand, a promotion chosen in
// the prompt and one forced without it. Its presses, moves and keys are
// toolkit events handed to the windows' own handlers. The record
// the game leaves is written by the record library, read back and replayed
// under the rules.
//
// The first game runs on a scripted engine whose answers are known. The
// second one, against the program's own engine at level 0, runs only when
// KVS_PLAY_ENGINE is set; the scripted user then chooses its moves from the
// position on the board. Pictures of the window go to KVS_PLAY_PICTURES
// when that names a folder.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/command_ids.h"
#include "app/computer_call.h"
#include "app/frame/kvs_app.h"
#include "app/frame/kvs_view.h"
#include "app/frame/main_frame.h"
#include "app/sound_manager.h"
#include "platform/audio/audio_output.h"
#include "platform/charset.h"
#include "platform/messages/wx_message_box.h"
#include "scripted_engine.h"
#include "ui/dialogs/promote_dlg.h"
#include "window_test.h"
#include "../measured_settings.h"

namespace {

using namespace kvs::ui;
using testutil::ScriptedEngine;

// Input from the X server is handled by a running event loop: one is made
// active for the whole test and its pending events are dispatched here.
void Dispatch() {
  static wxGUIEventLoop* loop = [] {
    auto* l = new wxGUIEventLoop;
    wxEventLoopBase::SetActive(l);
    return l;
  }();
  wxTheApp->ProcessPendingEvents();
  wxEventLoopBase* active = wxEventLoopBase::GetActive();
  if (active != loop) {
    // Inside a modal loop (a box or the prompt) that loop runs the events.
    if (active != nullptr) active->YieldFor(wxEVT_CATEGORY_ALL);
    return;
  }
  for (int i = 0; i < 100 && loop->Pending(); ++i) loop->Dispatch();
  wxTheApp->ProcessIdle();
}

// Handles events until nothing is pending; with the windows drawn as well
// before a picture.
void Drain() { testwin::Drain(Dispatch); }
void Settle() { testwin::Settle(Dispatch); }

bool PumpUntil(const std::function<bool()>& done, int ms) { return testwin::PumpUntil(done, ms, Dispatch); }

std::string PictureFolder() {
  const char* folder = std::getenv("KVS_PLAY_PICTURES");
  return folder != nullptr ? folder : "";
}

// The whole screen, as the X server shows it.
void Picture(const std::string& name) {
  const std::string folder = PictureFolder();
  if (folder.empty()) return;
  const std::string file = folder + "/" + name + ".png";
  const char* args[] = {"import", "-window", "root", file.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "import", nullptr, nullptr, const_cast<char* const*>(args), environ) == 0)
    waitpid(pid, nullptr, 0);
}

// The program's boxes, shown for real and recorded.
class RecordingBoxes : public kvs::platform::WxMessageBoxService {
 public:
  using WxMessageBoxService::WxMessageBoxService;
  int Show(const std::string& text, unsigned style) override {
    texts.push_back(text);
    if (onShow) onShow(text);
    return WxMessageBoxService::Show(text, style);
  }
  std::vector<std::string> texts;
  std::function<void(const std::string&)> onShow;
};

// Runs a check on a timer until it answers true, also inside modal loops.
class Watch : public wxTimer {
 public:
  explicit Watch(std::function<bool()> step, int period = 100) : step_(std::move(step)) { Start(period); }
  void Notify() override {
    if (running_) return;
    running_ = true;
    const bool done = step_();
    running_ = false;
    if (done) Stop();
  }

 private:
  std::function<bool()> step_;
  bool running_ = false;
};

CPromoteDlg* OpenPrompt() { return testwin::OpenModal<CPromoteDlg>(); }

enum class Input { kDrag, kClickClick, kKeyboard };

// One move of the user: record squares (from file 11 for a drop) and how it
// is entered.
struct UserMove {
  int ff, fr, tf, tr;
  Input input;
  int promote;  // -1: no prompt expected; 0/1 the half chosen in the prompt
};

class PlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kvs-play-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    config_ = pattern;
    setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
    testapp::WriteMeasuredSettings(config_);
    saved_ = wxApp::GetInstance();
    app_ = new CKVSApp(nullptr, {});
    wxApp::SetInstance(saved_);
    boxes_ = std::make_unique<RecordingBoxes>("翠嶺将棋");
    app_->SetMessageBoxes(boxes_.get());
    app_->machine.physicalMemory = [] { return uint64_t{4096} << 20; };
    app_->machine.freeSpace = [](const std::string&) { return int64_t{1} << 40; };
    app_->installFolder = [] { return std::string(KVS_DATA_ROOT); };
    // The voice clips lie in the build's program folder, not beside the test.
    const std::string cache = config_ + "/0cache.dat";
    app_->makeSound = [cache] {
      return new SoundManager(kvs::platform::OpenAudioOutput(), std::string(KVS_DATA_ROOT) + "/wave", cache);
    };
  }

  void TearDown() override {
    if (app_->Frame() != nullptr) {
      EXPECT_TRUE(testwin::DestroyAndWait(app_->Frame(), Dispatch));
    }
    app_->SaveAndRelease();
    delete app_;
    wxApp::SetInstance(saved_);
    std::filesystem::remove_all(config_);
  }

  // Starts the program and the normal game at level 0.
  void StartProgram() {
    ASSERT_TRUE(app_->InitInstance());
    frame_ = app_->Frame();
    frame_->SetSize(0, 0, 1024, 744);
    for (wxWindow* child : frame_->GetChildren())
      if (auto* v = dynamic_cast<CKVSView*>(child)) view_ = v;
    ASSERT_NE(view_, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return view_->m_bInitialized != 0; }, testwin::kHangGuardMs));
    Settle();
    AppSettings& s = *app_->m_settings;
    std::fill(std::begin(s.Sound), std::end(s.Sound), 0);
    s.normalGame[NormalGameSettings::level] = 0;
    s.AnimationSpeed = 100;
    // As the new-game dialog's start button does: the stored values start
    // the game.
    app_->Document()->StartNormalGame();
    ASSERT_TRUE(PumpUntil([&] { return (s.stateFlags & ~0x1FF00u) == STATE_WORD_GAME && (s.stateFlags & BUSY_VOICE) == 0; },
                          testwin::kHangGuardMs));
    Settle();
  }

  GameState& G() { return *app_->Document()->m_pGame; }
  uint32_t Word() { return app_->m_settings->stateFlags; }
  bool UsersTurn() {
    const uint32_t w = Word();
    return (w & MODE_MASK) == MODE_GAME && (w & (BUSY_ENGINE | BUSY_VOICE)) == 0 &&
           app_->m_settings->isComputer[G().position->teban & 1] == 0 && boxes_->Current() == nullptr;
  }

  wxPoint Screen(int file, int rank) {
    const DesignLayout& L = *view_->m_pLayout;
    const int column = view_->m_bSenteBelow ? 9 - file : file - 1;
    const int row = view_->m_bSenteBelow ? rank - 1 : 9 - rank;
    return view_->ClientToScreen(wxPoint(view_->m_originX + L[kBoardX] + column * L[kSquareWidth] + L[kSquareWidth] / 2,
                                         view_->m_originY + L[kBoardY] + row * L[kSquareHeight] + L[kSquareHeight] / 2));
  }
  wxPoint ScreenOfHand(int kind) {
    const int area = view_->m_bSenteBelow ? 0 : 1;
    const ViewRect& r = view_->m_handPieceRects[area][kind];
    return view_->ClientToScreen(wxPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
  }
  wxPoint From(const UserMove& m) { return m.ff > 9 ? ScreenOfHand(m.fr) : Screen(m.ff, m.fr); }

  // The keyboard cell of a record square or of a kind in the user's hand
  // (drawn below).
  std::pair<int, int> Cell(int file, int rank, bool hand) {
    if (hand) {
      const int k = rank;  // kind
      static const int cells[8][2] = {{0, 0}, {9, 8}, {10, 7}, {9, 7}, {10, 6}, {9, 6}, {10, 5}, {9, 5}};
      return {cells[k][0], cells[k][1]};
    }
    return {view_->m_bSenteBelow ? 9 - file : file - 1, view_->m_bSenteBelow ? rank - 1 : 9 - rank};
  }
  // The user's hand: toolkit events at window positions, handled by the
  // windows' own handlers as if the X server had sent them.
  static void Mouse(wxWindow* window, wxEventType type, wxPoint screen) {
    wxMouseEvent event(type);
    const wxPoint at = window->ScreenToClient(screen);
    event.SetPosition(at);
    event.m_leftDown = type == wxEVT_LEFT_DOWN || (type == wxEVT_MOTION && pressed_);
    if (type == wxEVT_LEFT_DOWN) pressed_ = true;
    if (type == wxEVT_LEFT_UP) pressed_ = false;
    event.SetEventObject(window);
    event.SetId(window->GetId());
    window->GetEventHandler()->ProcessEvent(event);
    pointer_ = screen;
  }
  void MoveTo(wxPoint screen) {
    // The pointer glides in a few steps, like a hand.
    const wxPoint start = pointer_;
    for (int i = 1; i <= 4; ++i) {
      Mouse(view_, wxEVT_MOTION, start + (screen - start) * i / 4);
      Drain();
    }
  }
  void Click(wxWindow* window, wxPoint screen) {
    Mouse(window, wxEVT_LEFT_DOWN, screen);
    Drain();
    Mouse(window, wxEVT_LEFT_UP, screen);
  }
  void Key(int key) {
    wxKeyEvent event(wxEVT_KEY_DOWN);
    event.m_keyCode = key;
    event.SetEventObject(view_);
    view_->GetEventHandler()->ProcessEvent(event);
    Drain();
  }
  // Walks the key cursor to the cell with the arrow keys.
  void CursorTo(std::pair<int, int> cell) {
    const auto [tc, tr] = cell;
    int& c = view_->m_keyCursor[0];
    int& r = view_->m_keyCursor[1];
    for (int i = 0; i < 40 && c != std::min(tc, 9) && !(tc >= 9 && c >= 9); ++i) Key(c < tc ? WXK_RIGHT : WXK_LEFT);
    for (int i = 0; i < 40 && r != tr; ++i) Key(r < tr ? WXK_DOWN : WXK_UP);
    for (int i = 0; i < 40 && c != tc; ++i) Key(c < tc ? WXK_RIGHT : WXK_LEFT);
  }

  // Enters the move the way it says and waits until the move is on the
  // record (or refused).
  void Play(const UserMove& m) {
    const std::size_t plies = static_cast<std::size_t>(G().current->next->ply);
    int prompts = 0;
    std::unique_ptr<Watch> answer;
    if (m.promote >= 0) {
      answer = std::make_unique<Watch>([this, m, &prompts] {
        CPromoteDlg* prompt = OpenPrompt();
        if (prompt == nullptr || !prompt->IsShown()) return false;
        ++prompts;
        Settle();
        Picture("prompt");
        const int a = prompt->pieceSize;
        const wxPoint half = prompt->picture->ClientToScreen(wxPoint(m.promote == 1 ? a / 2 : a + a / 2, a / 2));
        Click(prompt->picture, half);
        return true;
      });
    }
    const wxPoint from = From(m), to = Screen(m.tf, m.tr);
    switch (m.input) {
      case Input::kDrag:
        MoveTo(from);
        Mouse(view_, wxEVT_LEFT_DOWN, from);
        Drain();
        MoveTo(to);
        Drain();
        Mouse(view_, wxEVT_LEFT_UP, to);
        break;
      case Input::kClickClick:
        MoveTo(from);
        Click(view_, from);
        Drain();
        MoveTo(to);
        Click(view_, to);
        break;
      case Input::kKeyboard:
        view_->SetFocus();
        Drain();
        if (!view_->m_bKeyCursor) Key(WXK_UP);  // shows the frame
        CursorTo(Cell(m.ff, m.fr, m.ff > 9));
        Key(WXK_RETURN);
        CursorTo(Cell(m.tf, m.tr, false));
        Key(WXK_RETURN);
        break;
    }
    ASSERT_TRUE(PumpUntil([&] { return static_cast<std::size_t>(G().current->next->ply) > plies || Word() == STATE_WORD_VIEWING; },
                          testwin::kHangGuardMs))
        << "move " << m.ff << m.fr << m.tf << m.tr;
    EXPECT_EQ(prompts, m.promote >= 0 ? 1 : 0);
    const KifuMove& played = G().current->move;
    EXPECT_EQ(played.from_file, m.ff);
    EXPECT_EQ(played.to_file, m.tf);
    EXPECT_EQ(played.to_rank, m.tr);
  }

  // The record, written as KIF by the record library and read back, replays
  // under the rules to the position on the board.
  void ExpectRecordReplays(int lastType) {
    const std::string path = config_ + "/game.kif";
    int format = KIFU_FORMAT_KIF;
    ASSERT_TRUE(G().SaveFile(path.c_str(), format));
    GameState read;
    int readFormat = 0;
    ASSERT_TRUE(read.OpenFile(path.c_str(), readFormat, false));
    KifuPosition p = read.record->root->next->position;
    int ordinary = 0, special = -1;
    for (const KifuMoveNode* n = read.record->GetChild(read.record->root, -1); n != nullptr && n->owner != nullptr;) {
      if (n->move.type == SASHITE_NORMAL) {
        ASSERT_NE(p.IsLegalMove(n->move, true), 0) << "ply " << ordinary + 1;
        ASSERT_EQ(p.MakeMove(n->move), 1);
        EXPECT_FALSE(p.InCheck(1 - (p.teban & 1))) << "ply " << ordinary + 1;
        ++ordinary;
      } else {
        special = n->move.type;
      }
      if (n->next->child_count == 0) break;
      n = n->next->GetChild(n->next->child_selected);
    }
    EXPECT_EQ(ordinary, G().current->next->ply);
    EXPECT_TRUE(p.Equals(*G().position));
    EXPECT_EQ(special, lastType);
  }

  // The result box is pictured and closed once it is up.
  void ShowResultThenClose() {
    resultWatch_ = std::make_unique<Watch>([this] {
      if (boxes_->Current() == nullptr || Word() != STATE_WORD_VIEWING) return false;
      Settle();
      Picture("result");
      boxes_->Close(kvs::platform::IDOK);
      resultClosed_ = true;
      return true;
    });
  }

  // Outlives the program's computer player, which the tear-down ends.
  kvs::platform::FakeTicks ticks_{1000};
  ScriptedEngine engine_{ticks_};
  std::unique_ptr<Watch> resultWatch_;
  bool resultClosed_ = false;
  std::string config_;
  wxAppConsole* saved_ = nullptr;
  CKVSApp* app_ = nullptr;
  std::unique_ptr<RecordingBoxes> boxes_;
  CMainFrame* frame_ = nullptr;
  CKVSView* view_ = nullptr;
  static inline bool pressed_ = false;
  static inline wxPoint pointer_{0, 0};
};

ScriptedEngine::Think Reply(int ff, int fr, int tf, int tr) {
  ScriptedEngine::Think t;
  t.book = true;
  t.move = testutil::Answer(ff, fr, tf, tr);
  return t;
}

TEST_F(PlayTest, AScriptedGameInTheWindow) {
  ScriptedEngine& engine = engine_;
  app_->makeComputer = [&](EngineEntryPoints&, kvs::platform::MessageBoxService& boxes) {
    return new ComputerCall(engine, boxes);
  };
  for (const auto& r : {Reply(3, 3, 3, 4), Reply(8, 3, 8, 4), Reply(8, 4, 8, 5), Reply(8, 5, 8, 6), Reply(9, 3, 9, 4)})
    engine.AddThink(r);
  ScriptedEngine::Think resign;
  resign.book = true;
  resign.result = CHUBAN_NOMOVE;
  engine.AddThink(resign);
  StartProgram();
  app_->m_settings->Sakiyomi = 0;
  const UserMove moves[] = {
      {7, 7, 7, 6, Input::kDrag, -1},
      {8, 8, 2, 2, Input::kClickClick, 1},  // the bishop takes and promotes in the prompt
      {2, 2, 2, 1, Input::kDrag, -1},       // the horse takes the knight
      {11, 3, 4, 4, Input::kKeyboard, -1},  // the knight dropped from the hand
      {4, 4, 3, 2, Input::kClickClick, -1}, // and promoted without a prompt
      {2, 1, 1, 1, Input::kKeyboard, -1},
  };
  ShowResultThenClose();
  int n = 0;
  for (const UserMove& m : moves) {
    ASSERT_TRUE(PumpUntil([&] { return UsersTurn(); }, testwin::kHangGuardMs)) << "turn " << n;
    Play(m);
    ++n;
    if (n == 4) {
      ASSERT_TRUE(PumpUntil([&] { return UsersTurn(); }, testwin::kHangGuardMs));
      Settle();
      Picture("mid-game");
    }
  }
  ASSERT_TRUE(PumpUntil([&] { return Word() == STATE_WORD_VIEWING && resultClosed_; }, testwin::kHangGuardMs));
  ASSERT_FALSE(boxes_->texts.empty());
  EXPECT_EQ(boxes_->texts.back(), "投了です。あなたの勝ちです。");
  // The prompt's promotion and the forced one are on the record.
  const KifuMoveNode* n5 = G().record->GetLineNode(5);
  const KifuMoveNode* n3 = G().record->GetLineNode(3);
  ASSERT_NE(n5, nullptr);
  ASSERT_NE(n3, nullptr);
  EXPECT_EQ(n3->move.promote, 1);
  EXPECT_EQ(G().record->GetLineNode(9)->move.promote, 1);
  ExpectRecordReplays(SASHITE_TORYO);
}

}  // namespace

// The user's choice in a position: a mate when there is one; else, once
// each, a forced promotion, a promotion with a choice and a drop; else the
// most valuable capture; else a move forward chosen from a fixed sequence.
struct Choice {
  KifuMove move;
  int promotionClass = 1;
};

Choice ChooseMove(const KifuPosition& p, bool& forcedDone, bool& promptDone, bool& dropDone, unsigned& seed) {
  static KifuMove buffer[KifuPosition::kMoveBufferSize];
  const int n = p.GenerateMoves(buffer, KifuPosition::kMoveBufferSize, -1, -1, -1, -1, KomaCode(0xFF), KomaCode(0xFF), -1, 0);
  std::vector<Choice> legal;
  for (int i = 0; i < n; ++i) {
    for (int promote = 0; promote < 2; ++promote) {
      KifuMove m = buffer[i];
      m.promote = static_cast<int8_t>(promote);
      if (p.IsLegalMove(m, true) == 0) continue;
      KifuPosition after = p;
      if (after.MakeMove(m) != 1 || after.InCheck(0) || after.IsPawnDropMate(m)) continue;
      if (std::none_of(legal.begin(), legal.end(), [&](const Choice& c) { return c.move == m; }))
        legal.push_back({m, p.IsLegalMove(m, false)});
    }
  }
  if (legal.empty()) return {};
  auto value = [](int kind) {
    static const int v[16] = {0, 1, 3, 4, 5, 6, 8, 10, 0, 6, 6, 6, 6, 0, 12, 14};
    return v[kind & 15];
  };
  for (const Choice& c : legal) {
    KifuPosition after = p;
    after.MakeMove(c.move);
    if (after.InCheck(1) && !after.HasEvasion()) return c;
  }
  for (const Choice& c : legal)
    if (!forcedDone && c.promotionClass == 2) return forcedDone = true, c;
  for (const Choice& c : legal)
    if (!promptDone && c.promotionClass == 3) {
      promptDone = true;
      Choice promoted = c;
      promoted.move.promote = 1;  // the prompt's promoting half
      return promoted;
    }
  for (const Choice& c : legal)
    if (!dropDone && c.move.IsDrop()) return dropDone = true, c;
  const Choice* best = nullptr;
  for (const Choice& c : legal)
    if (!c.move.captured.IsEmpty() && (best == nullptr || value(c.move.captured.GetKind()) > value(best->move.captured.GetKind())))
      best = &c;
  if (best != nullptr) return *best;
  // Forward, towards the promotion zone, with a random pick among equals.
  const Choice* pick = nullptr;
  int bestKey = 1 << 30;
  for (const Choice& c : legal) {
    seed = seed * 1103515245u + 12345u;
    const int key = c.move.to_rank * 1000 + static_cast<int>((seed >> 8) % 1000);
    if (key < bestKey) bestKey = key, pick = &c;
  }
  return *pick;
}

TEST_F(PlayTest, AGameAgainstTheEngineAtLevelZero) {
  if (std::getenv("KVS_PLAY_ENGINE") == nullptr) GTEST_SKIP() << "set KVS_PLAY_ENGINE to play the program's engine";
  StartProgram();
  ShowResultThenClose();
  bool forced = false, prompt = false, drop = false;
  unsigned seed = 7;
  const Input inputs[3] = {Input::kDrag, Input::kClickClick, Input::kKeyboard};
  int moves = 0;
  while (moves < 150) {
    ASSERT_TRUE(PumpUntil([&] { return UsersTurn() || Word() == STATE_WORD_VIEWING; }, 120000)) << "move " << moves;
    if (Word() == STATE_WORD_VIEWING) break;
    const Choice c = ChooseMove(*G().position, forced, prompt, drop, seed);
    ASSERT_NE(c.move.piece.GetValue(), 0);
    const UserMove m{c.move.from_file, c.move.from_rank, c.move.to_file, c.move.to_rank, inputs[moves % 3],
                     c.promotionClass == 3 ? c.move.promote : -1};
    Play(m);
    ++moves;
    if (moves == 12) {
      ASSERT_TRUE(PumpUntil([&] { return UsersTurn() || Word() == STATE_WORD_VIEWING; }, 120000));
      Settle();
      Picture("engine-mid-game");
    }
  }
  ASSERT_TRUE(PumpUntil([&] { return Word() == STATE_WORD_VIEWING && resultClosed_; }, 120000));
  std::fprintf(stderr, "user moves %d, forced %d prompt %d drop %d, result: %s\n", moves, forced, prompt, drop,
               kvs::platform::Cp932ToUtf8(boxes_->texts.back()).c_str());
  EXPECT_TRUE(forced && prompt && drop);
  const KifuPositionNode* at = G().current->next;
  const KifuMoveNode* last = at->GetChild(at->child_selected);
  ExpectRecordReplays(last != nullptr ? last->move.type : -1);
}

int main(int argc, char** argv) { return testwin::RunWindowTests(argc, argv); }
