// The turn cycle on the board view: who moves next, the computer's requests
// and answers, every move of a game through ApplyMove, and the end of the
// game.
#include <wx/statusbr.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>

#include "app/computer_call.h"
#include "app/frame/kvs_view.h"
#include "app/frame/main_frame.h"
#include "app/sound_manager.h"
#include "platform/charset.h"
#include "records/kifu_notation.h"
#include "records/kifu_record.h"

namespace {

constexpr char kTextThinking[] = "思考中...";
constexpr char kCaptionCheck[] = "王手がかかっています";
constexpr char kTextCheck[] = "王手は受けてください。\nまた、王手がかかるように動かないでください。";
constexpr char kButtonOk[] = "ＯＫ";
constexpr char kTextGiveCheck[] = "王手をしてください";
constexpr char kTextOute[] = "王手です";
constexpr char kTextMatta[] = "待ったには未対応です";
constexpr char kTextChudan[] = "中断には未対応です";
constexpr char kTextUnhandled[] = "未対応の動作をしました。";
constexpr char kTextWins[] = "の勝ちです。";
constexpr char kTextDraw[] = "引き分けです。";

// Think time of a game without a clock by level, in 10 ms units.
constexpr int kThinkTime[6] = {100, 100, 500, 1000, 2000, 4000};

// The move count of a dojo problem ran out.
constexpr int RESULT_MOVES_EXCEEDED = 17;

// Reads the number from the node after the given one, so node->next must not be null. For the
// current node this is the ply the coming move will take.
int PlyOf(const KifuMoveNode* node) { return node->next->ply; }

// seconds x 100 - minus, kept within 0 .. INT32_MAX whatever the clock holds.
int32_t Hundredths(int64_t seconds, int64_t minus = 0) {
  // The product is formed in 64 bits and clamped before it is narrowed, so a large clock value
  // cannot wrap. 30 seconds less 80 gives 2920; 0 seconds less 80 gives 0, not a negative time.
  return static_cast<int32_t>(std::clamp<int64_t>(seconds * 100 - minus, 0, 0x7FFFFFFF));
}

// Positive scores favour sente. Each bound belongs to the band above it: -250 is still even, 250
// already counts for sente, and -1000 is not yet the strongest gote band.
const char* Band(int32_t e) {
  if (e < -1000) return "後手勝勢";
  if (e < -500) return "後手優勢";
  if (e < -250) return "後手有利";
  if (e < 250) return "互角";
  if (e < 500) return "先手有利";
  if (e < 1000) return "先手優勢";
  return "先手勝勢";
}

}  // namespace

// A closing move has no squares; only its type and the side's marker count. The marker is 8 for
// side 0 and 24 for side 1.
KifuMove CKVSView::SpecialMove(int type, int side) { return KifuMove(0, 0, 0, 0, side * 16 + 8, 0, 0, type); }

// Asks the provider anew on each call and may return null, so callers test the pointer before they
// use it.
SoundManager* CKVSView::Sound() const { return m_services.sound ? m_services.sound() : nullptr; }

// Clears before it sets, so a bit given in both arguments ends up set.
void CKVSView::SetBusy(uint32_t set, uint32_t clear) {
  uint32_t& w = m_services.settings->stateFlags;
  w = (w & ~clear) | set;
}

// The test and the set happen under one lock, so two callers cannot both win the claim. Whoever
// gets true must call ReleaseApplying.
bool CKVSView::ClaimApplying() {
  std::lock_guard<std::mutex> lock(m_applyLock);
  if (m_bApplying != 0) return false;
  m_bApplying = 1;
  return true;
}

void CKVSView::ReleaseApplying() {
  std::lock_guard<std::mutex> lock(m_applyLock);
  m_bApplying = 0;
}

// One step of a linear congruential generator. Bits 16 to 30 of the new seed are returned, which
// gives 0 to 32767.
int CKVSView::Rand() {
  m_randSeed = m_randSeed * 214013u + 2531011u;
  return static_cast<int>((m_randSeed >> 16) & 0x7FFF);
}

// Returns true for the messages it deals with, even when a stale one is dropped. A wparam of 0
// carries no serial and so is not compared.
bool CKVSView::OnGameMessage(const kvs::platform::PostedMessage& message) {
  switch (message.id) {
    case WM_NEXTTURN:
      // A wait that was replaced or ended with its game is not acted on.
      if (message.wparam != 0 && message.wparam != m_voiceSerial.load()) return true;
      OnNextTurn();
      return true;
    case WM_COMPUTERMOVE: OnComputerMove(); return true;
    default: return false;
  }
}

// --- the wait for the voice -------------------------------------------------

void CKVSView::StartSoundWait() {
  // The earlier wait is joined first, so the stop flag can be reset below without setting an old
  // thread going again.
  StopSoundWait();
  // fetch_add returns the old value, so the added 1 makes serial equal to the stored counter: from
  // 4, both become 5. A message still queued with 4 is then dropped by OnGameMessage.
  const std::intptr_t serial = m_voiceSerial.fetch_add(1) + 1;
  {
    std::lock_guard<std::mutex> lock(m_soundWaitMutex);
    m_soundWaitStop = false;
  }
  SoundManager* sound = Sound();
  // The thread holds its own reference to the target, so the target lives at least until the
  // thread has posted.
  std::shared_ptr<kvs::platform::WxMessageTarget> target = m_target;
  const bool started = m_soundWait.Start(
      [this, sound, target, serial] {
        std::unique_lock<std::mutex> lock(m_soundWaitMutex);
        while (!m_soundWaitStop) {
          // With no sound manager the message goes out at once, so a silent game runs through the
          // same path.
          if (sound == nullptr || !sound->IsSpeaking()) {
            if (target) target->Post(WM_NEXTTURN, serial, 0);
            return;
          }
          // The wait gives up the mutex while it sleeps, which lets StopSoundWait set the flag and
          // wake it before the 100 ms are over.
          m_soundWaitWake.wait_for(lock, std::chrono::milliseconds(100), [this] { return m_soundWaitStop; });
        }
      },
      0);
  // If the thread cannot start, the message is posted from here; otherwise the game would wait for
  // a turn that never comes.
  if (!started && m_target) m_target->Post(WM_NEXTTURN, serial, 0);
}

void CKVSView::StopSoundWait() {
  {
    // The flag changes under the mutex so that the waiting thread cannot miss it. The lock must be
    // released before Join, because the thread needs the mutex to finish.
    std::lock_guard<std::mutex> lock(m_soundWaitMutex);
    m_soundWaitStop = true;
  }
  m_soundWaitWake.notify_all();
  m_soundWait.Join();
}

// --- starting a game ----------------------------------------------------------

int CKVSView::StartGame(const char* namePrefix) {
  AppSettings& s = *m_services.settings;
  GameState& game = *m_services.doc->m_pGame;
  const uint32_t w = s.stateFlags;
  const int code = game.position->teaiwari;
  // This test comes before any change, so a refused position returns 0 and leaves the view and the
  // state word as they were.
  if (!GameStartAllowed(*game.position, w & KIND_MASK)) {
    m_services.boxes->Show(kTextBadPosition, kvs::platform::MB_OK | kvs::platform::MB_ICONEXCLAMATION);
    return 0;
  }
  // The review of the last game makes way for the new one.
  if (m_pKansouWindow) m_pKansouWindow->Hide();
  if (m_services.computer != nullptr)
    m_services.computer->GameInit(m_programFolder, namePrefix != nullptr ? namePrefix : "", code, s.strategyChoice, 0,
                                  0);
  // When exactly one side is the computer, the board is turned so that the user sits below. With
  // sente below and the computer playing side 0, the user is side 1 and above, so the board is
  // reversed.
  if (s.isComputer[0] != s.isComputer[1]) {
    const bool humanAbove = m_bSenteBelow ? s.isComputer[0] != 0 : s.isComputer[0] == 0;
    if (humanAbove) OnReverseBoard();
  }
  // A replay or a commentary left running would keep the clock from starting.
  TimerControl(TIMER_REPLAY_STOP);
  TimerControl(TIMER_OVERVIEW_STOP);
  // Only the mode bits are replaced; the kind of game and the other flags come from the word read
  // on entry.
  m_services.doc->SetGameState((w & ~MODE_MASK) | MODE_GAME);
  SoundManager* sound = Sound();
  if (sound != nullptr && s.Sound[0] != 0 && s.Sound[6] != 0) sound->PlayPhrase(s.ByoYomiType, 0);
  RefreshPieces();
  ShowTeban();
  DrawClocks(2);
  ShowNames();
  Invalidate(nullptr, false);
  // The first turn is not started directly. It comes through the wait's WM_NEXTTURN, after the
  // opening phrase, and OnNextTurn then clears BUSY_VOICE.
  SetBusy(BUSY_VOICE, 0);
  StartSoundWait();
  return 1;
}

// --- whose turn -----------------------------------------------------------------

int CKVSView::OnNextTurn() {
  AppSettings& s = *m_services.settings;
  SetBusy(0, BUSY_VOICE);
  // Only a game goes on: a turn asked for before the game ended is dropped.
  if ((s.stateFlags & MODE_MASK) != MODE_GAME) return 0;
  GameState& game = *m_services.doc->m_pGame;
  const int side = game.position->teban & 1;
  ClockState& clock = s.clocks[side];
  // ApplyMove records this field as the seconds of the move, so it has to start each turn at 0.
  clock.last_charge = 0;
  // A clock left in the counting phase goes back to byoyomi, and byoyomi starts each turn with
  // time 0. A clock in its main phase keeps its time.
  if (clock.phase == CLOCK_PHASE_COUNTING) clock.phase = CLOCK_PHASE_BYOYOMI;
  if (clock.phase == CLOCK_PHASE_BYOYOMI) clock.time = 0;
  const uint32_t kind = s.stateFlags & KIND_MASK;
  const bool dojo = kind == KIND_TSUMEDOJO || kind == KIND_DAIDODOJO;
  ComputerCall* computer = m_services.computer;
  if (s.isComputer[side] != 0) {
    // OnComputerMove accepts an answer only with one of its request flags set, and drops it while
    // STATE_HINTPENDING is on. Both flags must therefore be right before the request is made.
    SetBusy(BUSY_ENGINE, STATE_HINTPENDING);
    SetStatus(CMainFrame::PANE_THINKING, kTextThinking);
    int level = s.computerLevel[side];
    // A level outside the table is taken as 5, the last entry of kThinkTime.
    if (level < 0 || level > 5) level = 5;
    int32_t main = 0, byo = 0, consider = 0;
    if (clock.phase == CLOCK_PHASE_MAIN || clock.phase == CLOCK_PHASE_BYOYOMI || clock.phase == CLOCK_PHASE_COUNTING) {
      main = clock.phase == CLOCK_PHASE_MAIN ? Hundredths(clock.time) : 0;
      // The computer is given 0.8 seconds less than the full period. A byoyomi of 30 seconds
      // becomes 2920 units of 10 ms, and one of 0 stays 0.
      byo = Hundredths(clock.byoyomi, 80);
      consider = std::max(0, clock.counts_left);
    } else {
      // Without a running clock the level alone sets the limit: level 3 gives 1000 units, which is
      // 10 seconds, and the main time stays 0.
      byo = kThinkTime[level];
    }
    const int ply = PlyOf(game.current);
    if (computer != nullptr) {
      if (kind == KIND_TSUMEDOJO) {
        // The last argument is the number of plies left in the problem: with runPly 7 and a coming
        // ply of 3 it is 4.
        computer->Taisen(m_target, game, main, byo, consider, s.runPly - ply);
      } else if (kind == KIND_DAIDODOJO) {
        computer->Taisen(m_target, game, main, byo, consider, 10);
      } else {
        computer->Chuban(m_target, game, main, byo, consider, ply, level);
      }
    }
  } else {
    // On the user's turn no move is awaited. With BUSY_ENGINE off, a late answer is dropped by
    // OnComputerMove unless a hint was asked for.
    SetBusy(0, BUSY_ENGINE);
    if (computer != nullptr && s.isComputer[1 - side] != 0 && !dojo && s.Sakiyomi != 0) computer->Sakiyomi(m_target, game);
  }
  DrawClocks(side);
  PaintClock(side);
  // ApplyMove stops the clock for each move it takes, and StartGame does not start it, so this
  // call sets it running for every turn.
  TimerControl(TIMER_CLOCK_START);
  return 0;
}

// --- the computer's answer --------------------------------------------------------

int CKVSView::OnComputerMove() {
  AppSettings& s = *m_services.settings;
  const uint32_t w = s.stateFlags;
  const bool game = (w & MODE_MASK) == MODE_GAME;
  // When a game between two computers is no longer in game mode, its leftover texts are cleared
  // from the status bar and the answer is ignored.
  if ((w & STATE_COMPVSCOMP) != 0 && !game) {
    SetStatus(CMainFrame::PANE_THINKING, "");
    SetStatus(CMainFrame::PANE_EVAL, "");
    return 0;
  }
  // An answer that comes after its game, or that nobody asked for, is
  // dropped.
  if (!game || (w & (BUSY_ENGINE | BUSY_HINT | STATE_HINTPENDING)) == 0 || m_services.computer == nullptr) return 0;
  GameState& g = *m_services.doc->m_pGame;
  const int side = g.position->teban & 1;
  KifuMove move = m_services.computer->ResultMove();
  const ThinkResult result = m_services.computer->Result();
  bool complete = true;
  if (move.type == SASHITE_NORMAL) {
    // The piece fields of the answer are not relied on. They are emptied before CompleteMove,
    // whose result is kept and judged together with the legality test below.
    move.piece = 0;
    move.captured = 0;
    complete = g.position->CompleteMove(move);
  } else {
    move.piece = side * 16 + 8;
  }
  if ((w & KIND_MASK) == KIND_NORMAL && s.computerLevel[side] > 0 && result.score != KifuAnalysis::kNoEvaluation)
    SetStatus(CMainFrame::PANE_EVAL, Band(result.score));
  // A hint is only shown; the position and the clock are left alone. The tests use the state word
  // read on entry, so the flags cleared here do not affect them.
  if ((w & BUSY_HINT) != 0) {
    ShowHintMove(move);
    SetBusy(0, STATE_HINTPENDING | BUSY_HINT | BUSY_ENGINE);
    SetStatus(CMainFrame::PANE_THINKING, "");
    return 0;
  }
  // Pending without BUSY_HINT means the answer is no longer wanted. It is thrown away, and the
  // flags are cleared so that a later request starts fresh.
  if ((w & STATE_HINTPENDING) != 0) {
    SetBusy(0, STATE_HINTPENDING | BUSY_HINT | BUSY_ENGINE);
    SetStatus(CMainFrame::PANE_THINKING, "");
    return 0;
  }
  TimerControl(TIMER_CLOCK_STOP);
  // If another move is being applied, this one is not, and -1 is returned. Past this point both
  // branches come down to ReleaseApplying.
  if (!ClaimApplying()) return -1;
  SetBusy(0, BUSY_ENGINE);
  SetStatus(CMainFrame::PANE_THINKING, "");
  // An answer the rules refuse would leave the game waiting for a move that
  // never comes: it is the computer's foul.
  if (move.type == SASHITE_NORMAL && (!complete || g.position->IsLegalMove(move, true) == 0)) {
    // A foul by the side to move gives the win to the other side in GameOver. A move that could
    // not be completed gets here without being passed to IsLegalMove.
    const KifuMove foul = SpecialMove(SASHITE_HANSOKUMAKE, side);
    ApplyMove(foul, nullptr);
  } else {
    // The computer's score and its other findings travel with the move, so that AppendMove can
    // receive them along with it.
    KifuAnalysis analysis;
    analysis.evaluation = result.score;
    analysis.strategy = result.senkei;
    analysis.predicted_reply = result.yosoku;
    analysis.kind = result.kind;
    ApplyMove(move, &analysis);
  }
  ReleaseApplying();
  return 0;
}

void CKVSView::ShowHintMove(const KifuMove& move) {
  std::string text;
  switch (move.type) {
    case SASHITE_NORMAL: {
      const GameState& g = *m_services.doc->m_pGame;
      const KifuMoveNode* last = g.current;
      int pf = 0, pr = 0;
      // The notation is given the square of the last move. It stays 0, 0 when the current node has
      // no owner or holds a closing move.
      if (last->owner != nullptr && last->move.type == SASHITE_NORMAL) {
        pf = last->move.to_file;
        pr = last->move.to_rank;
      }
      TextString out;
      WriteMoveText(*g.position, move, pf, pr, out);
      text = "コンピュータの推薦手：";
      text += out.GetText() != nullptr ? out.GetText() : "";
      break;
    }
    case SASHITE_TORYO: text = "あきらめましょう"; break;
    case SASHITE_KACHI: text = "勝っていますよ"; break;
    default: text = "？"; break;
  }
  CloseTimedBox();
  m_services.boxes->Show(text, kvs::platform::MB_OK);
}

// --- applying a move ----------------------------------------------------------------

int CKVSView::ApplyMove(const KifuMove& move, const KifuAnalysis* analysis) {
  CKVSDoc& doc = *m_services.doc;
  AppSettings& s = *m_services.settings;
  GameState& g = *doc.m_pGame;
  // A refused move returns 0 before the clock is stopped, so the turn simply goes on.
  if (move.type == SASHITE_NORMAL && g.position->IsLegalMove(move, true) == 0) return 0;
  TimerControl(TIMER_CLOCK_STOP);
  // Side and charged seconds are read before AppendMove, because afterwards the other side is to
  // move.
  const int moverBefore = g.position->teban & 1;
  const int seconds = s.clocks[moverBefore].last_charge;
  const int ply = PlyOf(g.current);
  using kvs::platform::MB_OK;
  switch (move.type) {
    case SASHITE_NORMAL: break;
    case SASHITE_TORYO:
    case SASHITE_KIREMAKE:
    case SASHITE_MAKE:
    case SASHITE_HANSOKUMAKE:
    case SASHITE_HANSOKUGACHI:
    case SASHITE_KACHI:
    case SASHITE_JISHOGI:
      if (g.record != nullptr) {
        // These endings go straight into the record at the coming ply instead of through
        // AppendMove. The record is optional, and the game ends in the same way without one.
        g.record->AddMoveAtPly(ply, move, seconds, nullptr, -1);
        g.modified = 1;
        doc.modified = true;
      }
      return GameOver(move.type);
    case SASHITE_SENNICHITE:
      doc.AppendMove(move, 0, nullptr);
      return GameOver(move.type);
    case SASHITE_MATTA:
      m_services.boxes->Show(kTextMatta, MB_OK);
      // The clock was stopped above and the turn has not changed, so it must be resumed or the
      // same player would go on untimed.
      TimerControl(TIMER_CLOCK_RESUME);
      return 0;
    case SASHITE_CHUDAN:
      m_services.boxes->Show(kTextChudan, MB_OK);
      TimerControl(TIMER_CLOCK_RESUME);
      return 0;
    default:
      m_services.boxes->Show(kTextUnhandled, MB_OK);
      TimerControl(TIMER_CLOCK_RESUME);
      return 0;
  }

  doc.AppendMove(move, seconds, analysis);
  // Old marks go first, so that only the square just moved to stays marked. SetSquareMark works in
  // view columns and rows, hence the conversion by ToView.
  std::fill(m_marks, m_marks + 99, std::uint8_t{0});
  RefreshPieces();
  ShowTeban();
  DrawClocks(2);
  int column = 0, row = 0;
  ToView(move.to_file, move.to_rank, &column, &row);
  SetSquareMark(column, row, MARK_SQUARE);
  BlitBoard();

  const int side = g.position->teban & 1;
  // AppendMove has passed the turn, so side is now the one to answer and mover the one who has
  // just played.
  const int mover = 1 - side;
  const uint32_t kind = s.stateFlags & KIND_MASK;
  // A box runs its own message loop, and the view may be destroyed meanwhile. This copy of the
  // shared flag outlives the view, so it must be tested after each box and before any member is
  // used.
  const std::shared_ptr<bool> alive = m_alive;
  auto takeBack = [&] {
    doc.StepBack();
    RefreshPieces();
    ShowTeban();
    Invalidate(nullptr, true);
    TimerControl(TIMER_CLOCK_RESUME);
  };
  // A user's move that leaves the user's own king in check is taken back, not punished. The same
  // player moves again and the clock resumes.
  if (s.isComputer[mover] == 0 && g.position->InCheck(mover)) {
    TimedMessageBox(kCaptionCheck, kTextCheck, kButtonOk, 2000, -1, -1);
    if (!*alive) return 0;
    takeBack();
    return 0;
  }
  // In both dojo modes side 0 attacks and must give check with every move. Side 1 being to move
  // means that the attacker has just played; without a check the move is taken back.
  if ((kind == KIND_TSUMEDOJO || kind == KIND_DAIDODOJO) && side == 1 && !g.position->InCheck(1)) {
    ModalMessageBox(kind == KIND_TSUMEDOJO ? "詰将棋道場" : "大道棋道場", kTextGiveCheck, kButtonOk);
    if (!*alive) return 0;
    takeBack();
    return 0;
  }

  bool waitVoice = false;
  SoundManager* sound = Sound();
  if (sound != nullptr && s.Sound[0] != 0) {
    if (s.Sound[5] != 0) sound->PlayPieceSound(0);
    if (s.Sound[1] != 0) {
      // The text comes from the current node, which is the new move only because AppendMove has
      // already run.
      const char* text = g.current->GetSharedText().GetText();
      sound->ReadMove(s.ByoYomiType, text != nullptr ? text : "", g.position->teaiwari);
      waitVoice = s.Sound[2] != 0;
    }
  }

  auto end = [&](int type, int piece) {
    // The end is written as an entry of its own after the move that caused it. Repetitions pass 0
    // as the piece, since they belong to neither side.
    KifuMove special(0, 0, 0, 0, piece, 0, 0, type);
    KifuAnalysis none;
    doc.AppendMove(special, seconds, &none);
    return GameOver(type);
  };
  // The captured king ends the game before the check and mate tests below, which need a king on
  // the board.
  if (move.captured.GetKind() == KOMA_OU) return end(SASHITE_MAKE, side * 16 + 8);
  const int repetition = g.CheckSennichite();
  if (repetition == SASHITE_SENNICHITE || repetition == SASHITE_SENNICHITE_GOTEOUTE ||
      repetition == SASHITE_SENNICHITE_SENTEOUTE) {
    return end(repetition, 0);
  }
  if (g.position->InCheck(side)) {
    // Mate by a dropped pawn is a foul of the mover, so the side to move wins. This must be tested
    // before HasEvasion, or it would be scored as an ordinary mate for the mover.
    if (g.position->IsPawnDropMate(move)) return end(SASHITE_HANSOKUGACHI, side * 16 + 8);
    // Mate is looked for here only when the user has to answer; a computer in check is left to
    // give its own answer.
    if (s.isComputer[side] == 0) {
      if (!g.position->HasEvasion()) return end(SASHITE_TSUMI, side * 16 + 8);
      if (s.TellOute != 0) {
        m_services.boxes->Show(kTextOute, MB_OK);
        if (!*alive) return 0;
      }
    }
  }
  if (kind == KIND_TSUMEDOJO && side == 0) {
    // PlyOf gives the ply of the next move: with runPly 7 and next ply 5, two are left. At 0 the
    // attacker has run out, and GameOver gives that its own wording.
    const int left = s.runPly - PlyOf(g.current);
    if (left > 0) {
      char text[32];
      std::snprintf(text, sizeof text, "残り%d手", left);
      SetStatus(CMainFrame::PANE_THINKING, text);
    } else {
      return end(SASHITE_MAKE, side * 16 + 8);
    }
  }

  if (waitVoice) {
    SetBusy(BUSY_VOICE, 0);
    StartSoundWait();
  } else {
    // Without a voice to wait for, the next turn starts inside this call. When the move came from
    // OnComputerMove, that happens before its claim is released.
    OnNextTurn();
  }
  return 1;
}

// --- the end of a game -------------------------------------------------------------

int CKVSView::GameOver(int result) {
  CKVSDoc& doc = *m_services.doc;
  AppSettings& s = *m_services.settings;
  GameState& g = *doc.m_pGame;
  CloseTimedBox();
  if (m_dragState != 0) CancelDrag(true);
  // A wait for the voice still running belongs to the game that ends.
  m_voiceSerial.fetch_add(1);
  SoundManager* sound = Sound();
  if (sound != nullptr) sound->Stop();
  const bool voices = sound != nullptr && s.Sound[0] != 0 && s.Sound[6] != 0;
  if (m_services.computer != nullptr) m_services.computer->GameExit();
  TimerControl(TIMER_CLOCK_STOP);
  RefreshPieces();
  BlitBoard();

  // The kind must be read now, because SetGameState below replaces the state word and the
  // follow-up at the end still needs it.
  const uint32_t kind = s.stateFlags & KIND_MASK;
  const bool dojo = kind == KIND_TSUMEDOJO || kind == KIND_DAIDODOJO;
  const int side = g.position->teban & 1;
  if (dojo) {
    // In a dojo a computer that resigns or loses counts as mated, and a user with SASHITE_MAKE has
    // used up the moves. The winner is the same either way; only the text and the phrase change.
    if (s.isComputer[side] != 0 && (result == SASHITE_TORYO || result == SASHITE_MAKE)) result = SASHITE_TSUMI;
    else if (s.isComputer[side] == 0 && result == SASHITE_MAKE) result = RESULT_MOVES_EXCEEDED;
  }
  const bool oneComputer = (s.isComputer[0] != 0) != (s.isComputer[1] != 0);
  std::string names[2];
  if (!oneComputer) {
    const int code = g.position->teaiwari;
    // Handicap games call side 0 shitate and side 1 uwate. An even game and a tsume position use
    // the ordinary names of first and second player.
    const bool handicap = code != TEAI_HIRATE && code != TEAI_TSUME;
    names[0] = handicap ? "下手" : "先手";
    names[1] = handicap ? "上手" : "後手";
  } else {
    for (int i = 0; i < 2; ++i) names[i] = s.isComputer[i] != 0 ? "コンピュータ" : "あなた";
  }
  const char* text = "";
  int winner = -1;  // -1 none
  int phrase = -1;
  // Most results are judged from the side to move: if side 1 is mated, side 0 wins. Perpetual
  // check is the exception, since its type already names the checking side, which loses. Results
  // not listed have no winner.
  switch (result) {
    case SASHITE_TSUMI: text = "詰みです。"; winner = 1 - side; phrase = 12; break;
    case SASHITE_TORYO: text = "投了です。"; winner = 1 - side; break;
    case SASHITE_KIREMAKE: text = "時間切れです。"; winner = 1 - side; phrase = 11; break;
    case SASHITE_MAKE: winner = 1 - side; break;
    case SASHITE_HANSOKUMAKE: text = "反則です。"; winner = 1 - side; break;
    case SASHITE_HANSOKUGACHI: text = "反則です。"; winner = side; break;
    case SASHITE_KACHI: winner = side; break;
    case SASHITE_JISHOGI: text = "持将棋です。"; break;
    case SASHITE_SENNICHITE: text = "千日手です。"; break;
    case SASHITE_SENNICHITE_GOTEOUTE: text = "連続王手の千日手です。"; winner = 0; break;
    case SASHITE_SENNICHITE_SENTEOUTE: text = "連続王手の千日手です。"; winner = 1; break;
    case RESULT_MOVES_EXCEEDED: text = "手数オーバーです。"; winner = 1 - side; break;
    default: break;
  }
  const int voice = s.ByoYomiType;
  if (voices && phrase >= 0) sound->PlayPhrase(voice, phrase);
  if (voices && !dojo && kind != KIND_NINTEI && oneComputer) {
    // The seed is taken from the tick source, so the choice of phrases varies from game to game.
    m_randSeed = m_tickSource->Tick();
    const int ply = PlyOf(g.current);
    // Rand gives at most 32767, so r yields 0 to 32. Odd values are 16 of the 33 and multiples of
    // four are 9, so the tests below are only roughly a half and a quarter.
    auto r = [this] { return Rand() / 1019; };
    if (winner >= 0 && s.isComputer[winner] != 0) {
      if (result == SASHITE_KACHI) sound->PlayPhrase(voice, 13);
      sound->PlayPhrase(voice, 2);
      const int n = r();
      if (ply < 120) {
        if (n % 2 == 1) sound->PlayPhrase(voice, 7);
      } else if (n % 4 == 0) {
        sound->PlayPhrase(voice, 7);
      } else {
        sound->PlayPhrase(0, 9);
      }
    } else if (winner >= 0) {
      if (r() % 2 == 1) {
        sound->PlayPhrase(voice, 4);
        // From ply 120 on a second draw decides between the two phrases; in a shorter game the
        // draw is skipped.
        if (ply < 120 || r() % 2 == 1) sound->PlayPhrase(voice, 7);
        else sound->PlayPhrase(voice, 8);
      } else {
        sound->PlayPhrase(voice, r() % 2 == 1 ? 6 : 5);
        sound->PlayPhrase(voice, 4);
      }
    } else {
      sound->PlayPhrase(voice, 3);
      sound->PlayPhrase(voice, 7);
    }
  }
  // The mode changes before the box opens. A turn message that arrives while the result is on
  // screen then fails OnNextTurn's test for a running game.
  doc.SetGameState(STATE_WORD_VIEWING);
  std::string message = text;
  // The reason may be empty, as with SASHITE_KACHI, and then only the winner is named. A mate of
  // side 1 in an even game between two users reads "詰みです。先手の勝ちです。".
  if (winner >= 0) {
    message += names[winner];
    message += kTextWins;
  } else {
    message += kTextDraw;
  }
  m_services.boxes->Show(message, kvs::platform::MB_OK);
  // A game against the computer goes on to its mode's follow-up with the
  // outcome: 1 the user won, 2 the computer won, 3 no winner.
  if (oneComputer) {
    const int outcome = winner < 0 ? 3 : s.isComputer[winner] != 0 ? 2 : 1;
    switch (kind) {
      case KIND_NORMAL: doc.ShowKansou(outcome); break;
      case KIND_TSUMEDOJO: doc.FinishTsumeProblem(outcome); break;
      case KIND_DAIDODOJO: doc.FinishDaidoProblem(outcome); break;
      case KIND_NINTEI: doc.FinishNintei(outcome); break;
      default: break;
    }
  }
  return 1;
}
