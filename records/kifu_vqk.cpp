/*
 * Turns VQK text into the start position of a record, and a record back into such text.
 * ReadVqkToken reduces the bytes to codes, and KifuRecord::ReadVqk hands each opening tag to the
 * reader of its body, which must consume everything up to the closing tag. The result collects in
 * a fresh tree that is installed only after the last check, so refused input never reaches the
 * record. Header lines, names and the "$" section with the moves are skipped on reading, so a
 * written file reads back as a position without moves.
 */
#include "records/kifu_vqk.h"

#include <cstring>

#include "records/kifu_csa.h"
#include "records/kifu_fresh_tree.h"
#include "records/kifu_record.h"

namespace {

// A longer token is dropped whole, not cut to this length.
constexpr int kMaxTokenLength = 255;

struct NamedCode {
  const char* name;
  int code;
};

constexpr NamedCode kTags[] = {
    {"<teban>", VQK_TEBAN},          {"</teban>", VQK_TEBAN_END},
    {"<mochi-sente>", VQK_MOCHI_SENTE}, {"</mochi-sente>", VQK_MOCHI_SENTE_END},
    {"<mochi-gote>", VQK_MOCHI_GOTE},   {"</mochi-gote>", VQK_MOCHI_GOTE_END},
    {"<ban>", VQK_BAN},              {"</ban>", VQK_BAN_END},
    {"sente", VQK_SENTE},            {"gote", VQK_GOTE},
};

// Sente's names; gote's are the same in lower case.
constexpr NamedCode kPieces[] = {
    {"FU", 1},  {"KY", 2},  {"KE", 3},   {"GI", 4},  {"KI", 5},   {"KA", 6},
    {"HI", 7},  {"OU", 8},  {"TO", 9},   {"FU*", 9}, {"NY", 10},  {"KY*", 10},
    {"NK", 11}, {"KE*", 11}, {"NG", 12}, {"GI*", 12}, {"UM", 14}, {"KA*", 14},
    {"RY", 15}, {"HI*", 15},
};

// Blanks, control characters and bytes from 0x7F up all separate tokens.
bool IsTokenByte(int c) { return c >= 0x21 && c <= 0x7E; }

// CP932: a lead byte and the trail byte that belongs to it.
bool IsLeadByte(int c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
bool IsTrailByte(int c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }

int NextByte(KifuInputStream& in) {
  unsigned char c;
  return in.Read(&c, 1) == 1 ? c : -1;
}

// After a lead byte, takes its trail byte too, so that the second half of a
// double-byte character is never read as ASCII.
void SkipTrailByte(KifuInputStream& in, int c) {
  if (!IsLeadByte(c)) return;
  int next = NextByte(in);
  // A byte that cannot be a trail byte goes back, so that a line feed behind a stray lead byte
  // still ends a "#" line.
  if (next >= 0 && !IsTrailByte(next)) in.Unget(next);
}

// Skips up to and including the end byte (or to the end of input).
void SkipPast(KifuInputStream& in, int end) {
  // "]" is 0x5D and lies in the trail range 0x40 to 0x7E, so without the trail skip the second
  // half of a character could close a bracket too early.
  for (int c = NextByte(in); c >= 0 && c != end; c = NextByte(in)) SkipTrailByte(in, c);
}

// Tries the tags, the piece names, "--" and last a decimal number; -1 makes ReadVqkToken pass over
// the word. Tags match in exact case only.
int Lookup(const char* token) {
  for (const NamedCode& t : kTags) {
    if (std::strcmp(token, t.name) == 0) return t.code;
  }
  for (const NamedCode& p : kPieces) {
    if (std::strcmp(token, p.name) == 0) return p.code;
    // The lower-case form, with the "*" of the promoted names kept.
    size_t i = 0;
    for (; p.name[i] != '\0'; ++i) {
      char lower = p.name[i] >= 'A' && p.name[i] <= 'Z' ? static_cast<char>(p.name[i] + 32)
                                                         : p.name[i];
      // A token shorter than the name stops here at its terminator, so nothing behind it is read.
      if (token[i] != lower) break;
    }
    // Both must end together: "fu" gives 1 | 0x10 = 17, but "fux" is no piece.
    if (p.name[i] == '\0' && token[i] == '\0') return p.code | KOMA_GOTE;
  }
  if (std::strcmp(token, "--") == 0) return 0;
  int value = 0;
  for (const char* p = token; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return -1;
    value = value * 10 + (*p - '0');
    // Clamping after each digit keeps the next step at 10000009 or less, which fits an int.
    if (value > VQK_NUMBER_MAX) value = VQK_NUMBER_MAX;
  }
  // The offset keeps numbers apart from pieces and tags: "3" gives 269.
  return VQK_NUMBER + value;
}

void PutPieceToken(KomaCode koma, KifuOutputStream& out) {
  // A wall cell (0xFF) has kind 15 and would be written as "ry" without the second test.
  if (koma.IsEmpty() || koma.GetValue() >= 0x20) {
    out.PutString("--");
    return;
  }
  char name[3] = {};
  std::memcpy(name, koma.GetName(2), 2);
  if (koma.GetSide() == 1) {
    for (int i = 0; i < 2; ++i) name[i] = static_cast<char>(name[i] + 32);
  }
  out.PutString(name);
}

// Writes pairs such as " KA 1 FU 3", rook first and pawn last, as ReadVqkHand takes them. Names
// stay upper case for both sides, since the enclosing tag tells the side.
void PutHand(const KifuPosition& position, int side, KifuOutputStream& out) {
  for (int kind = KOMA_HI; kind >= KOMA_FU; --kind) {
    const int n = position.counts[side][kind];
    if (n <= 0) continue;
    TextString item(" ");
    item.Append(KomaCode(kind).GetName(2));
    item.Append(" ");
    item.AppendInt(n);
    out.PutString(item.GetText());
  }
}

// Writes header text on a "#" line or inside "[" and "]" so that the reader
// still skips all of it: line breaks become blanks, and inside the brackets
// an ASCII "]" (not the second byte of a double-byte character) becomes "］".
void PutSkippedText(const TextString& text, bool bracketed, KifuOutputStream& out) {
  const char* p = text.GetText();
  while (*p != '\0') {
    const int n = CharByteLength(p);
    if (n == 1 && (*p == '\n' || *p == '\r')) {
      out.PutChar(' ');
    } else if (n == 1 && *p == ']' && bracketed) {
      out.PutString("］");
    } else {
      for (int i = 0; i < n; ++i) out.PutChar(static_cast<unsigned char>(p[i]));
    }
    p += n;
  }
}

void PutHeaderLine(const char* label, const TextString& value, KifuOutputStream& out) {
  out.PutString(label);
  PutSkippedText(value, false, out);
  out.PutString("\n");
}

// Items of the written file up to and including the board.
void WriteVqkHeader(const KifuRecord& record, const KifuPosition& position, KifuOutputStream& out) {
  out.PutString("#=== VQK Format\n");
  out.PutString("#===   saved by 翠嶺将棋４\n");
  if (!record.date.IsEmpty()) PutHeaderLine("#=== Game Date：", record.date, out);
  if (!record.title.IsEmpty()) PutHeaderLine("#=== Title：", record.title, out);
  if (!record.event.IsEmpty()) PutHeaderLine("#=== Kisen：", record.event, out);
  if (record.headers != nullptr) {
    // Labels and values alternate; a last label without a value is left out.
    for (int i = 0; i + 1 < record.headers->Count(); i += 2) {
      out.PutString("#=== ");
      PutSkippedText(record.headers->Get(i), false, out);
      PutHeaderLine("：", record.headers->Get(i + 1), out);
    }
  }
  for (int side = 0; side < 2; ++side) {
    out.PutString(side == 0 ? "[<name teban=sente>" : "[<name teban=gote>");
    PutSkippedText(record.names[side], true, out);
    out.PutString("</name>]\n");
  }
  WriteVqkBoard(position, out);
}

}  // namespace

// "#", "$" and "[" open a skipped stretch only where a token would begin; inside a token they are
// ordinary bytes.
int ReadVqkToken(KifuInputStream& in) {
  for (;;) {
    int c = NextByte(in);
    while (c >= 0 && !IsTokenByte(c)) {
      SkipTrailByte(in, c);
      c = NextByte(in);
    }
    if (c < 0) return -1;
    if (c == '#') {
      SkipPast(in, '\n');
      continue;
    }
    if (c == '$' || c == '[') {
      SkipPast(in, c == '$' ? '$' : ']');
      continue;
    }
    char token[kMaxTokenLength + 1];
    int length = 0;
    bool overlong = false;
    token[length++] = static_cast<char>(c);
    // A tag ends at its own ">", so "<ban>FU" gives two tokens without a blank between them.
    const bool angle = c == '<';
    for (;;) {
      int next = NextByte(in);
      if (next < 0 || !IsTokenByte(next)) {
        if (next >= 0) SkipTrailByte(in, next);
        break;
      }
      // Put back to open the next token, as in "sente</teban>".
      if (next == '<') {
        in.Unget(next);
        break;
      }
      if (length < kMaxTokenLength) {
        token[length++] = static_cast<char>(next);
      } else {
        // Reading goes on to the token's end, so that its tail is not taken for a new token.
        overlong = true;
      }
      if (angle && next == '>') break;
    }
    if (overlong) continue;
    token[length] = '\0';
    int code = Lookup(token);
    if (code >= 0) return code;
  }
}

// The opening tag is already consumed. The side is stored only once the closing tag has followed.
int ReadVqkTeban(KifuInputStream& in, KifuPosition& position) {
  const int side = ReadVqkToken(in);
  if (side != VQK_SENTE && side != VQK_GOTE) return -1;
  if (ReadVqkToken(in) != VQK_TEBAN_END) return -1;
  position.teban = side == VQK_SENTE ? 0 : 1;
  return 0;
}

// Reads pairs of piece and number until the side's own closing tag. Each count is stored at once,
// so a later failure leaves the earlier ones in the position, and a repeated kind overwrites its
// count.
int ReadVqkHand(KifuInputStream& in, int side, KifuPosition& position) {
  if (side != 0 && side != 1) return -1;
  const int end = side == 0 ? VQK_MOCHI_SENTE_END : VQK_MOCHI_GOTE_END;
  for (;;) {
    const int token = ReadVqkToken(in);
    if (token == end) return 0;
    if (token < 0 || token > 31) return -1;
    // The side bit is dropped: "FU" and "fu" count alike here.
    const int kind = token & 0x0F;
    if (kind < KOMA_FU || kind > KOMA_HI) return -1;
    const int number = ReadVqkToken(in);
    // For pawns 266 to 284 pass, the numbers 0 to 18; a tag, a piece or the end of input lies
    // below 266.
    if (number < VQK_NUMBER || number - VQK_NUMBER > FullSetCount(kind)) return -1;
    position.counts[side][kind] = static_cast<int8_t>(number - VQK_NUMBER);
  }
}

int ReadVqkBoard(KifuInputStream& in, KifuPosition& position) {
  // Collected first, so that the position's squares change only when all 81 cells and the closing
  // tag were read.
  KomaCode cells[81];
  for (KomaCode& cell : cells) {
    const int token = ReadVqkToken(in);
    if (token < 0 || token > 31) return -1;
    cell = token;
  }
  if (ReadVqkToken(in) != VQK_BAN_END) return -1;
  int i = 0;
  for (int rank = 1; rank <= 9; ++rank) {
    for (int file = 9; file >= 1; --file) position.SetSquare(file, rank, cells[i++]);
  }
  return 0;
}

void WriteVqkBoard(const KifuPosition& position, KifuOutputStream& out) {
  out.PutString("<teban>");
  out.PutString(position.teban == 0 ? "sente" : "gote");
  out.PutString("</teban>\n");
  out.PutString("<mochi-gote>");
  PutHand(position, KIFU_GROUP_GOTE, out);
  out.PutString(" </mochi-gote>\n");
  out.PutString("<ban>\n");
  for (int rank = 1; rank <= 9; ++rank) {
    for (int file = 9; file >= 1; --file) {
      out.PutString(" ");
      PutPieceToken(position.GetSquare(file, rank), out);
    }
    out.PutString("\n");
  }
  out.PutString("</ban>\n");
  out.PutString("<mochi-sente>");
  PutHand(position, KIFU_GROUP_SENTE, out);
  out.PutString(" </mochi-sente>\n");
}

int KifuRecord::ReadVqk(KifuInputStream& in, bool merge) {
  KifuFreshTree tree;
  KifuPosition& start = tree.Start();
  for (int token = ReadVqkToken(in); token >= 0; token = ReadVqkToken(in)) {
    // Stays -1 for a code that opens no body, so a stray piece, number or closing tag refuses the
    // file, while words unknown to Lookup never get here.
    int result = -1;
    switch (token) {
      case VQK_TEBAN: result = ReadVqkTeban(in, start); break;
      case VQK_MOCHI_SENTE: result = ReadVqkHand(in, 0, start); break;
      case VQK_MOCHI_GOTE: result = ReadVqkHand(in, 1, start); break;
      case VQK_BAN: result = ReadVqkBoard(in, start); break;
      default: break;
    }
    if (result < 0) return -1;
  }
  start.Recount();
  // More pieces of a kind than the full set leave a negative piece box.
  for (int kind = KOMA_FU; kind <= KOMA_OU; ++kind) {
    // Each hand was checked alone: ten pawns in both hands pass ReadVqkHand, yet make 20 of 18.
    if (start.counts[KIFU_GROUP_BOX][kind] < 0) return -1;
  }
  tree.EnterStart();
  tree.names[0] = "sente";
  tree.names[1] = "gote";
  tree.title = "CSA Format";
  tree.InstallInto(*this, merge);
  return 0;
}

// Follows the first child at each position, not the selected one, and writes no other variation.
// The root must have a next position.
int KifuRecord::WriteVqk(KifuOutputStream& out) const {
  const KifuPositionNode* at = root->next;
  WriteVqkHeader(*this, at->position, out);
  // This "$" and the one behind "</kifu>" enclose the moves, so ReadVqkToken jumps over them.
  out.PutString("$\n<kifu");
  if (at->child_count > 0) {
    out.PutString(at->children[0]->move.piece.GetSide() == 0 ? " start=sente" : " start=gote");
  }
  out.PutString(">\n");
  while (at != nullptr && at->child_count > 0) {
    const KifuMoveNode* move = at->children[0];
    WriteCsaMove(move->move, move->seconds, &move->analysis, out);
    at = move->next;
  }
  out.PutString("</kifu>\n$\n");
  return 0;
}

// Takes the squares, hands and side from the given position, but the header texts from the record.
int KifuRecord::WriteVqkPosition(KifuOutputStream& out, const KifuPosition& position) const {
  WriteVqkHeader(*this, position, out);
  return 0;
}
