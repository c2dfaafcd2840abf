#include "engine/make_move.h"

#include <cstdlib>
#include <cstring>

#include "engine/attack_walk.h"
#include "engine/board_geometry.h"
#include "engine/engine_state.h"

// A move changes the contents of one square (a drop) or two (a board move).
// A slider's walk depends only on the cells it visits, and every cell it
// visits holds its entry; so the lines to redo are exactly those of the
// sliders listed on the changed squares, and only from the first changed
// cell along the line. Those parts are removed while the board is old and
// walked again on the new board; the attacks of the moving and the captured
// piece are removed and added whole. The records then equal a rebuild, and
// since lists are sorted by (rank, id) they equal it byte for byte.

namespace {

struct ChangedCells {
  int count;
  int file[2];
  int rank[2];

  bool Has(int f, int r) const {
    for (int i = 0; i < count; ++i) {
      if (file[i] == f && rank[i] == r) return true;
    }
    return false;
  }
};

struct SliderLine {
  uint8_t id;
  uint8_t side;
  int8_t file_step;
  int8_t rank_step;
};

// Two squares with at most 2 x 18 entries each.
constexpr int kMaxLines = 4 * ATTACK_SLOTS;

// The direction in which the slider id reaches the square along a line, as
// a step; false when it attacks the square by a step or a jump.
bool SlidesOnto(const EnginePosition* p, int side, int id, int file, int rank, int* fs, int* rs) {
  const KomaRecord& k = p->koma[id];
  const int df = file - k.file, dr = rank - k.rank;
  if ((df == 0 && dr == 0) || (df != 0 && dr != 0 && std::abs(df) != std::abs(dr))) return false;
  *fs = Sign(df);
  *rs = Sign(dr);
  return DirectionReach[EngineKind(k.code)][OwnerFrameDirection(side, *fs, *rs)] == 2;
}

// The slider lines through the changed cells, leaving out the pieces whose
// attacks are handled whole.
int CollectLines(const EnginePosition* p, const ChangedCells& cells, int skip1, int skip2, SliderLine* out) {
  int n = 0;
  for (int c = 0; c < cells.count; ++c) {
    const AttackRecord& rec = p->attack[SquareIndex(cells.file[c], cells.rank[c])];
    for (int side = 0; side < 2; ++side) {
      for (int i = 0; i < rec.total[side]; ++i) {
        const int id = rec.ids[side][i];
        int fs, rs;
        if (id == skip1 || id == skip2 || !SlidesOnto(p, side, id, cells.file[c], cells.rank[c], &fs, &rs)) continue;
        bool seen = false;
        for (int j = 0; j < n && !seen; ++j) {
          seen = out[j].id == id && out[j].file_step == fs && out[j].rank_step == rs;
        }
        if (!seen && n < kMaxLines) {
          out[n++] = SliderLine{static_cast<uint8_t>(id), static_cast<uint8_t>(side), static_cast<int8_t>(fs),
                                static_cast<int8_t>(rs)};
        }
      }
    }
  }
  return n;
}

// Calls op on the entries of the line from its first changed cell on.
template <class Op>
void WalkLineFromChange(const EnginePosition* p, const SliderLine& line, const ChangedCells& cells, Op&& op) {
  const KomaRecord& k = p->koma[line.id];
  bool changed = false;
  WalkSlide(p, line.side, k.file, k.rank, line.file_step, line.rank_step, false, [&](int f, int r, bool xray) {
    changed = changed || cells.Has(f, r);
    if (changed) op(f, r, xray);
  });
}

// The slider lines through the changed cells: taken off from their first
// changed cell on while the board is old, walked again once it is new.
class LineUpdate {
 public:
  LineUpdate(EnginePosition* p, const ChangedCells& cells, int skip1, int skip2, PlyAttackLogEntry* log)
      : p_(p), cells_(cells), log_(log), count_(CollectLines(p, cells, skip1, skip2, lines_)) {
    for (int i = 0; i < count_; ++i) {
      const SliderLine& line = lines_[i];
      WalkLineFromChange(p_, line, cells_,
                         [&](int f, int r, bool) { RemoveAttackerLogged(p_, line.side, f, r, line.id, log_); });
    }
  }

  void Redo() {
    for (int i = 0; i < count_; ++i) {
      const SliderLine& line = lines_[i];
      WalkLineFromChange(p_, line, cells_, [&](int f, int r, bool xray) {
        if (xray) {
          InsertAttackerLogged(p_, line.side, f, r, line.id, log_, false);
        } else {
          InsertAttackerLogged(p_, line.side, f, r, line.id, log_, true);
        }
      });
    }
  }

 private:
  EnginePosition* p_;
  ChangedCells cells_;
  PlyAttackLogEntry* log_;
  SliderLine lines_[kMaxLines];
  int count_;
};

// Calls after(file, rank) for each entry of the piece once it is removed.
template <class After>
void RemovePieceAttacks(EnginePosition* p, int id, PlyAttackLogEntry* log, After&& after) {
  const int side = EngineOwnerSide(p->koma[id].code);
  WalkPieceAttacks(p, id, [&](int f, int r, bool) {
    RemoveAttackerLogged(p, side, f, r, id, log);
    after(f, r);
  });
}

// Calls before(file, rank) for each entry of the piece before it is inserted.
template <class Before>
void AddPieceAttacksLogged(EnginePosition* p, int id, PlyAttackLogEntry* log, Before&& before) {
  const int side = EngineOwnerSide(p->koma[id].code);
  WalkPieceAttacks(p, id, [&](int f, int r, bool xray) {
    before(f, r);
    if (xray) {
      InsertAttackerLogged(p, side, f, r, id, log, false);
    } else {
      InsertAttackerLogged(p, side, f, r, id, log, true);
    }
  });
}

void NoCellHook(int, int) {}

int StackTop(const EnginePosition* p, int kind) {
  return FirstPieceId[kind] + p->mochigoma[0][kind] + p->mochigoma[1][kind] - 1;
}

KomaRecord HandRecord(int kind) { return KomaRecord{0, 0, static_cast<EnginePieceCode>(kind)}; }

void TokinInsert(TokinList* list, int id) {
  if (list->count >= sizeof(list->ids)) return;
  int at = list->count;
  while (at > 0 && list->ids[at - 1] > id) {
    list->ids[at] = list->ids[at - 1];
    --at;
  }
  list->ids[at] = static_cast<uint8_t>(id);
  ++list->count;
}

void TokinRemove(TokinList* list, int id) {
  int at = 0;
  while (at < list->count && list->ids[at] != id) ++at;
  if (at == list->count) return;
  for (; at + 1 < list->count; ++at) list->ids[at] = list->ids[at + 1];
  list->ids[--list->count] = 0;
}

// The ThreatSquareList of a logged capture: the squares that the capturing
// piece attacked before the move and no longer attacks, then the squares
// beyond the source square that an opponent slider which attacked the source
// directly newly reaches; each square once, newest at the head.
class ThreatListBuilder {
 public:
  ThreatListBuilder(PlyAttackLogEntry* row, PlyAttackLogEntry** head) : row_(row), head_(head) {}

  // Before the move: the opponent's direct sliders through the source square
  // and how far beyond it each reaches.
  void NoteSourceLines(const EnginePosition* p, int opponent, int fx, int fy, int captured) {
    const AttackRecord& rec = p->attack[SquareIndex(fx, fy)];
    for (int i = 0; i < rec.direct[opponent]; ++i) {
      const int id = rec.ids[opponent][i];
      int fs, rs;
      if (id == captured || !SlidesOnto(p, opponent, id, fx, fy, &fs, &rs)) continue;
      Line& line = lines_[line_count_++];
      line = Line{id, fs, rs, 0};
      line.reach = CountReach(p, opponent, fx, fy, line, 0, nullptr);
    }
    opponent_ = opponent;
    fx_ = fx;
    fy_ = fy;
  }

  void LinkIfAbsent(int file, int rank) {
    const int square = SquareIndex(file, rank);
    if (linked_[square]) return;
    PlyAttackLogEntry* e = &row_[square];
    e->older = *head_;
    e->newer = nullptr;
    if (*head_ != nullptr) (*head_)->newer = e;
    *head_ = e;
    linked_[square] = true;
  }

  void UnlinkIfPresent(int file, int rank) {
    const int square = SquareIndex(file, rank);
    if (!linked_[square]) return;
    PlyAttackLogEntry* e = &row_[square];
    if (e->older != nullptr) e->older->newer = e->newer;
    if (e->newer != nullptr) e->newer->older = e->older;
    if (*head_ == e) *head_ = e->older;
    linked_[square] = false;
  }

  // After the move: links the cells that the noted lines newly reach.
  void LinkSourceLines(const EnginePosition* p) {
    for (int i = 0; i < line_count_; ++i) CountReach(p, opponent_, fx_, fy_, lines_[i], lines_[i].reach, this);
  }

 private:
  struct Line {
    int id;
    int fs;
    int rs;
    int reach;
  };

  // Number of cells beyond the source along the line that hold the slider's
  // entry; cells from index `from` on are linked when a builder is given.
  static int CountReach(const EnginePosition* p, int side, int fx, int fy, const Line& line, int from,
                        ThreatListBuilder* link) {
    int n = 0;
    for (int f = fx + line.fs, r = fy + line.rs; p->ban[f][r] < PIECE_ID_WALL; f += line.fs, r += line.rs) {
      const AttackRecord& rec = p->attack[SquareIndex(f, r)];
      bool present = false;
      for (int i = 0; i < rec.total[side] && !present; ++i) present = rec.ids[side][i] == line.id;
      if (!present) break;
      if (link != nullptr && n >= from) link->LinkIfAbsent(f, r);
      ++n;
    }
    return n;
  }

  PlyAttackLogEntry* row_;
  PlyAttackLogEntry** head_;
  bool linked_[81] = {};
  Line lines_[ATTACK_SLOTS] = {};
  int line_count_ = 0;
  int opponent_ = 0;
  int fx_ = 0;
  int fy_ = 0;
};

void DoDrop(EnginePosition* p, const EngineMove* m, int s, PlyAttackLogEntry* log) {
  const int tx = m->to_x, ty = m->to_y, id = m->my_number;
  const int kind = EngineBaseKind(m->my_koma);
  LineUpdate lines(p, ChangedCells{1, {tx, 0}, {ty, 0}}, id, id, log);

  if (kind == EKOMA_FU) {
    p->fuRank[s][tx] = static_cast<uint8_t>(ty);
  } else {
    --p->mochiCount[s];
  }
  p->ban[tx][ty] = static_cast<uint8_t>(id);
  p->koma[id] = KomaRecord{static_cast<int8_t>(tx), static_cast<int8_t>(ty), m->my_koma};
  p->mochiIds[StackTop(p, kind)] = 0;
  --p->mochigoma[s][kind];

  AddPieceAttacksLogged(p, id, log, NoCellHook);
  lines.Redo();
}

void UndoDrop(EnginePosition* p, const EngineMove* m, int s, PlyAttackLogEntry* log) {
  const int tx = m->to_x, ty = m->to_y, id = m->my_number;
  const int kind = EngineBaseKind(m->my_koma);
  LineUpdate lines(p, ChangedCells{1, {tx, 0}, {ty, 0}}, id, id, log);
  RemovePieceAttacks(p, id, log, NoCellHook);

  p->ban[tx][ty] = PIECE_ID_EMPTY;
  p->koma[id] = HandRecord(kind);
  ++p->mochigoma[s][kind];
  p->mochiIds[StackTop(p, kind)] = static_cast<uint8_t>(id);
  if (kind == EKOMA_FU) {
    p->fuRank[s][tx] = 0;
  } else {
    ++p->mochiCount[s];
  }

  lines.Redo();
}

void DoBoardMove(EnginePosition* p, const EngineMove* m, int s, PlyAttackLogEntry* log, ThreatListBuilder* threats) {
  const int o = s ^ 1;
  const int fx = m->from_x, fy = m->from_y, tx = m->to_x, ty = m->to_y;
  const int id = m->my_number, his = m->his_number;
  const bool capture = m->his_koma != KomaNASHI;
  const EnginePieceCode code = m->nari ? static_cast<EnginePieceCode>(m->my_koma | EKOMA_NARI) : m->my_koma;
  if (threats != nullptr) threats->NoteSourceLines(p, o, fx, fy, his);
  LineUpdate lines(p, ChangedCells{2, {fx, tx}, {fy, ty}}, id, capture ? his : id, log);
  RemovePieceAttacks(p, id, log, [&](int f, int r) {
    if (threats != nullptr) threats->LinkIfAbsent(f, r);
  });
  if (capture) RemovePieceAttacks(p, his, log, NoCellHook);

  if (EngineKind(m->my_koma) == EKOMA_FU) {
    if (m->nari) {
      p->fuRank[s][tx] = 0;
      TokinInsert(&p->tokinList[s], id);
    } else {
      p->fuRank[s][tx] = static_cast<uint8_t>(ty);
    }
  }
  p->ban[fx][fy] = PIECE_ID_EMPTY;
  p->ban[tx][ty] = static_cast<uint8_t>(id);
  p->koma[id] = KomaRecord{static_cast<int8_t>(tx), static_cast<int8_t>(ty), code};
  if (capture) {
    const int kind = EngineBaseKind(m->his_koma);
    if (EngineKind(m->his_koma) == EKOMA_FU) {
      p->fuRank[o][tx] = 0;
    } else if (EngineKind(m->his_koma) == (EKOMA_FU | EKOMA_NARI)) {
      TokinRemove(&p->tokinList[o], his);
    }
    if (kind != EKOMA_FU) ++p->mochiCount[s];
    p->koma[his] = HandRecord(kind);
    ++p->mochigoma[s][kind];
    p->mochiIds[StackTop(p, kind)] = static_cast<uint8_t>(his);
  }

  AddPieceAttacksLogged(p, id, log, [&](int f, int r) {
    if (threats != nullptr) threats->UnlinkIfPresent(f, r);
  });
  lines.Redo();
  if (threats != nullptr) threats->LinkSourceLines(p);
}

void UndoBoardMove(EnginePosition* p, const EngineMove* m, int s, PlyAttackLogEntry* log) {
  const int o = s ^ 1;
  const int fx = m->from_x, fy = m->from_y, tx = m->to_x, ty = m->to_y;
  const int id = m->my_number, his = m->his_number;
  const bool capture = m->his_koma != KomaNASHI;
  LineUpdate lines(p, ChangedCells{2, {fx, tx}, {fy, ty}}, id, id, log);
  RemovePieceAttacks(p, id, log, NoCellHook);

  if (EngineKind(m->my_koma) == EKOMA_FU) {
    p->fuRank[s][fx] = static_cast<uint8_t>(fy);
    if (m->nari) TokinRemove(&p->tokinList[s], id);
  }
  p->ban[fx][fy] = static_cast<uint8_t>(id);
  p->koma[id] = KomaRecord{static_cast<int8_t>(fx), static_cast<int8_t>(fy), m->my_koma};
  p->ban[tx][ty] = static_cast<uint8_t>(capture ? his : PIECE_ID_EMPTY);
  if (capture) {
    const int kind = EngineBaseKind(m->his_koma);
    p->mochiIds[StackTop(p, kind)] = 0;
    --p->mochigoma[s][kind];
    if (EngineKind(m->his_koma) == EKOMA_FU) {
      p->fuRank[o][tx] = static_cast<uint8_t>(ty);
    } else if (EngineKind(m->his_koma) == (EKOMA_FU | EKOMA_NARI)) {
      TokinInsert(&p->tokinList[o], his);
    }
    if (kind != EKOMA_FU) --p->mochiCount[s];
    p->koma[his] = KomaRecord{static_cast<int8_t>(tx), static_cast<int8_t>(ty), m->his_koma};
  }

  AddPieceAttacksLogged(p, id, log, NoCellHook);
  if (capture) AddPieceAttacksLogged(p, his, log, NoCellHook);
  lines.Redo();
}

}  // namespace

void DoMove(EngineState& state, EnginePosition* p, const EngineMove* m, int log) {
  const int s = p->teban;
  if (m->from_x == MOVE_PASS) {
    p->teban = static_cast<uint8_t>(s ^ 1);
    return;
  }
  PlyAttackLogEntry* row = AttackLogRow(state, log);
  if (row != nullptr) state.ThreatSquareList[state.SearchPly + 1] = nullptr;
  if (m->from_x == MOVE_DROP) {
    DoDrop(p, m, s, row);
  } else if (row != nullptr && m->his_koma != KomaNASHI) {
    ThreatListBuilder threats(row, &state.ThreatSquareList[state.SearchPly + 1]);
    DoBoardMove(p, m, s, row, &threats);
  } else {
    DoBoardMove(p, m, s, row, nullptr);
  }
  ++state.SearchPly;
  p->teban = static_cast<uint8_t>(s ^ 1);
}

void UndoMove(EngineState& state, EnginePosition* p, const EngineMove* m, int log) {
  const int s = p->teban ^ 1;
  p->teban = static_cast<uint8_t>(s);
  if (m->from_x == MOVE_PASS) return;
  --state.SearchPly;
  PlyAttackLogEntry* row = AttackLogRow(state, log);
  if (m->from_x == MOVE_DROP) {
    UndoDrop(p, m, s, row);
  } else {
    UndoBoardMove(p, m, s, row);
  }
}

void ExtendSlidingAttack(EngineState& state, EnginePosition* p, int side, int file, int rank, int file_step,
                         int rank_step, int xray_level, int id, int log) {
  if (file < 1 || file > 9 || rank < 1 || rank > 9 || std::abs(file_step) > 1 || std::abs(rank_step) > 1 ||
      (file_step == 0 && rank_step == 0)) {
    return;
  }
  PlyAttackLogEntry* row = AttackLogRow(state, log);
  WalkSlide(p, side, file, rank, file_step, rank_step, xray_level > 0,
            [&](int f, int r, bool xray) { InsertAttackerLogged(p, side, f, r, id, row, !xray); });
}

void CutSlidingAttack(EngineState& state, EnginePosition* p, int side, int file, int rank, int file_step, int rank_step,
                      int id, int log) {
  if (file < 1 || file > 9 || rank < 1 || rank > 9 || std::abs(file_step) > 1 || std::abs(rank_step) > 1 ||
      (file_step == 0 && rank_step == 0)) {
    return;
  }
  PlyAttackLogEntry* row = AttackLogRow(state, log);
  for (;;) {
    file += file_step;
    rank += rank_step;
    const int cell = p->ban[file][rank];
    if (cell >= PIECE_ID_WALL || !RemoveAttackerLogged(p, side, file, rank, id, row)) return;
    if (cell == PIECE_ID_EMPTY) continue;
    const EnginePieceCode code = p->koma[cell].code;
    if (!IsOwnedBy(code, side) && EngineKind(code) != EKOMA_OU) return;
  }
}
