// The game clock on the board view: the clock timer's tick counts the
// seconds of the side to move through main time, byo-yomi and the
// consideration units, asks for the countdown voices, and ends the game
// when the time has run out.
#include <algorithm>
#include <cstdint>
#include <memory>

#include "app/frame/kvs_view.h"
#include "app/sound_manager.h"

namespace {

// Seconds are kept within int32 whatever a hand-edited clock holds.
int32_t Saturate(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// A consideration unit lasts one minute.
constexpr int32_t kUnitSeconds = 60;

}  // namespace

bool CKVSView::OnClockTick() {
  ViewTimerState& t = m_timer;
  // A late timer catches up one second per tick.
  if (static_cast<std::uint32_t>(m_tickSource->Tick() - t.clockSecondStart) < 1000) return true;
  t.clockSecondStart += 1000;

  AppSettings& s = *m_services.settings;
  const int side = m_services.doc->m_pGame->position->teban & 1;
  ClockState& c = s.clocks[side];
  const bool computer = s.isComputer[side] != 0;
  // The computer never loses on time in byo-yomi: its last second waits
  // for its move.
  if (computer && c.counts_left <= 0 &&
      ((c.phase == CLOCK_PHASE_BYOYOMI && int64_t{c.time} + 1 == c.byoyomi) ||
       (c.phase == CLOCK_PHASE_COUNTING && c.time == kUnitSeconds - 1))) {
    return true;
  }
  c.last_charge = Saturate(int64_t{c.last_charge} + 1);
  c.time = Saturate(int64_t{c.time} + (c.phase == CLOCK_PHASE_MAIN ? -1 : 1));

  SoundManager* sound = Sound();
  const bool voices = !computer && s.Sound[0] != 0 && s.Sound[4] != 0 && sound != nullptr;
  const int voice = s.ByoYomiType;
  bool timeUp = false;
  switch (c.phase) {
    case CLOCK_PHASE_MAIN:
      if (c.time > 0) {
        // Sudden death counts the last seconds aloud.
        if (voices && c.byoyomi <= 0 && c.counts_left <= 0) sound->PlaySeconds(voice, c.time);
        break;
      }
      if (voices) sound->PlayByoyomi(voice, c.byoyomi, c.counts_left);
      c.time = 0;
      if (c.byoyomi <= 0 && c.counts_left <= 0) {
        timeUp = true;
        break;
      }
      c.phase = CLOCK_PHASE_BYOYOMI;
      [[fallthrough]];
    case CLOCK_PHASE_BYOYOMI:
      if (c.time < c.byoyomi) {
        if (voices) sound->PlayCountdown(voice, c.time, c.byoyomi, c.counts_left);
        break;
      }
      if (c.counts_left <= 0) {
        timeUp = true;
        break;
      }
      c.time = kUnitSeconds;
      c.phase = CLOCK_PHASE_COUNTING;
      [[fallthrough]];
    case CLOCK_PHASE_COUNTING:
      if (c.time < kUnitSeconds) {
        if (voices) sound->PlayCountdown(voice, c.time, kUnitSeconds, c.counts_left);
        break;
      }
      if (c.counts_left <= 0) {
        timeUp = true;
        break;
      }
      --c.counts_left;
      c.time = 0;
      if (voices) sound->PlayResultPhrase(voice, c.counts_left, c.count, side);
      break;
    default:
      break;  // no limit: the seconds only count up
  }

  // Once a second only the side's panel is redrawn and copied.
  DrawClocks(side);
  PaintClock(side);
  if (!timeUp) return true;
  const std::shared_ptr<bool> alive = m_alive;
  OnTimeUp();
  if (!*alive) return false;
  DrawClocks(side);
  PaintClock(side);
  return true;
}

int CKVSView::OnTimeUp() {
  TimerControl(TIMER_CLOCK_STOP);
  AppSettings& s = *m_services.settings;
  const int side = m_services.doc->m_pGame->position->teban & 1;
  if (ClaimApplying()) {
    if (m_bKeyCursor) ShowKeyCursor(false);
    m_bKeyCursor = 0;
    if (m_dragState != 0) CancelDrag(true);
    // A promotion prompt or a waiting box goes first.
    CloseTimedBox();
    const KifuAnalysis none;
    const std::shared_ptr<bool> alive = m_alive;
    const int result = ApplyMove(SpecialMove(SASHITE_KIREMAKE, side), &none);
    if (*alive) ReleaseApplying();
    return result;
  }
  // A move is being applied: the clock stops one second before the end,
  // and the turn after the move starts it again; a refused move resumes it
  // and the time runs out a second later.
  ClockState& c = s.clocks[side];
  switch (c.phase) {
    case CLOCK_PHASE_MAIN: c.time = 1; break;
    case CLOCK_PHASE_BYOYOMI: c.time = Saturate(int64_t{c.byoyomi} - 1); break;
    case CLOCK_PHASE_COUNTING: c.time = kUnitSeconds - 1; break;
    default: break;
  }
  return 0;
}
