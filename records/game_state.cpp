/*
 * Keeps a game's record tree, its current node and a separate copy of the board in step, and works
 * out results by walking the record. The repetition check and the clock replay both start at the
 * current node and follow owners and arrival moves back to the start, so they depend on which
 * parent is selected where lines join. Neither changes the game: one unmakes moves on a copy of
 * the board, the other writes to the caller's clocks. Pasting extends the tree below the current
 * node without moving it.
 */
#include "records/game_state.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// Positions can have several parents, so the way back follows the selected one and falls back to
// the first when that lookup gives none.
KifuMoveNode* ArrivalOf(const KifuPositionNode* at) {
  if (at == nullptr || at->parent_count <= 0) return nullptr;
  KifuMoveNode* parent = at->GetParent(at->parent_selected);
  return parent != nullptr ? parent : at->parents[0];
}

int32_t Saturate(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

// Works in 64 bits so that sums cannot overflow before they are clamped. For example, with 10 s of
// main time left, a byo-yomi of 30 and a charge of 105, 95 s spill over and 65 exceed the
// byo-yomi; that starts 2 minutes, so two counts go, time becomes 5 and last_charge -55.
void ChargeClock(ClockState& clock, int seconds) {
  int64_t s = seconds > 0 ? seconds : 0;
  switch (clock.phase) {
    case CLOCK_PHASE_FREE:
      clock.time = Saturate(int64_t{clock.time} + s);
      clock.last_charge = static_cast<int32_t>(s);
      return;
    case CLOCK_PHASE_MAIN:
      // Using up the main time exactly leaves the phase at main with 0 left; the next charge above
      // 0 moves on to byo-yomi.
      if (clock.time >= s) {
        clock.time = Saturate(clock.time - s);
        clock.last_charge = static_cast<int32_t>(s);
        return;
      }
      s -= clock.time;
      clock.time = 0;
      clock.phase = CLOCK_PHASE_BYOYOMI;
      [[fallthrough]];
    case CLOCK_PHASE_BYOYOMI: {
      if (clock.byoyomi >= s) {
        clock.time = static_cast<int32_t>(s);
        clock.last_charge = static_cast<int32_t>(s);
        return;
      }
      // Every started minute beyond the byo-yomi uses one count; the period
      // shows the seconds of the last minute started (1 to 60), and the
      // charge what is left of it, 0 or below.
      const int64_t over = s - clock.byoyomi;
      const int64_t minutes = (over + 59) / 60;
      clock.counts_left = Saturate(std::max<int64_t>(0, int64_t{clock.counts_left} - minutes));
      clock.time = static_cast<int32_t>(over - 60 * (minutes - 1));
      clock.last_charge = static_cast<int32_t>(over - 60 * minutes);
      return;
    }
    // Other phases, such as the consideration minute, only note the charge; their time and counts
    // stay as they are.
    default:
      clock.last_charge = static_cast<int32_t>(s);
      return;
  }
}


void ClockState::Init(int main_seconds, int byoyomi_seconds, int count_minutes) {
  main_time = main_seconds == 0 && byoyomi_seconds == 0 && count_minutes == 0 ? -1 : main_seconds;
  byoyomi = byoyomi_seconds;
  count = count_minutes;
  last_charge = 0;
  if (main_time < 0) {
    phase = CLOCK_PHASE_FREE;
  } else {
    phase = main_time == 0 ? CLOCK_PHASE_BYOYOMI : CLOCK_PHASE_MAIN;
  }
  time = main_time < 0 ? 0 : main_time;
  counts_left = count_minutes;
}

GameState::GameState()
    : record(new KifuRecord), position(new KifuPosition(record->root->next->position)) {
  current = record->root;
}

// The current node belongs to the record's tree, so it is not deleted separately.
GameState::~GameState() {
  delete record;
  delete position;
}

void GameState::NewGame(int code) {
  current = record->root;
  record->Reset(code);
  *position = record->root->next->position;
  modified = 0;
  path.Clear();
}

int GameState::CheckSennichite() const {
  KifuPosition copy = *position;
  uint32_t key[2];
  copy.ComputeHash(key);
  // Per side: -1 not yet seen to move, 0 once out of check, 1 in check at
  // every turn so far.
  int in_check[2] = {-1, -1};
  // The side to move now counts as well, since its check state belongs to the run being judged.
  in_check[copy.teban & 1] = copy.InCheck(copy.teban & 1) ? 1 : 0;
  int occurrences = 1;
  for (const KifuMoveNode* node = current;
       node != nullptr && node->owner != nullptr && node->next != nullptr && node->next->ply > 0;
       node = ArrivalOf(node->owner)) {
    // A special move leaves the position as it was: nothing to take back
    // and no new occurrence.
    if (node->move.type != SASHITE_NORMAL) continue;
    // A move that cannot be taken back ends the search with no repetition reported.
    if (copy.UnmakeMove(node->move) == 0) return SASHITE_NORMAL;
    const int side = copy.teban & 1;
    if (in_check[side] != 0) in_check[side] = copy.InCheck(side) ? 1 : 0;
    uint32_t here[2];
    copy.ComputeHash(here);
    if (here[0] != key[0] || here[1] != key[1]) continue;
    // The current position is the first occurrence, so the third earlier match is the fourth and
    // decides the result.
    if (occurrences < 3) {
      ++occurrences;
      continue;
    }
    // A side in check at every turn back to the first of the four occurrences means the other side
    // kept giving check.
    if (in_check[0] != 0) return SASHITE_SENNICHITE_GOTEOUTE;
    if (in_check[1] != 0) return SASHITE_SENNICHITE_SENTEOUTE;
    return SASHITE_SENNICHITE;
  }
  return SASHITE_NORMAL;
}

void GameState::ComputeClocks(ClockState (&clocks)[2]) const {
  for (ClockState& clock : clocks) {
    // The incoming phase matters: a clock still marked free stays unlimited even if its main time
    // is set, so Init has to come first.
    if (clock.phase == CLOCK_PHASE_FREE || clock.phase == 1 || clock.main_time < 0) {
      clock.phase = CLOCK_PHASE_FREE;
      clock.time = 0;
    } else {
      clock.time = clock.main_time;
      clock.phase = clock.main_time != 0 ? CLOCK_PHASE_MAIN : CLOCK_PHASE_BYOYOMI;
    }
    clock.last_charge = 0;
    clock.counts_left = clock.count;
  }
  std::vector<const KifuMoveNode*> line;
  // Collected from the last move back, then charged in playing order, because each charge depends
  // on the phase the earlier ones left.
  for (const KifuMoveNode* node = current; node != nullptr && node->owner != nullptr;
       node = ArrivalOf(node->owner)) {
    line.push_back(node);
  }
  for (auto it = line.rbegin(); it != line.rend(); ++it) {
    // The side to move before the move made it (for a special move too,
    // which leaves the side to move unchanged).
    const int side = (*it)->owner->position.teban & 1;
    ChargeClock(clocks[side], (*it)->seconds);
  }
}

// Positions are compared only where the source has a move to add, so a source without further
// moves pastes nothing and still answers true.
bool GameState::PasteLine(const KifuMoveNode* node, bool select) {
  if (node == nullptr || node->next == nullptr || current == nullptr || current->next == nullptr) {
    return false;
  }
  const KifuPositionNode* from = node->next;
  KifuPositionNode* to = current->next;
  bool pasted = true;
  bool added_any = false;
  while (from->child_count > 0) {
    if (to->position.Differs(from->position)) {
      pasted = false;
      break;
    }
    const KifuMoveNode* child = from->GetChild(from->child_selected);
    if (child == nullptr) child = from->children[0];
    KifuMoveNode* added = to->AddMove(child->move, child->seconds, &child->analysis, -1,
                                      record->table, JoinPolicy::None(), false);
    added_any = true;
    if (select && to->child_count > 1) {
      // Selection is held as an index, so the added node has to be looked up among its siblings.
      for (int i = 0; i < to->child_count; ++i) {
        if (to->children[i] == added) to->child_selected = i;
      }
    }
    if (child->next == nullptr || added->next == nullptr) break;
    from = child->next;
    to = added->next;
  }
  // Moves pasted before a position that differs stay, so the list shows
  // them too.
  if (pasted || added_any) {
    // A chosen move changes the selected line below the current node.
    if (select && record->FindOnLine(current) != nullptr) record->RethreadBelow(current->next);
    record->RefreshList(current->next->ply);
  }
  return pasted;
}

void GameState::ClearComments() {
  for (KifuMoveNode* node = record->NextNode(nullptr); node != nullptr;
       node = record->NextNode(node)) {
    node->comment.Clear();
  }
}
