/*
 * Turns SFEN position text and coordinate moves into the record model and back. Position reading
 * splits the text into fields, fills a local position from the board and hand fields, runs the
 * game checks when asked, and copies the result out only at the end. Move reading builds a move
 * against a given position and leaves legality to IsFullyLegalMove. Both directions share one
 * letter table, and refusals go through Fail, which returns false and stores the reason if the
 * caller gave a string.
 */
#include "records/sfen.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "records/legal_moves.h"

namespace {

// The blank at index 0 makes each letter's index equal its kind, and is what FormatCoordinateMove
// prints for a kind outside 1..7.
constexpr char kLetters[] = " PLNSGBRK";  // by kind 1..8

// A hand holds at most this many of a kind in a mate problem.
constexpr int kProblemHandLimit = 18;

// Finds the kind as the letter's offset in kLetters, ignoring case, so 'g' gives 5; 0 means no
// such piece. The '\0' test is needed because strchr also matches the terminator.
int KindOfLetter(char c) {
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const char* found = std::strchr(kLetters + 1, upper);
  if (upper == '\0' || found == nullptr) return 0;
  return static_cast<int>(found - kLetters);
}

// The views point into text, so they are valid only as long as its characters are. A run of blanks
// counts as one separator.
std::vector<std::string_view> Fields(std::string_view text) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    size_t j = i;
    while (j < text.size() && text[j] != ' ' && text[j] != '\t') ++j;
    if (j > i) out.push_back(text.substr(i, j - i));
    i = j;
  }
  return out;
}

bool Fail(std::string* error, const char* reason) {
  if (error != nullptr) *error = reason;
  return false;
}

// A piece that could never move: a pawn or lance on the last rank, a knight
// on the last two.
bool DeadSquare(int kind, int side, int rank) {
  // Ranks are counted from the edge the side moves towards: for side 1, rank 9 gives 10 - 9 = 1,
  // the last rank.
  const int from_end = side == 0 ? rank : 10 - rank;
  if (kind == KOMA_FU || kind == KOMA_KY) return from_end == 1;
  if (kind == KOMA_KE) return from_end <= 2;
  return false;
}

// Walks each rank from file 9 down to 1; file is the next square to fill, and 0 once the rank is
// full. In "1r5b1" the r lands on file 8 and the b on file 2. Empty squares are skipped, not
// written, so *p must come in with an empty board.
bool ParseBoard(std::string_view board, KifuPosition* p, std::string* error) {
  int rank = 1;
  int file = 9;
  bool promoted = false;
  for (const char c : board) {
    if (c == '/') {
      // A slash is accepted only after a full rank, and not after the ninth, which keeps rank
      // within 1..9.
      if (promoted || file != 0 || rank == 9) return Fail(error, "a rank of the board is not 9 squares");
      ++rank;
      file = 9;
      continue;
    }
    if (c == '+') {
      if (promoted) return Fail(error, "two promotion marks");
      promoted = true;
      continue;
    }
    if (c >= '1' && c <= '9') {
      if (promoted) return Fail(error, "a promotion mark before a number");
      file -= c - '0';
      if (file < 0) return Fail(error, "a rank of the board is not 9 squares");
      continue;
    }
    const int kind = KindOfLetter(c);
    if (kind == 0) return Fail(error, "an unknown piece letter");
    if (file < 1) return Fail(error, "a rank of the board is not 9 squares");
    if (promoted && (kind == KOMA_KI || kind == KOMA_OU)) return Fail(error, "a piece that cannot promote");
    const int side = std::islower(static_cast<unsigned char>(c)) ? 1 : 0;
    p->SetSquare(file, rank, (kind + (promoted ? KOMA_PROMOTED : 0)) | (side != 0 ? KOMA_GOTE : 0));
    promoted = false;
    --file;
  }
  if (rank != 9 || file != 0 || promoted) return Fail(error, "the board is not 9 ranks of 9 squares");
  return true;
}

// A count applies to the next letter and is then reset. A letter without one means a single piece,
// and repeated letters add up, so "PP" equals "2P".
bool ParseHands(std::string_view hands, SfenCheck check, KifuPosition* p, std::string* error) {
  if (hands == "-") return true;
  int count = 0;
  bool seen_digit = false;
  for (const char c : hands) {
    if (c >= '0' && c <= '9') {
      count = count * 10 + (c - '0');
      // Checked at each digit, so a long run of digits is refused before count can overflow.
      if (count > 18) return Fail(error, "a hand count beyond the set");
      // A mate problem's count of 0 counts for nothing.
      seen_digit = count > 0 || check == SfenCheck::kGame;
      continue;
    }
    const int kind = KindOfLetter(c);
    if (kind == 0 || kind == KOMA_OU) return Fail(error, "an unknown piece in hand");
    if (seen_digit && count < 1) return Fail(error, "a hand count of 0");
    const int n = seen_digit ? count : 1;
    const int side = std::islower(static_cast<unsigned char>(c)) ? 1 : 0;
    const int total = p->counts[side][kind] + n;
    const int limit = check == SfenCheck::kGame ? FullSetCount(kind) : kProblemHandLimit;
    if (total > limit) return Fail(error, "a hand count beyond the set");
    p->counts[side][kind] = static_cast<int8_t>(total);
    count = 0;
    seen_digit = false;
  }
  if (seen_digit) return Fail(error, "a hand count without a piece");
  return true;
}

bool CheckGamePosition(const KifuPosition& p, std::string* error) {
  int total[9] = {};
  int kings[2] = {};
  for (int side = 0; side < 2; ++side) {
    for (int kind = 1; kind <= 7; ++kind) total[kind] += p.counts[side][kind];
  }
  for (int rank = 1; rank <= 9; ++rank) {
    for (int file = 1; file <= 9; ++file) {
      const KomaCode k = p.GetSquare(file, rank);
      if (k.IsEmpty()) continue;
      const int kind = UnpromotedKind(k.GetKind());
      ++total[kind];
      if (kind == KOMA_OU) ++kings[k.GetSide()];
      // Kinds above KOMA_OU are promoted and can still move from the last ranks, so only the plain
      // forms are tested.
      if (k.GetKind() <= KOMA_OU && DeadSquare(k.GetKind(), k.GetSide(), rank)) {
        return Fail(error, "a piece that could never move");
      }
    }
  }
  for (int kind = 1; kind <= 8; ++kind) {
    if (total[kind] > FullSetCount(kind)) return Fail(error, "more pieces than one set holds");
  }
  if (kings[0] != 1 || kings[1] != 1) return Fail(error, "each side needs exactly one king");
  for (int side = 0; side < 2; ++side) {
    for (int file = 1; file <= 9; ++file) {
      int pawns = 0;
      for (int rank = 1; rank <= 9; ++rank) {
        // Comparing with the plain pawn's exact code leaves promoted pawns out of the count.
        if (p.GetSquare(file, rank) == KomaCode(KOMA_FU | (side != 0 ? KOMA_GOTE : 0))) ++pawns;
      }
      if (pawns > 1) return Fail(error, "two pawns of a side on one file");
    }
  }
  // Comes after the king count, so the side tested has its one king on the board.
  if (p.InCheck(1 - p.teban)) return Fail(error, "the side not to move is in check");
  return true;
}

char FileDigit(int file) { return static_cast<char>('0' + file); }
char RankLetter(int rank) { return static_cast<char>('a' + rank - 1); }

}  // namespace

bool ParseSfenPosition(std::string_view text, SfenCheck check, KifuPosition* position, int* number,
                       std::string* error) {
  const std::vector<std::string_view> f = Fields(text);
  if (f.size() < 3 || f.size() > 4) return Fail(error, "an SFEN position has 3 or 4 fields");
  KifuPosition p;
  if (!ParseBoard(f[0], &p, error)) return false;
  if (f[1] == "b") {
    p.teban = 0;
  } else if (f[1] == "w") {
    p.teban = 1;
  } else {
    return Fail(error, "the side to move is b or w");
  }
  if (!ParseHands(f[2], check, &p, error)) return false;
  int n = 1;
  if (f.size() == 4) {
    n = 0;
    for (const char c : f[3]) {
      // The bound is tested before the multiplication, so n reaches 1000009 at most and does not
      // overflow.
      if (c < '0' || c > '9' || n > 100000) return Fail(error, "a bad move number");
      n = n * 10 + (c - '0');
    }
    if (n < 1) return Fail(error, "a bad move number");
  }
  if (check == SfenCheck::kGame && !CheckGamePosition(p, error)) return false;
  p.Recount();
  *position = p;
  if (number != nullptr) *number = n;
  return true;
}

std::string FormatSfenPosition(const KifuPosition& position, int number) {
  std::string out;
  for (int rank = 1; rank <= 9; ++rank) {
    int empty = 0;
    for (int file = 9; file >= 1; --file) {
      const KomaCode k = position.GetSquare(file, rank);
      if (k.IsEmpty()) {
        ++empty;
        continue;
      }
      // A run of empty squares becomes one digit, written before the piece that ends it or at the
      // end of the rank.
      if (empty > 0) out.push_back(FileDigit(empty));
      empty = 0;
      if (k.GetKind() > KOMA_OU) out.push_back('+');
      char c = kLetters[UnpromotedKind(k.GetKind())];
      if (k.GetSide() != 0) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      out.push_back(c);
    }
    if (empty > 0) out.push_back(FileDigit(empty));
    if (rank < 9) out.push_back('/');
  }
  out += position.teban == 0 ? " b " : " w ";
  std::string hands;
  for (int side = 0; side < 2; ++side) {
    for (int kind = KOMA_HI; kind >= KOMA_FU; --kind) {
      const int n = position.counts[side][kind];
      if (n <= 0) continue;
      // A single piece is written without its count, as the reader expects: one pawn is "P", two
      // are "2P".
      if (n > 1) hands += std::to_string(n);
      char c = kLetters[kind];
      if (side != 0) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      hands.push_back(c);
    }
  }
  out += hands.empty() ? "-" : hands;
  out.push_back(' ');
  out += std::to_string(number);
  return out;
}

// Tells drops from board moves by the length and the '*' at index 1. The piece and the captured
// piece are filled in before the legality test, which needs both.
bool ParseCoordinateMove(const KifuPosition& position, std::string_view text, KifuMove* move,
                         std::string* error) {
  KifuMove m;
  // Both helpers return 0 for a character out of range; files and ranks start at 1, so 0 can mark
  // the error.
  const auto file_of = [](char c) { return c >= '1' && c <= '9' ? c - '0' : 0; };
  const auto rank_of = [](char c) { return c >= 'a' && c <= 'i' ? c - 'a' + 1 : 0; };
  const int side = position.teban;
  if (text.size() == 4 && text[1] == '*') {
    const int kind = KindOfLetter(text[0]);
    // Drop letters are upper case for both sides, since the side comes from the position; "p*5e"
    // is refused.
    if (kind == 0 || kind == KOMA_OU || !std::isupper(static_cast<unsigned char>(text[0]))) {
      return Fail(error, "a drop names a piece P L N S G B R");
    }
    const int tf = file_of(text[2]);
    const int tr = rank_of(text[3]);
    if (tf == 0 || tr == 0) return Fail(error, "a square is a digit 1-9 and a letter a-i");
    // A drop has no source square: from_file names the mover's hand and from_rank holds the kind,
    // which FormatCoordinateMove reads back.
    m.Set(KIFU_SENTE_HAND + side, kind, tf, tr, kind | (side != 0 ? KOMA_GOTE : 0), 0, 0, SASHITE_NORMAL);
  } else if (text.size() == 4 || (text.size() == 5 && text[4] == '+')) {
    const int ff = file_of(text[0]);
    const int fr = rank_of(text[1]);
    const int tf = file_of(text[2]);
    const int tr = rank_of(text[3]);
    if (ff == 0 || fr == 0 || tf == 0 || tr == 0) return Fail(error, "a square is a digit 1-9 and a letter a-i");
    m.Set(ff, fr, tf, tr, 0, 0, text.size() == 5 ? 1 : 0, SASHITE_NORMAL);
    if (!position.CompleteMove(m) || m.piece.IsEmpty() || m.piece.GetSide() != side) {
      return Fail(error, "no piece of the side to move on the source square");
    }
  } else {
    return Fail(error, "a move is written 7g7f, 8h2b+ or P*5e");
  }
  m.captured = position.GetSquare(m.to_file, m.to_rank);
  if (!IsFullyLegalMove(position, m)) return Fail(error, "an illegal move");
  *move = m;
  return true;
}

std::string FormatCoordinateMove(const KifuMove& move) {
  std::string out;
  if (move.IsDrop()) {
    out.push_back(kLetters[move.from_rank >= 1 && move.from_rank <= 7 ? move.from_rank : 0]);
    out.push_back('*');
  } else {
    out.push_back(FileDigit(move.from_file));
    out.push_back(RankLetter(move.from_rank));
  }
  out.push_back(FileDigit(move.to_file));
  out.push_back(RankLetter(move.to_rank));
  if (!move.IsDrop() && move.promote != 0) out.push_back('+');
  return out;
}
