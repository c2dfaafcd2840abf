// Position keys, the proof table, move codes and table allocation.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/monotonic_clock.h"
#include "engine/move_list.h"
#include "engine/position_key.h"
#include "mate/tsume.h"

namespace {

// Hand fields from the pawn upward: width mask and width.
constexpr uint32_t kFieldMask[7] = {31, 7, 7, 7, 7, 3, 3};
// Together 21 bits, so a packed hand fills w[2] up to bit 20, just below the turn bit (21) and the
// attacker bit (22).
constexpr int kFieldWidth[7] = {5, 3, 3, 3, 3, 2, 2};
// Hand value widths from the rook downward (kinds 1..7).
constexpr int kHandWidth[8] = {0, 2, 2, 3, 3, 3, 3, 5};

void XorPiece(const EngineState& engine, TsumeKey* key, int square, EnginePieceCode code) {
  // XOR undoes itself, so the same call puts a piece on a square and takes it off.
  const uint32_t* words = engine.ZobristKeys[ZobristBoardEntry(square, ZobristKindIndex(code), EngineOwnerSide(code))];
  key->w[0] ^= words[0];
  key->w[1] ^= words[1];
  key->w[2] ^= words[2];
}

// -1 when some field of a is below b's, +1 when some is above, 2 both, 0 equal.
int HandOrder(uint32_t a, uint32_t b) {
  bool above = false, below = false;
  // Compared field by field, because the packed number does not tell which hand is better: a rook
  // packs to more than two pawns, yet the answer is 2, as each hand has something the other lacks.
  for (int f = 0; f < 7; ++f) {
    const uint32_t x = a & kFieldMask[f], y = b & kFieldMask[f];
    above = above || x > y;
    below = below || x < y;
    a >>= kFieldWidth[f];
    b >>= kFieldWidth[f];
  }
  if (above && below) return 2;
  return above ? 1 : below ? -1 : 0;
}

bool SameBoardAndAttacker(const TsumeKey& a, const TsumeKey& b) {
  // The shift drops the hand and the turn bit alike. Callers that need the same side to move
  // compare w[2] >> 21 as well.
  return a.w[0] == b.w[0] && a.w[1] == b.w[1] && (a.w[2] >> 22) == (b.w[2] >> 22);
}

int MovementClass(EnginePieceCode code) {
  // Picks the step layout of a move code: 0 for pieces that run straight, 1 for those that run
  // diagonally, 2 for short steps. Encoder and decoder must both ask with the piece as it was
  // before the move.
  switch (EngineKind(code)) {
    case EKOMA_HI:
    case EKOMA_KY:
    case EKOMA_HI | EKOMA_NARI:
      return 0;
    case EKOMA_KA:
    case EKOMA_KA | EKOMA_NARI:
      return 1;
    default:
      return 2;
  }
}

// C++ keeps the sign of a remainder, so 9 is added before the second one: -3 becomes 6.
int Mod9(int d) { return ((d % 9) + 9) % 9; }
int Wrap(int v) {
  // Undoes Mod9: from file 7 a stored 6 gives 13 and so 4. A change d and its twin d - 9 cannot
  // both stay on nine files, so the reading is unique.
  if (v <= 0) return v + 9;
  if (v >= 10) return v - 9;
  return v;
}

}  // namespace

TsumeSolver::TsumeSolver(EngineState& engine)
    : engine_(engine),
      moves_(new EngineMove[TSUME_MOVE_STACK + MAX_ENGINE_MOVES]()),
      children_(new TsumeChild[TSUME_MOVE_STACK + MAX_ENGINE_MOVES]()),
      order_(new int32_t[TSUME_MOVE_STACK + MAX_ENGINE_MOVES]()) {
  engine_.Tsume = this;
}

TsumeSolver::~TsumeSolver() {
  // Another solver may have registered with the engine since, and its pointer must stay.
  if (engine_.Tsume == this) engine_.Tsume = nullptr;
}

uint32_t TsumeSolver::SteadyTick() { return static_cast<uint32_t>(MonotonicMs()); }

// ---------------------------------------------------------------------------
// Keys

void TsumeSolver::TsumeHashKey(const EnginePosition* p, TsumeKey* key) const {
  *key = TsumeKey{{0, 0, 0}};
  for (int id = 0; id < PIECE_ID_COUNT; ++id) {
    const KomaRecord& k = p->koma[id];
    // Pieces in hand have no square and enter through the counts below.
    if (!IsBoardSquare(k.file, k.rank)) continue;
    XorPiece(engine_, key, SquareIndex(k.file, k.rank), k.code);
  }
  uint32_t hand = 0;
  for (int kind = EKOMA_HI; kind <= EKOMA_FU; ++kind) {
    // Shifting before each addition leaves the rook highest and the pawn lowest: one rook and two
    // pawns give (1 << 19) + 2. The defender's hand is left out; within one search it follows from
    // the board and the attacker's hand.
    hand = (hand << kHandWidth[kind]) + p->mochigoma[AttackerSide][kind];
  }
  key->w[2] += hand + (static_cast<uint32_t>(p->teban & 1) << 21) + (static_cast<uint32_t>(AttackerSide) << 22);
}

void TsumeSolver::UpdateTsumeHashKey(TsumeKey* key, const EngineMove* m) const {
  // Must give what TsumeHashKey would compute after the move, as the search carries its keys
  // forward this way and does not rebuild them.
  key->w[2] ^= TSUME_TURN_BIT;
  if (m->from_x == MOVE_PASS) return;
  const int mover = EngineOwnerSide(m->my_koma);
  const int to = SquareIndex(m->to_x, m->to_y);
  if (m->from_x == MOVE_DROP) {
    // Just the attacker's hand is in the key, so a defender's drop changes the board part alone.
    if (mover == AttackerSide) key->w[2] -= TsumeHandUnit[EngineBaseKind(m->my_koma)];
    XorPiece(engine_, key, to, m->my_koma);
    return;
  }
  XorPiece(engine_, key, SquareIndex(m->from_x, m->from_y), m->my_koma);
  XorPiece(engine_, key, to, static_cast<EnginePieceCode>(m->my_koma | (m->nari ? EKOMA_NARI : 0)));
  if (m->his_koma != KomaNASHI) {
    XorPiece(engine_, key, to, m->his_koma);
    // The base kind is added, since a captured promoted piece goes to the hand unpromoted.
    if (mover == AttackerSide) key->w[2] += TsumeHandUnit[EngineBaseKind(m->his_koma)];
  }
}

// The key must count at least one piece of this kind, or the subtraction borrows from the
// neighbouring field.
void TsumeSolver::RemoveHandFromKey(TsumeKey* key, int kind) { key->w[2] -= TsumeHandUnit[kind]; }

void TsumeSolver::KeyAfterCaptureNoHand(TsumeKey* key, const EngineMove* m) const {
  UpdateTsumeHashKey(key, m);
  // Takes back the unit that UpdateTsumeHashKey has just added for the capture, so the hand ends
  // as it was before the move.
  if (m->from_x > 0 && m->his_koma != KomaNASHI && EngineOwnerSide(m->his_koma) == DefenderSide) {
    RemoveHandFromKey(key, EngineBaseKind(m->his_koma));
  }
}

int TsumeSolver::HandSuperior(const TsumeKey& a, const TsumeKey& b) {
  if (a == b) return 3;
  if (!SameBoardAndAttacker(a, b)) return 0;
  // Order 0 here means equal hands under keys that differ in the turn bit, and it counts as
  // superior. CompareTsumeHands answers 0 in that case.
  const int order = HandOrder(a.w[2] & TSUME_HAND_MASK, b.w[2] & TSUME_HAND_MASK);
  return order == 0 || order == 1 ? 1 : 0;
}

int TsumeSolver::CompareTsumeHands(const TsumeKey& a, const TsumeKey& b) {
  if (a == b) return 3;
  if (!SameBoardAndAttacker(a, b)) return 0;
  switch (HandOrder(a.w[2] & TSUME_HAND_MASK, b.w[2] & TSUME_HAND_MASK)) {
    case 1:
      return 1;
    case -1:
      return 2;
    default:
      return 0;
  }
}

// ---------------------------------------------------------------------------
// Table

int TsumeSolver::LookupTsumeHash(const TsumeKey& key, int* pn_out, int* dn_out, int* terminal, int* mark) const {
  // result is 3 for an entry with this very key, 4 when other hands on the same board gave
  // something, and 0 for nothing found. An unknown position counts as 1 and 1.
  int pn = 1, dn = 1, result = 0;
  *terminal = 0;
  *mark = 0;
  if (HasTable()) {
    for (uint32_t i = Head(Bucket(key)); i != TSUME_NO_ENTRY; i = table_.entries[i].next) {
      const TsumeHashEntry& e = table_.entries[i];
      if (e.key.w[0] != key.w[0] || e.key.w[1] != key.w[1]) continue;
      if (e.key.w[2] == key.w[2]) {
        // A 0 already here came from another hand's decision and still holds, so an open entry for
        // this key does not overwrite it.
        if (pn != 0) pn = e.pn;
        if (dn != 0) dn = e.dn;
        *terminal = pn == 0 && (e.code & 0x3fff) == 0 ? 1 : 0;
        *mark |= (e.code & TSUME_MARK_BIT) != 0 ? 1 : 0;
        if (pn == 0) {
          dn = TSUME_INF;
          *pn_out = pn;
          *dn_out = dn;
          return 3;
        }
        if (dn == 0) {
          pn = TSUME_INF;
          *pn_out = pn;
          *dn_out = dn;
          return 3;
        }
        result = 3;
        continue;
      }
      // From here on the hands differ; the side to move and the attacker still have to match.
      if ((e.key.w[2] >> 21) != (key.w[2] >> 21)) continue;
      const int c = CompareTsumeHands(key, e.key);
      if (c == 1) {
        // This key has more in hand than the entry. What mates with less also mates with more, so
        // a proof carries over. A disproof does not, and the entry's dn serves as a lower bound.
        if (pn != 0) {
          if (result == 0) result = 4;
          if (e.pn == 0) {
            pn = 0;
            dn = TSUME_INF;
            *terminal = (e.code & 0x3fff) == 0 ? 1 : 0;
          } else if (dn != 0) {
            dn = std::max<int>(dn, e.dn);
          }
        }
      } else if (c == 2) {
        if (result == 0) result = 4;
        // The mirror case, with less in hand: a disproof carries over, a proof does not, and the
        // entry's pn serves as a lower bound.
        if (dn != 0) {
          *mark |= (e.code & TSUME_MARK_BIT) != 0 ? 1 : 0;
          if (e.dn == 0) {
            dn = 0;
            pn = TSUME_INF;
          } else if (pn != 0) {
            pn = std::max<int>(pn, e.pn);
          }
        }
      }
    }
  }
  if (result == 3) {
    if (pn == 0) {
      dn = TSUME_INF;
    } else if (dn == 0) {
      pn = TSUME_INF;
    }
  }
  *pn_out = pn;
  *dn_out = dn;
  return result;
}

TsumeHashEntry* TsumeSolver::NewEntry(const TsumeKey& key) {
  uint32_t index;
  if (table_.used < table_.capacity) {
    index = table_.used++;
  } else {
    // Once the entries are used up, a victim is unlinked from its chain and its place reused.
    index = SelectTsumeHashVictim(Bucket(key));
    if (index == TSUME_NO_ENTRY) return nullptr;
  }
  TsumeHashEntry& e = table_.entries[index];
  const uint32_t b = Bucket(key);
  e.key = key;
  // The head is read after the victim was taken out, since the victim may have been the head of
  // this same chain.
  e.next = Head(b);
  SetHead(b, index);
  return &e;
}

int TsumeSolver::StoreTsumeHash(const TsumeKey& key, int pn, int dn, const EngineMove* move, int mark) {
  if (!HasTable()) return 0;
  pn = std::clamp(pn, 0, TSUME_INF);
  dn = std::clamp(dn, 0, TSUME_INF);
  const uint16_t mark_bit = mark != 0 ? TSUME_MARK_BIT : 0;
  const uint16_t code = static_cast<uint16_t>((move != nullptr ? EncodeTsumeMove(move) : 0) | mark_bit);
  for (uint32_t i = Head(Bucket(key)); i != TSUME_NO_ENTRY; i = table_.entries[i].next) {
    TsumeHashEntry& e = table_.entries[i];
    if (!(e.key == key)) continue;
    // A proof is final: later stores for this key leave it and its move alone.
    if (e.pn == 0) return 1;
    if (pn == 0) {
      e.pn = 0;
      e.dn = static_cast<uint16_t>(dn);
      e.code = code;
    } else if (dn == 0) {
      e.pn = static_cast<uint16_t>(pn);
      e.dn = 0;
      e.code = code;
    } else {
      // Open numbers can rise but not fall, which keeps the provisional pn that TsumeNode stores
      // before it searches. An entry whose pn is at TSUME_INF keeps dn 0 and so stays disproven.
      e.pn = static_cast<uint16_t>(std::max<int>(e.pn, pn));
      if (mark != 0) e.code |= TSUME_MARK_BIT;
      e.dn = e.pn == TSUME_INF ? 0 : static_cast<uint16_t>(std::max<int>(e.dn, dn));
    }
    return 1;
  }
  TsumeHashEntry* e = NewEntry(key);
  // The table is full and no entry could be given up, so this result is dropped.
  if (e == nullptr) return 0;
  e->pn = static_cast<uint16_t>(pn);
  e->dn = static_cast<uint16_t>(dn);
  e->code = code;
  return 1;
}

uint32_t TsumeSolver::SelectTsumeHashVictim(uint32_t home) {
  uint32_t best = TSUME_NO_ENTRY, best_prev = TSUME_NO_ENTRY, best_bucket = 0;
  int best_v = TSUME_INF;
  int examined = 0;
  // Looks at no more than 100 entries, starting with the home chain and going on through the
  // following buckets, past the end to the first.
  for (uint32_t step = 0; step < table_.bucket_count && examined < 100; ++step) {
    const uint32_t b = (home + step) % table_.bucket_count;
    uint32_t prev = TSUME_NO_ENTRY;
    for (uint32_t i = Head(b); i != TSUME_NO_ENTRY && examined < 100; prev = i, i = table_.entries[i].next) {
      ++examined;
      const TsumeHashEntry& e = table_.entries[i];
      const int v = std::max<int>(e.pn, e.dn);
      // An entry with either number at TSUME_INF is decided and is kept. Among the open ones the
      // smallest larger number wins, as the least work is lost with it.
      if (v < TSUME_INF && v < best_v) {
        best_v = v;
        best = i;
        best_prev = prev;
        best_bucket = b;
      }
      // The bar for stopping early rises with the search: 3 for the first 20 entries, 4 for the
      // next 20, up to 7 for the last.
      if (best != TSUME_NO_ENTRY && best_v <= 3 + (examined - 1) / 20) {
        step = table_.bucket_count;  // stop the outer walk too
        break;
      }
    }
  }
  if (best == TSUME_NO_ENTRY) return TSUME_NO_ENTRY;
  // prev is needed because the chains are linked one way; without one, the victim was the head.
  if (best_prev == TSUME_NO_ENTRY) {
    SetHead(best_bucket, table_.entries[best].next);
  } else {
    table_.entries[best_prev].next = table_.entries[best].next;
  }
  return best;
}

// ---------------------------------------------------------------------------
// Move codes

TsumeMoveCode TsumeSolver::EncodeTsumeMove(const EngineMove* m) {
  // A pass shares code 0 with "no move". A board move does not collide with it, since its step is
  // at least 1.
  if (m->from_x == MOVE_PASS) return 0;
  const int to = SquareIndex(m->to_x, m->to_y);
  if (m->from_x == MOVE_DROP) return static_cast<TsumeMoveCode>(((81 + EngineBaseKind(m->my_koma)) << 7) + to);
  const int dx = m->to_x - m->from_x, dy = m->to_y - m->from_y;
  int step = 0;
  switch (MovementClass(m->my_koma)) {
    case 0:
      // Steps 1 to 8 change the file, 9 to 16 the rank, and 17 to 20 are a dragon's single
      // diagonal steps. Going from file 7 to file 4 gives Mod9(-3) = 6.
      if (dx != 0 && dy != 0) {
        step = 17 + (dx == 1 ? 1 : 0) + (dy == 1 ? 2 : 0);
      } else if (dy == 0) {
        step = Mod9(dx);
      } else {
        step = 8 + Mod9(dy);
      }
      break;
    case 1:
      // Steps 1 to 8 lie on the diagonal where file and rank change alike, 9 to 16 on the other.
      // 17 to 20 are a horse's straight steps, in the order of kOrtho in the decoder.
      if (dx == 0 || dy == 0) {
        step = 17 + (dx + dy == 1 ? 1 : 0) + (dx - dy == 1 ? 2 : 0);
      } else if (dx == dy) {
        step = Mod9(dx);
      } else {
        step = 8 + Mod9(dx);
      }
      break;
    default:
      // Changes of one file and two ranks at most map to 1 through 21 without a clash: a knight's
      // dx 1, dy -2 gives 8 - 2 + 11 = 17.
      step = 8 * dx + dy + 11;
      break;
  }
  int code = (SquareIndex(m->from_x, m->from_y) << 7) | (m->nari ? 1 << 6 : 0) | step;
  if ((m->value & 0x40) != 0) code |= 1 << 5;
  return static_cast<TsumeMoveCode>(code);
}

void TsumeSolver::DecodeTsumeMove(const EnginePosition* p, EngineMove* m, TsumeMoveCode code) {
  m->value = 0;
  m->spare = 0;
  m->prev = nullptr;
  m->next = nullptr;
  // Any code yields some move with its squares on the board, but its legality is not checked.
  // DecodeValidTsumeMove does that for codes that may not fit the position.
  const int origin = (code >> 7) & 0xff;
  if (origin >= 81) {
    const int kind = std::clamp(origin - 81, 0, 15);
    const int to = code & 0x7f;
    m->from_x = MOVE_DROP;
    m->from_y = 0;
    m->to_x = static_cast<int8_t>(std::min(to, 80) / 9 + 1);
    m->to_y = static_cast<int8_t>(std::min(to, 80) % 9 + 1);
    // The code does not say who drops, so the side to move is taken.
    m->my_koma = static_cast<EnginePieceCode>(EngineSideBit(p->teban) | kind);
    const int id = kind >= EKOMA_HI && kind <= EKOMA_FU ? DropId(p, p->teban, kind) : -1;
    m->my_number = static_cast<uint8_t>(id < 0 ? PIECE_ID_EMPTY : id);
    m->his_number = PIECE_ID_EMPTY;
    m->his_koma = KomaNASHI;
    m->nari = 0;
    return;
  }
  const int ff = origin / 9 + 1, fr = origin % 9 + 1;
  // The mover is read from the board and not from the code, so p must have the board for which the
  // code was stored.
  const int id = p->ban[ff][fr];
  const EnginePieceCode mover = p->koma[id].code;
  const int step = code & 0x1f;
  int tf = ff, tr = fr;
  switch (MovementClass(mover)) {
    case 0:
      if (step >= 17) {
        tf = ff + ((step - 17) & 1 ? 1 : -1);
        tr = fr + ((step - 17) & 2 ? 1 : -1);
      } else if (step >= 9) {
        tr = Wrap(fr + step - 8);
      } else {
        tf = Wrap(ff + step);
      }
      break;
    case 1:
      if (step >= 17) {
        static constexpr int kOrtho[4][2] = {{-1, 0}, {0, 1}, {0, -1}, {1, 0}};
        tf = ff + kOrtho[step - 17][0];
        tr = fr + kOrtho[step - 17][1];
      } else if (step >= 9) {
        tf = Wrap(ff + step - 8);
        tr = Wrap(fr - (step - 8));
      } else {
        tf = Wrap(ff + step);
        tr = Wrap(fr + step);
      }
      break;
    default: {
      const int v = step - 11;
      // The added 10 keeps the division on non-negative numbers. Step 17 gives v = 6, dx = 16 / 8
      // - 1 = 1 and a rank change of 6 - 8 = -2.
      const int dx = (v + 10) / 8 - 1;
      tf = Wrap(ff + dx);
      tr = Wrap(fr + v - 8 * dx);
      break;
    }
  }
  tf = std::clamp(tf, 1, 9);
  tr = std::clamp(tr, 1, 9);
  const int target = p->ban[tf][tr];
  m->from_x = static_cast<int8_t>(ff);
  m->from_y = static_cast<int8_t>(fr);
  m->to_x = static_cast<int8_t>(tf);
  m->to_y = static_cast<int8_t>(tr);
  m->my_number = static_cast<uint8_t>(id);
  m->my_koma = mover;
  m->his_number = static_cast<uint8_t>(target);
  m->his_koma = p->koma[target].code;
  m->value = (code & (1 << 5)) != 0 ? 0x40 : 0;
  m->nari = (code & (1 << 6)) != 0 ? 1 : 0;
}

int TsumeSolver::DecodeValidTsumeMove(const EnginePosition* p, EngineMove* m, TsumeMoveCode code) {
  DecodeTsumeMove(p, m, code);
  const int s = p->teban;
  if (m->from_x == MOVE_DROP) {
    const int kind = EngineBaseKind(m->my_koma);
    // The code may come from an entry with another hand, so the piece has to be in hand now.
    if (kind < EKOMA_HI || kind > EKOMA_FU || p->mochigoma[s][kind] == 0) return 0;
    if (p->ban[m->to_x][m->to_y] != PIECE_ID_EMPTY) return 0;
  } else {
    if (m->my_number >= PIECE_ID_COUNT || !IsOwnedBy(m->my_koma, s) || IsOwnedBy(m->my_koma, s ^ 1)) return 0;
    if (m->his_koma != KomaNASHI && IsOwnedBy(m->his_koma, s)) return 0;
    const int kind = EngineKind(m->my_koma);
    // Side 0 moves toward rank 1 and side 1 toward rank 9. A knight on the last two ranks, or a
    // lance or pawn on the last, could not move again, so there it must promote.
    const int last = s == 0 ? 1 : 9, second = s == 0 ? 2 : 8;
    if (!m->nari) {
      if (kind == EKOMA_KE && (m->to_y == last || m->to_y == second)) return 0;
      if ((kind == EKOMA_KY || kind == EKOMA_FU) && m->to_y == last) return 0;
    } else {
      if (kind == EKOMA_KI || kind == EKOMA_OU || (kind & EKOMA_NARI) != 0) return 0;
      const auto in_zone = [s](int r) { return s == 0 ? r <= 3 : r >= 7; };
      if (!in_zone(m->from_y) && !in_zone(m->to_y)) return 0;
    }
  }
  return IsMoveValid(p, m);
}

int TsumeSolver::FindTsumeBestMove(const EnginePosition* p, const TsumeKey& key, EngineMove* move) const {
  if (!HasTable()) return 0;
  int result = 0;
  for (uint32_t i = Head(Bucket(key)); i != TSUME_NO_ENTRY; i = table_.entries[i].next) {
    const TsumeHashEntry& e = table_.entries[i];
    if (e.pn != 0) continue;
    if (e.key == key) {
      DecodeTsumeMove(p, move, e.code);
      return 3;
    }
    if ((e.key.w[2] >> 21) == (key.w[2] >> 21) && CompareTsumeHands(key, e.key) == 1) {
      // A proof found with less in hand gives a usable move here too. The walk goes on, as an
      // entry with the exact key is preferred; among several weaker hands the last in the chain
      // stays.
      DecodeTsumeMove(p, move, e.code);
      result = 4;
    }
  }
  return result;
}

int TsumeSolver::FindValidTsumeBestMove(const EnginePosition* p, const TsumeKey& key, EngineMove* move) const {
  if (!HasTable()) return 0;
  int result = 0;
  for (uint32_t i = Head(Bucket(key)); i != TSUME_NO_ENTRY; i = table_.entries[i].next) {
    const TsumeHashEntry& e = table_.entries[i];
    if (e.pn != 0) continue;
    // An exact entry settles the answer even when its move fails the check; weaker hands are then
    // not asked. move may have been overwritten although the result is 0.
    if (e.key == key) return DecodeValidTsumeMove(p, move, e.code) ? 3 : 0;
    if ((e.key.w[2] >> 21) == (key.w[2] >> 21) && CompareTsumeHands(key, e.key) == 1) {
      result = DecodeValidTsumeMove(p, move, e.code) ? 4 : 0;
    }
  }
  return result;
}

// ---------------------------------------------------------------------------
// Allocation

uint64_t TsumeSolver::CapacityForSize(int64_t size_kb) {
  if (size_kb <= 0) return 0;
  // The cap keeps the multiplication by 1024 within 64 bits. A size of 1024 KB gives 1048576 / 28
  // = 37449 entries.
  const uint64_t kb = std::min<uint64_t>(static_cast<uint64_t>(size_kb), uint64_t{1} << 40);
  return std::min<uint64_t>(kb * 1024u / 28u, TSUME_MAX_CAPACITY);
}

void TsumeFree::operator()(void* block) const { std::free(block); }

int TsumeSolver::AllocTsumeHash(int64_t size_kb) {
  const uint64_t capacity = CapacityForSize(size_kb);
  // A table of the same size is emptied in place: cheaper than new memory,
  // and the same to every search.
  if (capacity != 0 && HasTable() && capacity == table_.capacity) {
    InitZobristKeys(engine_);
    ClearTsumeHash();
    return 1;
  }
  // The old table goes first, so the two are not held at once; if the new memory cannot be had,
  // the solver is left without a table.
  FreeTsumeHash();
  if (capacity == 0) return 0;
  TsumeHashRecord fresh;
  // Zeroed memory is needed: a zero bucket reads as empty, and ClearTsumeHash counts on unused
  // entries being zero.
  fresh.entries.reset(static_cast<TsumeHashEntry*>(std::calloc(capacity, sizeof(TsumeHashEntry))));
  fresh.buckets.reset(static_cast<uint32_t*>(std::calloc(capacity, sizeof(uint32_t))));
  if (fresh.entries == nullptr || fresh.buckets == nullptr) return 0;
  fresh.capacity = static_cast<uint32_t>(capacity);
  fresh.bucket_count = fresh.capacity;
  table_ = std::move(fresh);
  StartSparse();
  InitZobristKeys(engine_);
  return 1;
}

void TsumeSolver::FreeTsumeHash() { table_ = TsumeHashRecord{}; }

// Only what was used since the last clear is cleared: every non-empty bucket
// is the bucket of some used entry's key, and the entries from used on are
// zero already.
void TsumeSolver::ClearTsumeHash() {
  if (!HasTable()) return;
  // While the sparse form is in use the bucket array is not written, so it is still zero and needs
  // no clearing.
  if (HasSparseHeads()) {
    std::memset(static_cast<void*>(table_.sparse.get()), 0, sizeof(uint64_t) * (table_.sparse_mask + 1u));
    table_.sparse_count = 0;
  } else {
    // With few entries used, resetting their buckets one by one beats clearing the whole array.
    // This needs the entries' keys, so it must come before the entries are wiped.
    if (table_.used >= table_.bucket_count / 4) {
      std::memset(static_cast<void*>(table_.buckets.get()), 0, sizeof(uint32_t) * table_.bucket_count);
    } else {
      for (uint32_t i = 0; i < table_.used; ++i) table_.buckets[Bucket(table_.entries[i].key)] = 0;
    }
    StartSparse();
  }
  std::memset(static_cast<void*>(table_.entries.get()), 0, sizeof(TsumeHashEntry) * table_.used);
  table_.used = 0;
}

// ---------------------------------------------------------------------------
// Bucket heads

namespace {

constexpr uint64_t SparseBucketOf(uint64_t slot) { return slot >> 32; }

}  // namespace

void TsumeSolver::StartSparse() {
  table_.sparse.reset();
  table_.sparse_mask = 0;
  table_.sparse_count = 0;
  // Small tables use the bucket array directly. If the allocation below fails, the array is used
  // as well.
  if (!SparseHeads || table_.bucket_count <= TSUME_SPARSE_FROM) return;
  table_.sparse.reset(static_cast<uint64_t*>(std::calloc(TSUME_SPARSE_FIRST_SLOTS, sizeof(uint64_t))));
  if (table_.sparse != nullptr) table_.sparse_mask = TSUME_SPARSE_FIRST_SLOTS - 1u;
}

// The slot that holds bucket b, or the free slot where it goes.
uint32_t TsumeSolver::SparseSlot(uint32_t b) const {
  const uint64_t* slots = table_.sparse.get();
  // Multiplies to spread neighbouring buckets, then probes slot by slot. The walk ends because
  // SetHead keeps at least half of the slots free.
  uint32_t i = (b * 0x9e3779b1u) & table_.sparse_mask;
  while (slots[i] != 0 && SparseBucketOf(slots[i]) != uint64_t{b} + 1u) i = (i + 1u) & table_.sparse_mask;
  return i;
}

inline uint32_t TsumeSolver::Head(uint32_t b) const {
  // Heads are kept as index + 1, so a zero wraps to the largest 32-bit value, which the chain
  // walks take as TSUME_NO_ENTRY.
  if (!HasSparseHeads()) return table_.buckets[b] - 1u;
  const uint64_t slot = table_.sparse[SparseSlot(b)];
  return static_cast<uint32_t>(slot) - 1u;
}

inline void TsumeSolver::SetHead(uint32_t b, uint32_t index) {
  if (HasSparseHeads()) {
    uint32_t i = SparseSlot(b);
    if (table_.sparse[i] == 0) {
      // Grows before more than half the slots are taken: with 8 slots, the fifth bucket triggers
      // it. Growing moves the slots or drops the sparse form, so the call starts again.
      if (2u * (table_.sparse_count + 1u) > table_.sparse_mask + 1u) {
        GrowSparse();
        SetHead(b, index);
        return;
      }
      ++table_.sparse_count;
    }
    // The bucket sits in the upper half and the entry in the lower, both plus 1. An emptied chain
    // keeps its bucket number here, so the slot stays taken and probes for other buckets still
    // pass over it.
    table_.sparse[i] = (uint64_t{b} + 1u) << 32 | (index + 1u);
    return;
  }
  table_.buckets[b] = index + 1u;
}

// Twice the slots, or the array once the sparse form is at its most.
void TsumeSolver::GrowSparse() {
  const uint32_t old_slots = table_.sparse_mask + 1u;
  // Moving the slots out leaves table_.sparse null, so the test below tells whether a larger block
  // was allowed and obtained.
  std::unique_ptr<uint64_t[], TsumeFree> old = std::move(table_.sparse);
  const uint32_t slots = old_slots * 2u;
  // No more memory than the array: 8 bytes a slot against 4 a bucket.
  if (slots <= TSUME_SPARSE_MOST_SLOTS && slots <= table_.bucket_count / 2u) {
    table_.sparse.reset(static_cast<uint64_t*>(std::calloc(slots, sizeof(uint64_t))));
  }
  if (table_.sparse != nullptr) {
    // The new mask must be in place before SparseSlot is asked where the old slots go. The count
    // stays, as the same buckets are held.
    table_.sparse_mask = slots - 1u;
    for (uint32_t i = 0; i < old_slots; ++i) {
      if (old[i] != 0) table_.sparse[SparseSlot(static_cast<uint32_t>(SparseBucketOf(old[i]) - 1u))] = old[i];
    }
    return;
  }
  // From here the array takes over. It is still zero, and the lower half of a slot already has its
  // index + 1 form.
  table_.sparse_mask = 0;
  table_.sparse_count = 0;
  for (uint32_t i = 0; i < old_slots; ++i) {
    if (old[i] != 0) table_.buckets[SparseBucketOf(old[i]) - 1u] = static_cast<uint32_t>(old[i]);
  }
}

TsumeHashRecord TsumeSolver::SaveTsumeHash() {
  TsumeHashRecord out = std::move(table_);
  // Moving takes the memory but can leave plain counts behind, so the record is reset; the solver
  // then has no table until one is allocated or restored.
  table_ = TsumeHashRecord{};
  return out;
}

// The solver takes over the record's memory, and a table it still held is freed.
void TsumeSolver::RestoreTsumeHash(TsumeHashRecord&& record) { table_ = std::move(record); }
