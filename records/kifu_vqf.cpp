#include "records/kifu_vqf.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "records/kifu_fresh_tree.h"
#include "records/kifu_header.h"
#include "records/kifu_kif.h"
#include "records/kifu_notation.h"
#include "records/kifu_record.h"

namespace {

constexpr int kCompactRowLength = 10;  // ":" and nine squares

// A compact row: byte c of a square gives v = c - 0x20, the kind v / 4,
// bit 1 the second player's piece and bit 0 a promotion (ignored for an
// empty square and the king). Missing squares at the end are empty. A byte
// out of range, or a promoted gold (which is no piece), refuses the row.
int ReadCompactRow(const TextString& row, int rank, KifuPosition& position) {
  KomaCode cells[9];
  for (int j = 0; j < 9; ++j) {
    const int at = 1 + j;
    const int c = at < row.GetLength() ? static_cast<unsigned char>(row.GetText()[at]) : ' ';
    if (c < 0x20 || c > 0x43) return -1;
    const int v = c - 0x20;
    const int kind = v / 4;
    if (kind == 0) continue;
    const bool promoted = (v & 1) != 0 && kind != KOMA_OU;
    if (promoted && kind == KOMA_KI) return -1;
    cells[j] = KomaCode(kind | (promoted ? KOMA_PROMOTED : 0) | ((v & 2) != 0 ? KOMA_GOTE : 0));
  }
  for (int j = 0; j < 9; ++j) position.SetSquare(9 - j, rank, cells[j]);
  return 0;
}

// Side words of a header line without a key: 0 or 1, -1 for anything else.
int SideWord(const TextString& line) {
  if (line.Equals("先手番") || line.Equals("下手番")) return 0;
  if (line.Equals("後手番") || line.Equals("上手番")) return 1;
  return -1;
}

// The header up to its empty line into the fresh tree; false when the file
// is no VQF file.
bool ReadHeader(KifuInputStream& in, KifuFreshTree& fresh) {
  TextString line;
  for (;;) {
    if (ReadVqfLine(in, line) < 0) return false;
    if (line.IsEmpty()) return true;
    TextString value;
    if (line.SplitAtChar("：", value) < 0) {
      const int side = SideWord(line);
      if (side < 0) return false;
      fresh.Start().teban = side;
      continue;
    }
    if (line.Equals("手合割")) {
      const int code = FindHandicapCode(value);
      if (code < 0) return false;
      fresh.Start().SetInitial(code);
    } else if (line.Equals("先手") || line.Equals("下手")) {
      fresh.names[0] = value;
    } else if (line.Equals("後手") || line.Equals("上手")) {
      fresh.names[1] = value;
    } else if (line.Equals("対局日") || line.Equals("開始日付")) {
      fresh.date = value;
    } else if (line.Equals("表題")) {
      fresh.title = value;
    } else if (line.Equals("棋戦")) {
      fresh.event = value;
    } else {
      fresh.headers->Append(line);
      fresh.headers->Append(value);
    }
  }
}

// The number of a "変化" line: the decimal number six bytes behind the word
// (the word and a two-byte colon), as strtol reads it; 0 when the line ends
// before.
int VariationNumber(const char* word, const char* line_end) {
  if (line_end - word <= 6) return 0;
  const long n = std::strtol(word + 6, nullptr, 10);
  return n < 0 ? 0 : (n > INT_MAX ? INT_MAX : static_cast<int>(n));
}

}  // namespace

int ReadVqfLine(KifuInputStream& in, TextString& line) {
  for (;;) {
    if (in.ReadLine(line) < 0) return -1;
    if (line.GetText()[0] == '#') continue;
    DropKifLineEnd(line);
    line.TrimRight();
    return 0;
  }
}

int ReadVqfBoard(KifuInputStream& in, KifuPosition& position) {
  TextString line;
  for (int rank = 1; rank <= 9; ++rank) {
    if (ReadVqfLine(in, line) < 0 || line.IsEmpty()) return -1;
    const char first = line.GetText()[0];
    if (first == '|') {
      if (ReadKifBoardRow(line, rank, position) < 0) return -1;
    } else if (first == ':') {
      if (ReadCompactRow(line, rank, position) < 0) return -1;
    } else {
      return -1;
    }
  }
  for (int hands = 0; hands < 2; ++hands) {
    if (ReadVqfLine(in, line) < 0) return -1;
    TextString value;
    if (line.SplitAtChar("：", value) < 0) return -1;
    int side;
    if (line.Equals("先手持駒") || line.Equals("下手持駒")) {
      side = 0;
    } else if (line.Equals("後手持駒") || line.Equals("上手持駒")) {
      side = 1;
    } else {
      return -1;
    }
    if (ParseMochigoma(value, position, side) < 0) return -1;
  }
  return 0;
}

int KifuRecord::ReadVqf(KifuInputStream& in, bool merge) {
  KifuFreshTree fresh;
  if (!ReadHeader(in, fresh)) return -1;
  KifuPosition& start = fresh.Start();
  if (ReadVqfBoard(in, start) < 0) return -1;
  // A board that is no standard start must be declared as その他.
  const int declared = start.teaiwari;
  start.Recount();
  if (start.teaiwari == TEAI_SONOTA && declared != TEAI_SONOTA) return -1;
  TextString line;
  if (ReadVqfLine(in, line) < 0 || !line.IsEmpty()) return -1;

  fresh.EnterStart();
  KifuPosition work = start;
  KifuMoveNode* current = fresh.root;
  while (ReadVqfLine(in, line) == 0) {
    const char* text = line.GetText();
    if (text[0] == '*') {
      AppendKifComment(current->comment, text + 1);
      continue;
    }
    line.TrimLeft();
    int index = 0;
    while (index < line.GetLength() && line.GetText()[index] == '|') ++index;
    const char* p = line.GetText() + index;
    if (StartsWith(p, "MAKE")) continue;
    if (StartsWith(p, "変化")) {
      current = BackToMoveNumber(current, work,
                                 VariationNumber(p, line.GetText() + line.GetLength()));
      continue;
    }
    KifuMove move;
    if (ParseKifSpecialWord(p, work.teban, move) > 0) {
      current->next->AddMove(move, 0, nullptr, -1, fresh.table, JoinPolicy::None(), true);
      continue;
    }
    const int mark = StartsWith(p, "▲") ? 0 : (StartsWith(p, "△") ? 1 : -1);
    if (mark != work.teban) continue;
    int seconds = 0;
    const KifuMove& previous = current->move;
    const bool has_previous = previous.type == SASHITE_NORMAL;
    if (!ParseKi2Move(move, work, has_previous ? previous.to_file : 0,
                      has_previous ? previous.to_rank : 0, line, index, seconds) ||
        work.IsLegalMove(move, true) == 0) {
      break;
    }
    current = current->next->AddMove(move, seconds, nullptr, -1, fresh.table, JoinPolicy::None(),
                                     true);
    work.MakeMove(move);
  }
  fresh.InstallInto(*this, merge);
  return 0;
}
