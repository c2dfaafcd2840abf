#include "records/kifu_csa.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "records/kifu_analysis.h"
#include "records/kifu_fresh_tree.h"
#include "records/kifu_record.h"

namespace {

bool IsSquareDigit(char c) { return c >= '1' && c <= '9'; }

bool StartsWith(const TextString& s, const char* prefix) {
  return std::strncmp(s.GetText(), prefix, std::strlen(prefix)) == 0;
}

// The most pieces of an unpromoted kind (1 to 7) a hand can hold.
int FullSetOf(int kind) { return kind == KOMA_FU ? 18 : (kind <= KOMA_KI ? 4 : 2); }

// A two-byte piece code at p: the code, or an empty one when none.
KomaCode ParseCode(const char* p) {
  KomaCode code;
  if (code.Parse(p) != 2) return KomaCode();
  return code;
}

// P1 to P9: nine cells of three characters from character 2, files 9 to 1.
// Every cell must lie inside the row, as must both letters of a cell that
// holds a piece; the last cell of a row may have lost its trailing blank to
// the trim.
void ApplyRow(const TextString& row, int rank, KifuPosition& position) {
  const char* t = row.GetText();
  const int length = row.GetLength();
  KomaCode cells[9];
  for (int j = 0; j < 9; ++j) {
    const int at = 2 + 3 * j;
    if (at >= length) return;
    const char sign = t[at];
    if (sign != '+' && sign != '-') continue;
    if (at + 2 >= length) return;
    const KomaCode code = ParseCode(t + at + 1);
    if (code.IsEmpty()) continue;
    cells[j] = KomaCode(code.GetKind() | (sign == '-' ? KOMA_GOTE : 0));
  }
  for (int j = 0; j < 9; ++j) position.SetSquare(9 - j, rank, cells[j]);
}

// P+ or P-: groups of two digits and a code, on a square or ("00") in the
// hand of the side. The first malformed group ends the statement.
void ApplyPieces(const TextString& statement, KifuPosition& position) {
  const char* t = statement.GetText();
  const int length = statement.GetLength();
  const int side = t[1] == '-' ? 1 : 0;
  for (int at = 2; at + 3 < length; at += 4) {
    const KomaCode code = ParseCode(t + at + 2);
    const int kind = code.GetKind();
    if (code.IsEmpty()) return;
    if (t[at] == '0' && t[at + 1] == '0') {
      if (kind > KOMA_HI) return;
      int8_t& count = position.counts[side][kind];
      if (count >= FullSetOf(kind)) return;
      ++count;
    } else if (IsSquareDigit(t[at]) && IsSquareDigit(t[at + 1])) {
      position.SetSquare(t[at] - '0', t[at + 1] - '0', KomaCode(kind | (side << 4)));
    } else {
      return;
    }
  }
}

// PI: the even start without the pieces of the square-and-code pairs that
// follow. A pair that is malformed, names an empty square or names another
// piece than the one standing there gives false; the position is then
// meaningless.
bool ApplyHandicap(const TextString& statement, KifuPosition& position) {
  const char* t = statement.GetText();
  const int length = statement.GetLength();
  const int32_t side_to_move = position.teban;
  position.SetInitial(TEAI_HIRATE);
  position.teban = side_to_move;
  for (int at = 2; at < length; at += 4) {
    if (at + 3 >= length || !IsSquareDigit(t[at]) || !IsSquareDigit(t[at + 1])) return false;
    const KomaCode code = ParseCode(t + at + 2);
    const int file = t[at] - '0';
    const int rank = t[at + 1] - '0';
    const KomaCode there = position.GetSquare(file, rank);
    if (code.IsEmpty() || there.IsEmpty() || there.GetKind() != code.GetKind()) return false;
    position.SetSquare(file, rank, KomaCode());
  }
  return true;
}

void PutLine(KifuOutputStream& out, const char* text) {
  out.PutString(text);
  out.PutChar('\n');
}

// The seconds of a T statement: a decimal number as strtol reads it, held
// to 0 .. INT_MAX.
int ParseSeconds(const char* text) {
  const long v = std::strtol(text, nullptr, 10);
  if (v <= 0) return 0;
  return v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

// The end statements this writer makes for the results that CSA has no
// statement of: the comment behind "%CHUDAN" or "%SENNICHITE" on the same
// line names the result.
struct EndComment {
  int type;
  const char* statement;
  const char* comment;
};

const EndComment kEndComments[] = {
    {SASHITE_TSUMI, "%CHUDAN", "'tsumi"},
    {SASHITE_KIREMAKE, "%CHUDAN", "'timeout"},
    {SASHITE_MAKE, "%CHUDAN", "'lose"},
    {SASHITE_HANSOKUMAKE, "%CHUDAN", "'lose(foul)"},
    {SASHITE_HANSOKUGACHI, "%CHUDAN", "'win(foul)"},
    {SASHITE_KACHI, "%CHUDAN", "'win"},
    {SASHITE_JISHOGI, "%CHUDAN", "'jishogi"},
    {SASHITE_SENNICHITE, "%SENNICHITE", "'draw"},
    {SASHITE_SENNICHITE_GOTEOUTE, "%SENNICHITE", "'sente win"},
    {SASHITE_SENNICHITE_SENTEOUTE, "%SENNICHITE", "'gote win"},
};

// The type an end statement read as interruption or repetition has when
// the rest of its line is one of the comments above.
int EndTypeWithComment(const TextString& statement, int type, const TextString& rest) {
  TextString comment(rest);
  TextString after;
  comment.SplitAtChar(",", after);
  comment.TrimLeft();
  comment.TrimRight();
  for (const EndComment& e : kEndComments) {
    if (statement.Equals(e.statement) && comment.Equals(e.comment)) return e.type;
  }
  return type;
}

void WriteCsaHeader(const KifuRecord& record, KifuOutputStream& out) {
  PutLine(out, "'=== CSA-Format Kifu File");
  PutLine(out, "'===   saved by 翠嶺将棋４");
  const struct {
    const char* label;
    const TextString& value;
  } fields[] = {{"'=== Game Date:", record.date},
                {"'=== Title:", record.title},
                {"'=== Kisen:", record.event}};
  for (const auto& f : fields) {
    if (f.value.IsEmpty()) continue;
    out.PutString(f.label);
    PutLine(out, f.value.GetText());
  }
  const int count = record.headers != nullptr ? record.headers->Count() : 0;
  for (int i = 0; i + 1 < count; i += 2) {
    out.PutString("'=== ");
    out.PutString(record.headers->Get(i).GetText());
    out.PutString("：");
    PutLine(out, record.headers->Get(i + 1).GetText());
  }
  // A comma would end the name statement: names are written with the
  // full-width comma instead.
  for (int side = 0; side <= 1; ++side) {
    std::string name = side == 0 ? "N+" : "N-";
    for (const char* p = record.names[side].GetText(); *p != '\0'; p += CharByteLength(p)) {
      if (*p == ',') {
        name += "，";
      } else {
        name.append(p, static_cast<size_t>(CharByteLength(p)));
      }
    }
    PutLine(out, name.c_str());
  }
}

}  // namespace

bool SplitCsaLine(KifuInputStream& in, TextString& statement, TextString& rest) {
  for (;;) {
    while (rest.IsEmpty()) {
      if (in.ReadLine(rest) != 0) {
        statement.Clear();
        return false;
      }
      // A line that begins with a comment is a comment to its end, commas
      // included.
      rest.TrimLeft();
      if (rest.GetText()[0] == '\'') rest.Clear();
    }
    statement.AssignString(rest);
    // Without a comma the whole rest is the statement and nothing is kept.
    if (statement.SplitAtChar(",", rest) != 0) rest.Clear();
    statement.TrimLeft();
    statement.TrimRight();
    if (!statement.IsEmpty() && statement.GetText()[0] != '\'') return true;
  }
}

bool ParseCsaMove(const TextString& statement, const KifuPosition& position, KifuMove& move) {
  const char* t = statement.GetText();
  if (t[0] == '%') {
    int type;
    if (StartsWith(statement, "%CHUDAN")) {
      type = SASHITE_CHUDAN;
    } else if (StartsWith(statement, "%TORYO")) {
      type = SASHITE_TORYO;
    } else if (StartsWith(statement, "%SENNICHITE")) {
      type = SASHITE_SENNICHITE;
    } else {
      return false;
    }
    move.Set(0, 0, 0, 0, KomaCode(KOMA_OU | (position.teban << 4)), 0, 0, type);
    return true;
  }
  if ((t[0] != '+' && t[0] != '-') || statement.GetLength() < 7) return false;
  const int side = t[0] == '-' ? 1 : 0;
  if (!IsSquareDigit(t[3]) || !IsSquareDigit(t[4])) return false;
  const int to_file = t[3] - '0';
  const int to_rank = t[4] - '0';
  const KomaCode code = ParseCode(t + 5);
  if (code.IsEmpty()) return false;

  int from_file;
  int from_rank;
  KomaCode piece;
  if (IsSquareDigit(t[1]) && IsSquareDigit(t[2])) {
    from_file = t[1] - '0';
    from_rank = t[2] - '0';
    piece = position.GetSquare(from_file, from_rank);
  } else if (t[1] == '0' && t[2] == '0' && code.GetKind() <= KOMA_HI) {
    from_file = KIFU_SENTE_HAND + side;
    from_rank = code.GetKind();
    piece = KomaCode(code.GetKind() | (side << 4));
  } else {
    return false;
  }
  if (piece.IsEmpty() || piece.GetSide() != side) return false;

  int promote = 0;
  if (code.GetKind() != piece.GetKind()) {
    if (code.GetKind() <= KOMA_OU || (code.GetKind() & 7) != piece.GetKind()) return false;
    promote = 1;
  }
  const KomaCode captured = position.GetSquare(to_file, to_rank);
  if (!captured.IsEmpty() && captured.GetSide() == side) return false;
  move.Set(from_file, from_rank, to_file, to_rank, piece, captured, promote, SASHITE_NORMAL);
  return true;
}

bool ApplyCsaPositionStatement(const TextString& statement, KifuPosition& position) {
  const char* t = statement.GetText();
  if (t[0] != 'P') return true;
  if (t[1] >= '1' && t[1] <= '9') {
    ApplyRow(statement, t[1] - '0', position);
  } else if (t[1] == '+' || t[1] == '-') {
    ApplyPieces(statement, position);
  } else if (t[1] == 'I') {
    return ApplyHandicap(statement, position);
  }
  return true;
}

void WriteCsaBoard(const KifuPosition& position, KifuOutputStream& out) {
  for (int rank = 1; rank <= 9; ++rank) {
    out.PutChar('P');
    out.PutChar('0' + rank);
    for (int file = 9; file >= 1; --file) {
      const KomaCode k = position.GetSquare(file, rank);
      if (k.IsEmpty()) {
        out.PutString(" * ");
      } else {
        out.PutChar(k.GetSide() == 0 ? '+' : '-');
        out.PutString(k.GetName(2));
      }
    }
    out.PutChar('\n');
  }
  for (int side = 0; side <= 1; ++side) {
    for (int kind = KOMA_FU; kind <= KOMA_HI; ++kind) {
      const int n = position.GetHandCount(side, kind);
      if (n <= 0) continue;
      out.PutString(side == 0 ? "P+" : "P-");
      for (int i = 0; i < n; ++i) {
        out.PutString("00");
        out.PutString(KomaCode(kind).GetName(2));
      }
      out.PutChar('\n');
    }
  }
  PutLine(out, position.teban == 0 ? "+" : "-");
}

void WriteCsaMove(const KifuMove& move, int seconds, const KifuAnalysis* analysis,
                  KifuOutputStream& out) {
  if (move.type != SASHITE_NORMAL) {
    if (move.type == SASHITE_TORYO || move.type == SASHITE_CHUDAN) {
      PutLine(out, move.type == SASHITE_TORYO ? "%TORYO" : "%CHUDAN");
      return;
    }
    for (const EndComment& e : kEndComments) {
      if (e.type != move.type) continue;
      out.PutString(e.statement);
      out.PutChar(',');
      PutLine(out, e.comment);
    }
    return;
  }
  const int piece = move.piece.GetValue();
  out.PutChar(piece >= 1 && piece <= 15 ? '+' : '-');
  if (move.IsDrop()) {
    out.PutString("00");
  } else {
    out.PutChar('0' + move.from_file);
    out.PutChar('0' + move.from_rank);
  }
  out.PutChar('0' + move.to_file);
  out.PutChar('0' + move.to_rank);
  const int kind = move.piece.GetKind() | (move.promote != 0 ? KOMA_PROMOTED : 0);
  out.PutString(KomaCode(kind).GetName(2));
  TextString tail(",T");
  tail.AppendInt(seconds);
  tail.Append(",'");
  TextString text;
  KifuAnalysis::ToText(analysis, 0, text);
  tail.Append(text.GetText());
  PutLine(out, tail.GetText());
}

int KifuRecord::ReadCsa(KifuInputStream& in, bool merge) {
  KifuFreshTree fresh;
  KifuPosition& start = fresh.Start();
  TextString statement;
  TextString rest;
  bool header_seen = false;
  bool rows_seen = false;
  bool pending = false;

  while (!pending && SplitCsaLine(in, statement, rest)) {
    const char* t = statement.GetText();
    switch (t[0]) {
      case '%':
      case 'T':
        pending = true;
        break;
      case '+':
      case '-':
        header_seen = true;
        start.teban = t[0] == '-' ? 1 : 0;
        pending = t[1] != '\0';
        break;
      case 'N':
        header_seen = true;
        if (!rows_seen && (t[1] == '+' || t[1] == '-')) fresh.names[t[1] == '-' ? 1 : 0] = t + 2;
        break;
      case 'P':
        header_seen = rows_seen = true;
        // No position can be trusted after a handicap line that does not fit
        // the even start.
        if (!ApplyCsaPositionStatement(statement, start)) return -1;
        break;
      default:
        break;
    }
  }
  if (!pending && !header_seen) return -1;

  start.Recount();
  fresh.EnterStart();
  KifuPosition work = start;
  KifuMoveNode* current = fresh.root;
  while (pending || SplitCsaLine(in, statement, rest)) {
    pending = false;
    const char first = statement.GetText()[0];
    if (first == 'T') {
      if (current != fresh.root) current->seconds = ParseSeconds(statement.GetText() + 1);
      continue;
    }
    if (first != '%' && first != '+' && first != '-') continue;
    KifuMove move;
    if (!ParseCsaMove(statement, work, move)) continue;
    if (move.type == SASHITE_NORMAL && work.IsLegalMove(move, true) == 0) continue;
    if (move.type != SASHITE_NORMAL) {
      move.type = static_cast<int8_t>(EndTypeWithComment(statement, move.type, rest));
    }
    current = current->next->AddMove(move, 0, nullptr, 0, fresh.table, JoinPolicy::None(), true);
    if (move.type != SASHITE_NORMAL) break;
    work.MakeMove(move);
  }
  fresh.InstallInto(*this, merge);
  return 0;
}

int KifuRecord::WriteCsa(KifuOutputStream& out) const {
  WriteCsaHeader(*this, out);
  WriteCsaBoard(root->next->position, out);
  for (const KifuPositionNode* at = root->next; at != nullptr && at->child_count > 0;) {
    const KifuMoveNode* move = at->children[0];
    WriteCsaMove(move->move, move->seconds, &move->analysis, out);
    at = move->next;
  }
  return 0;
}

int KifuRecord::WriteCsaPosition(KifuOutputStream& out, const KifuPosition& position) const {
  WriteCsaHeader(*this, out);
  WriteCsaBoard(position, out);
  return 0;
}
