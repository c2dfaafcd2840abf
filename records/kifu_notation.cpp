#include "records/kifu_notation.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

namespace {

struct Word {
  int bit;
  const char* text;
};

// In the order the words are written.
constexpr Word kWords[] = {{MOVE_WORD_MIGI, "右"}, {MOVE_WORD_HIDARI, "左"}, {MOVE_WORD_NAKA, "中"},
                           {MOVE_WORD_YORU, "寄"}, {MOVE_WORD_AGARU, "上"}, {MOVE_WORD_HIKU, "引"},
                           {MOVE_WORD_SUGU, "直"}, {MOVE_WORD_YUKU, "行"}, {MOVE_WORD_UTSU, "打"}};

constexpr int kPositionWords = MOVE_WORD_MIGI | MOVE_WORD_HIDARI | MOVE_WORD_NAKA | MOVE_WORD_YORU |
                               MOVE_WORD_AGARU | MOVE_WORD_HIKU | MOVE_WORD_SUGU | MOVE_WORD_YUKU;

// 1 when to lies below from, 2 when equal, 3 when above.
int Compare(int to, int from) { return to < from ? 1 : (to == from ? 2 : 3); }

// Seen from the mover: 1 and 3 swap for the second player.
int Mirror(int cls, int side) { return side == 0 ? cls : 4 - cls; }

// Horizontal class of a board move from the mover's view: 1 the piece comes
// from the mover's left, 2 from the destination's file, 3 from the right.
int HorizontalClass(const KifuMove& m, int side) {
  return Mirror(Compare(m.to_file, m.from_file), side);
}

// Vertical class from the mover's view: 1 moving forward, 2 sideways, 3 back.
int VerticalClass(const KifuMove& m, int side) {
  return Mirror(Compare(m.to_rank, m.from_rank), side);
}

bool SameSource(const KifuMove& a, const KifuMove& b) {
  return a.from_file == b.from_file && a.from_rank == b.from_rank;
}

// Moves of the side with the piece (kind and promotion) to the square.
int Candidates(const KifuPosition& position, int side, int from_file, int to_file, int to_rank,
               KomaCode piece, int promote, KifuMove* out) {
  return position.GenerateMoves(out, KifuPosition::kMoveBufferSize, from_file, -1, to_file,
                                to_rank, piece, KOMA_WALL, promote, side);
}

bool IsHorseOrDragon(KomaCode piece) {
  const int kind = piece.GetKind();
  return kind == KOMA_KA + KOMA_PROMOTED || kind == KOMA_HI + KOMA_PROMOTED;
}

// Keeps the moves that pass keep; answers the number kept.
template <class Keep>
int Filter(KifuMove* moves, int n, Keep&& keep) {
  int kept = 0;
  for (int i = 0; i < n; ++i) {
    if (keep(moves[i])) moves[kept++] = moves[i];
  }
  return kept;
}

// A reader over the bytes of one line that never looks past its end.
class LineReader {
 public:
  // The view must end at a NUL (as the text of a TextString does): Here()
  // is read as a C string.
  explicit LineReader(std::string_view text) : text_(text) {}

  int Position() const { return pos_; }
  int Remaining() const { return static_cast<int>(text_.size()) - pos_; }
  const char* Here() const { return text_.data() + pos_; }
  // The byte at offset from here, or 0 past the end.
  unsigned char At(int offset) const {
    return offset >= 0 && offset < Remaining() ? static_cast<unsigned char>(text_[pos_ + offset])
                                               : 0;
  }

  bool Skip(const char* word) {
    const int n = static_cast<int>(std::strlen(word));
    if (Remaining() < n || std::memcmp(Here(), word, static_cast<size_t>(n)) != 0) return false;
    pos_ += n;
    return true;
  }
  // Moves on by n bytes; false (and nothing moved) past the end.
  bool Advance(int n) {
    if (n < 0 || n > Remaining()) return false;
    pos_ += n;
    return true;
  }

 private:
  std::string_view text_;
  int pos_ = 0;
};

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// A file or rank: an ASCII digit 1 to 9, or one character read by the
// numeral parser (2 bytes; a value above 9 is no square). 0 when neither.
int ReadCoordinate(LineReader& r, int (*parse)(const char*, int*)) {
  if (r.At(0) >= '1' && r.At(0) <= '9') {
    const int v = r.At(0) - '0';
    r.Advance(1);
    return v;
  }
  int v = 0;
  if (parse(r.Here(), &v) == 0 || !r.Advance(2)) return 0;
  return v;
}

}  // namespace

int KifuMove::GetText(int prev_to_file, int prev_to_rank, TextString& out, int words) const {
  switch (type) {
    case SASHITE_JISHOGI:
    case SASHITE_SENNICHITE:
    case SASHITE_SENNICHITE_GOTEOUTE:
    case SASHITE_SENNICHITE_SENTEOUTE:
    case SASHITE_KAISHI:
    case SASHITE_CHUDAN:
    case SASHITE_SAIKAI:
      out.Assign(SashiteText(type));
      return 0;
    default:
      break;
  }
  std::string text = piece.GetValue() >= 1 && piece.GetValue() <= 15 ? "▲" : "△";
  int result = 0;
  if (type == SASHITE_NORMAL) {
    if (KifuPosition::IsSquare(prev_to_file, prev_to_rank) && to_file == prev_to_file &&
        to_rank == prev_to_rank) {
      text += "同　";
    } else {
      TextString number;
      number.SetZenkakuNumber(to_file);
      text += number.GetText();
      number.SetKanjiNumber(to_rank);
      text += number.GetText();
    }
    text += piece.GetName(1);
    for (const Word& w : kWords) {
      if ((words & w.bit) != 0) text += w.text;
    }
    const int kind = piece.GetKind();
    const int side = piece.GetSide();
    if (promote != 0) {
      text += "成";
    } else if (from_file < 10 && kind >= KOMA_FU && kind <= KOMA_HI && kind != KOMA_KI &&
               (KifuPosition::InPromotionZone(side, from_rank) ||
                KifuPosition::InPromotionZone(side, to_rank))) {
      text += "不成";
    }
  } else if (type >= SASHITE_TSUMI && type <= SASHITE_MATTA) {
    text += SashiteText(type);
  } else {
    result = -1;
  }
  out.Assign(text.c_str());
  return result;
}

int MoveTextWords(const KifuPosition& position, const KifuMove& move) {
  if (move.type != SASHITE_NORMAL || move.piece.IsEmpty() || move.piece.GetValue() == KOMA_WALL ||
      !KifuPosition::IsSquare(move.to_file, move.to_rank)) {
    return 0;
  }
  const int side = move.piece.GetSide();
  KifuMove candidates[KifuPosition::kMoveBufferSize];
  const int n =
      Candidates(position, side, -1, move.to_file, move.to_rank, move.piece, -1, candidates);
  int same_source = 0;
  for (int i = 0; i < n; ++i) same_source += SameSource(candidates[i], move) ? 1 : 0;
  if (same_source == n) return 0;  // no candidates, or only the move itself
  if (move.IsDrop()) return MOVE_WORD_UTSU;

  int board = 0;
  int board_same = 0;
  bool horizontal_shared = false;
  bool vertical_shared = false;
  const int horizontal = Compare(move.to_file, move.from_file);
  const int vertical = Compare(move.to_rank, move.from_rank);
  for (int i = 0; i < n; ++i) {
    const KifuMove& c = candidates[i];
    if (c.IsDrop()) continue;
    ++board;
    if (SameSource(c, move)) {
      ++board_same;
      continue;
    }
    horizontal_shared |= Compare(move.to_file, c.from_file) == horizontal;
    vertical_shared |= Compare(move.to_rank, c.from_rank) == vertical;
  }
  if (board <= 1 || board <= board_same) return 0;

  const bool use_vertical = !vertical_shared || horizontal_shared;
  const bool use_horizontal = vertical_shared;
  const int h = Mirror(horizontal, side);
  const int v = Mirror(vertical, side);
  int words = 0;
  if (use_horizontal) {
    if (h == 2) return MOVE_WORD_SUGU;  // 直 stands alone
    words |= h == 1 ? MOVE_WORD_HIDARI : MOVE_WORD_MIGI;
  }
  if (use_vertical) {
    words |= v == 1 ? MOVE_WORD_AGARU : (v == 2 ? MOVE_WORD_YORU : MOVE_WORD_HIKU);
  }
  return words;
}

int WriteMoveText(const KifuPosition& position, const KifuMove& move, int prev_to_file,
                  int prev_to_rank, TextString& out) {
  return move.GetText(prev_to_file, prev_to_rank, out, MoveTextWords(position, move));
}

bool ParseKi2Move(KifuMove& move, const KifuPosition& position, int prev_to_file, int prev_to_rank,
                  const TextString& line, int& index, int& seconds) {
  const int length = line.GetLength();
  if (index < 0 || index >= length) return false;
  LineReader r(std::string_view(line.GetText() + index, static_cast<size_t>(length - index)));

  // Side mark.
  int side;
  if (r.Skip("▲")) {
    side = 0;
  } else if (r.Skip("△")) {
    side = 1;
  } else {
    return false;
  }
  if (side != position.teban) return false;

  // Destination.
  int to_file;
  int to_rank;
  if (r.Skip("同")) {
    r.Skip("　");
    to_file = prev_to_file;
    to_rank = prev_to_rank;
  } else {
    to_file = ReadCoordinate(r, ParseZenkakuDigit);
    if (to_file == 0) return false;
    to_rank = ReadCoordinate(r, ParseKanjiNumber);
  }
  if (!KifuPosition::IsSquare(to_file, to_rank)) return false;

  // Piece; without a name it stays the king.
  KomaCode piece(KOMA_OU | (side << 4));
  if (!r.Advance(piece.Parse(r.Here()))) return false;
  if (piece.IsEmpty()) return false;

  // Words.
  int promote = 0;
  bool drop = false;
  int words = 0;
  while ((r.At(0) & 0x80) != 0) {
    if (r.Skip("不成")) {
      promote = 0;
    } else if (r.Skip("成")) {
      promote = 1;
    } else if (r.Skip("打")) {
      drop = true;
      if (piece.GetKind() > KOMA_HI) break;
    } else {
      bool matched = false;
      for (const Word& w : kWords) {
        if ((w.bit & kPositionWords) != 0 && r.Skip(w.text)) {
          words |= w.bit;
          matched = true;
          break;
        }
      }
      if (!matched) break;
    }
  }

  KifuMove candidates[KifuPosition::kMoveBufferSize];
  int n = Candidates(position, side, drop ? KIFU_SENTE_HAND + side : -1, to_file, to_rank, piece,
                     promote, candidates);
  if (n == 0) return false;
  if (n >= 2) {
    // Position words describe board moves: a drop matches none of them.
    const bool by_relative_file =
        IsHorseOrDragon(piece) && (words & (MOVE_WORD_MIGI | MOVE_WORD_HIDARI)) != 0;
    n = Filter(candidates, n, [&](const KifuMove& c) {
      if ((words & kPositionWords) == 0) return true;
      if (c.IsDrop()) return false;
      const int h = HorizontalClass(c, side);
      const int v = VerticalClass(c, side);
      if (!by_relative_file) {
        if ((words & MOVE_WORD_MIGI) != 0 && h != 3) return false;
        if ((words & MOVE_WORD_HIDARI) != 0 && h != 1) return false;
      }
      if ((words & (MOVE_WORD_SUGU | MOVE_WORD_YUKU | MOVE_WORD_NAKA)) != 0 && h != 2) return false;
      if ((words & MOVE_WORD_AGARU) != 0 && v != 1) return false;
      if ((words & MOVE_WORD_HIKU) != 0 && v != 3) return false;
      if ((words & MOVE_WORD_YORU) != 0 && v != 2) return false;
      return true;
    });
    // A horse or dragon named right or left: the one on the mover's right
    // (the lowest file for the first player) or left.
    if (by_relative_file && n >= 2) {
      const bool want_low_file = ((words & MOVE_WORD_MIGI) != 0) == (side == 0);
      int best = candidates[0].from_file;
      for (int i = 1; i < n; ++i) {
        const int f = candidates[i].from_file;
        if (want_low_file ? f < best : f > best) best = f;
      }
      n = Filter(candidates, n, [&](const KifuMove& c) { return c.from_file == best; });
    }
    // 直 is the straight move forward when a piece behind also reaches.
    if ((words & MOVE_WORD_SUGU) != 0 && n >= 2) {
      n = Filter(candidates, n, [&](const KifuMove& c) { return VerticalClass(c, side) == 1; });
    }
    if (n >= 2 && !drop) n = Filter(candidates, n, [](const KifuMove& c) { return !c.IsDrop(); });
  }
  if (n != 1) return false;

  while (r.At(0) == ' ' || r.At(0) == '\t') r.Advance(1);
  const int time = ReadMoveSeconds(r.Here());

  move = candidates[0];
  move.piece = piece;
  move.captured = position.GetSquare(to_file, to_rank);
  move.promote = static_cast<int8_t>(promote);
  move.type = SASHITE_NORMAL;
  index += r.Position();
  seconds = time;
  return true;
}

int ReadMoveSeconds(const char* p) {
  while (*p == ' ') ++p;
  if (*p != '(') return 0;
  ++p;
  while (*p == ' ') ++p;
  constexpr int64_t kCap = 100000000;  // keeps the sums far from overflow
  int64_t minutes = 0;
  for (; IsDigit(*p); ++p) minutes = std::min<int64_t>(minutes * 10 + (*p - '0'), kCap);
  int64_t seconds = 0;
  if (*p == ':') {
    for (++p; IsDigit(*p); ++p) seconds = std::min<int64_t>(seconds * 10 + (*p - '0'), kCap);
  }
  return static_cast<int>(
      std::min<int64_t>(minutes * 60 + seconds, std::numeric_limits<int32_t>::max()));
}
