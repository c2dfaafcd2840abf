/*
 * Turns the header lines of a record into a start position and text fields, and writes both back
 * as text. ReadKifHeader drives the reading: ReadKifLine fetches a line, board rows go to
 * ReadKifBoard, and other lines are split at the full-width colon and looked up in kHeaderKeys,
 * with hands passed on to ParseMochigoma. These change the caller's position directly, in file
 * order, and the piece counts are settled after the last line. For writing, WriteKifHeader calls
 * WriteKifPosition for the middle part. Both directions share kHandicaps, so the words read and
 * the lines written stay in step.
 */
#include "records/kifu_header.h"

#include <cstring>
#include <iterator>

#include "records/kifu_record.h"

const char KifColumnHeader[] = "手数----指手---------消費時間--";

namespace {

struct Handicap {
  int code;
  const char* word;  // the value read after "手合割："
  const char* line;  // the line written, padded to four characters of value
};

// その他 must stay the last entry: WriteKifPosition takes the last line of the table for a code it
// can't find.
const Handicap kHandicaps[] = {
    {TEAI_HIRATE, "平手", "手合割：平手　　"},
    {TEAI_KYO, "香落ち", "手合割：香落ち　"},
    {TEAI_KAKU, "角落ち", "手合割：角落ち　"},
    {TEAI_HISHA, "飛車落ち", "手合割：飛車落ち"},
    {TEAI_HIKYO, "飛香落ち", "手合割：飛香落ち"},
    {TEAI_NIMAI, "二枚落ち", "手合割：二枚落ち"},
    {TEAI_YONMAI, "四枚落ち", "手合割：四枚落ち"},
    {TEAI_ROKUMAI, "六枚落ち", "手合割：六枚落ち"},
    {TEAI_HACHIMAI, "八枚落ち", "手合割：八枚落ち"},
    {TEAI_JUMAI, "十枚落ち", "手合割：十枚落ち"},
    {TEAI_TSUME, "詰将棋", "手合割：詰将棋　"},
    {TEAI_SONOTA, "その他", "手合割：その他　"},
};

// Pieces of each kind in a full set; a hand never holds more.
constexpr int kFullCount[8] = {0, 18, 4, 4, 4, 4, 2, 2};

enum class HeaderKey { kHandicap, kSenteHand, kGoteHand, kName0, kName1, kDate, kTitle, kEvent };

struct KeyEffect {
  const char* key;
  HeaderKey effect;
};

// Keys are compared whole, so 先手 never catches 先手の持駒 and the order of entries doesn't matter.
// Several spellings share one effect; 持駒 without a side belongs to side 0.
const KeyEffect kHeaderKeys[] = {
    {"手合割", HeaderKey::kHandicap},     {"先手の持駒", HeaderKey::kSenteHand},
    {"先手持駒", HeaderKey::kSenteHand},  {"持駒", HeaderKey::kSenteHand},
    {"下手の持駒", HeaderKey::kSenteHand}, {"下手持駒", HeaderKey::kSenteHand},
    {"後手の持駒", HeaderKey::kGoteHand},  {"後手持駒", HeaderKey::kGoteHand},
    {"上手の持駒", HeaderKey::kGoteHand},  {"上手持駒", HeaderKey::kGoteHand},
    {"先手", HeaderKey::kName0},          {"下手", HeaderKey::kName0},
    {"後手", HeaderKey::kName1},          {"上手", HeaderKey::kName1},
    {"対局日", HeaderKey::kDate},         {"開始日時", HeaderKey::kDate},
    {"表題", HeaderKey::kTitle},          {"棋戦", HeaderKey::kEvent},
};

bool StartsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

const Handicap* FindHandicapByCode(int code) {
  for (const Handicap& h : kHandicaps) {
    if (h.code == code) return &h;
  }
  return nullptr;
}

const Handicap* FindHandicapByWord(const TextString& value) {
  TextString word(value);
  word.TrimLeft();
  word.TrimRight();
  for (const Handicap& h : kHandicaps) {
    if (word.Equals(h.word)) return &h;
  }
  return nullptr;
}

// Handicap games name the sides 上手 (side 1) and 下手 (side 0).
bool UsesUwateWording(const KifuPosition& position) {
  return position.teaiwari != TEAI_HIRATE && position.teaiwari != TEAI_TSUME;
}

// The mate-problem rule: with exactly one king in the box, gote holds every
// other piece left in the box.
void GiveBoxToDefender(KifuPosition& position) {
  // The box counts must be up to date here, so ReadKifHeader recounts first. With both kings
  // placed, or both missing, the box is left alone. Otherwise a box with 3 pawns and a gote hand
  // with 2 become a hand of 5 and an empty slot; the king itself stays in the box.
  if (position.counts[KIFU_GROUP_BOX][KOMA_OU] != 1) return;
  for (int kind = KOMA_FU; kind <= KOMA_HI; ++kind) {
    const int n = position.counts[KIFU_GROUP_BOX][kind];
    if (n <= 0) continue;
    position.counts[KIFU_GROUP_GOTE][kind] =
        static_cast<int8_t>(position.counts[KIFU_GROUP_GOTE][kind] + n);
    position.counts[KIFU_GROUP_BOX][kind] = 0;
  }
  position.Recount();
}

void WriteHand(const KifuPosition& position, int side, KifuOutputStream& out) {
  bool any = false;
  TextString number;
  for (int kind = KOMA_HI; kind >= KOMA_FU; --kind) {
    const int n = position.counts[side][kind];
    if (n <= 0) continue;
    any = true;
    out.PutString(KomaCode(kind).GetName(0));
    // A single piece gets no number; ParseMochigoma reads a missing number as one.
    if (n > 1) {
      number.SetKanjiNumber(n);
      out.PutString(number.GetText());
    }
    out.PutString("　");
  }
  if (!any) out.PutString("なし");
  out.PutChar('\n');
}

void WriteDiagram(const KifuPosition& position, KifuOutputStream& out) {
  static const char kBorder[] = "+---------------------------+\n";
  out.PutString("  ９ ８ ７ ６ ５ ４ ３ ２ １\n");
  out.PutString(kBorder);
  TextString numeral;
  for (int rank = 1; rank <= 9; ++rank) {
    out.PutChar('|');
    for (int file = 9; file >= 1; --file) {
      const KomaCode k = position.GetSquare(file, rank);
      const int v = k.GetValue();
      // The side is the bit worth 16 and the kind is in the low four bits, so 17 to 31 are the
      // second player's pieces. The side byte and the two-byte name make the three-byte cell that
      // ReadKifBoardRow expects.
      out.PutChar(v >= 17 && v <= 31 ? 'v' : ' ');
      out.PutString(k.GetName(0));
    }
    out.PutChar('|');
    numeral.SetKanjiNumber(rank);
    out.PutString(numeral.GetText());
    out.PutChar('\n');
  }
  out.PutString(kBorder);
}

void PutLine(KifuOutputStream& out, const char* key, const TextString& value) {
  out.PutString(key);
  out.PutString(value.GetText());
  out.PutChar('\n');
}

}  // namespace

void DropKifLineEnd(TextString& line) {
  const char* text = line.GetText();
  int length = line.GetLength();
  if (length > 0 && text[length - 1] == '\n') --length;
  // A trail byte can have its high bit set too, so the last byte alone doesn't show whether it is
  // a lead byte. The walk from the front finds where the last character starts.
  int last = 0;
  for (int i = 0; i < length;) {
    last = i;
    i += (static_cast<unsigned char>(text[i]) & 0x80) != 0 && i + 1 < length ? 2 : 1;
  }
  // A complete pair starts at length - 2 and is kept. For "ab", a lone lead byte and a line feed,
  // length drops from 4 to 3, last ends at 2, and the line is cut to "ab".
  if (length > 0 && last == length - 1 && (static_cast<unsigned char>(text[last]) & 0x80) != 0) {
    --length;
  }
  line.Shorten(length);
}

void AppendKifComment(TextString& comment, const char* line) {
  if (!comment.IsEmpty()) comment.Append("\r\n");
  comment.Append(line);
}

int ReadKifLine(KifuInputStream& in, TextString& line) {
  for (;;) {
    if (in.ReadLine(line) < 0) return -1;
    DropKifLineEnd(line);
    line.TrimRight();
    const char* text = line.GetText();
    // For a lone "#", text[1] is the terminator, so that line is skipped as well.
    if (line.IsEmpty() || (text[0] == '#' && text[1] != '%')) continue;
    return 0;
  }
}

// On -1 the outputs may be partly filled, which is why the callers read into a fresh tree and drop
// it on failure. When a text key is repeated, the later value replaces the earlier one.
int ReadKifHeader(KifuInputStream& in, TextString& line, KifuMoveNode& root, KifuPosition& start,
                  TextString names[2], TextString& date, TextString& title, TextString& event,
                  TextStringList& extra) {
  for (;;) {
    // The end of input is no error here: ReadKif then fails because the empty line isn't the
    // column header, while ReadKi2 accepts a record without moves.
    if (ReadKifLine(in, line) < 0) {
      line.Clear();
      break;
    }
    line.TrimLeft();
    line.TrimRight();
    const char* text = line.GetText();
    if (line.Equals(KifColumnHeader) || StartsWith(text, "▲") || StartsWith(text, "△")) break;
    if (text[0] == '*') {
      AppendKifComment(root.comment, text + 1);
      continue;
    }
    if (text[0] == '|' || StartsWith(text, ":|")) {
      if (ReadKifBoard(in, start, line) < 0) return -1;
      continue;
    }
    // The split walks characters, so a colon's bytes inside another
    // character are never taken for it.
    TextString value;
    // Lines without a colon that name no side to move are ignored, which is how the file numbers
    // and borders around a diagram pass through.
    if (line.SplitAtChar("：", value) < 0) {
      if (line.Equals("先手番") || line.Equals("下手番")) {
        start.teban = 0;
      } else if (line.Equals("後手番") || line.Equals("上手番")) {
        start.teban = 1;
      }
      continue;
    }
    const KeyEffect* found = nullptr;
    for (const KeyEffect& k : kHeaderKeys) {
      if (line.Equals(k.key)) {
        found = &k;
        break;
      }
    }
    if (found == nullptr) {
      // Key and value go in as a pair, so the list keeps the even count that WriteKifHeader relies
      // on.
      extra.Append(line);
      extra.Append(value);
      continue;
    }
    switch (found->effect) {
      case HeaderKey::kHandicap: {
        const Handicap* h = FindHandicapByWord(value);
        if (h == nullptr) return -1;
        // The handicap's layout has to come before hands and board rows, which are then set on top
        // of it; WriteKifPosition writes them in that order.
        start.SetInitial(h->code);
        break;
      }
      case HeaderKey::kSenteHand:
        if (ParseMochigoma(value, start, 0) < 0) return -1;
        break;
      case HeaderKey::kGoteHand:
        if (ParseMochigoma(value, start, 1) < 0) return -1;
        break;
      case HeaderKey::kName0:
        names[0] = value;
        break;
      case HeaderKey::kName1:
        names[1] = value;
        break;
      case HeaderKey::kDate:
        date = value;
        break;
      case HeaderKey::kTitle:
        title = value;
        break;
      case HeaderKey::kEvent:
        event = value;
        break;
    }
  }
  // The recount must come first, as GiveBoxToDefender decides by what is left in the box.
  start.Recount();
  GiveBoxToDefender(start);
  return 0;
}

int ReadKifBoardRow(const TextString& row, int rank, KifuPosition& position) {
  // The bar and nine cells of three bytes must all be there.
  const int bar = row.Find('|', 0);
  // 28 is the bar plus 9 cells of 3 bytes. The bar need not come first, so a row starting with
  // ":|" works too; what follows the ninth cell is not checked.
  if (bar < 0 || row.GetLength() - bar < 28) return -1;
  const char* cells = row.GetText() + bar + 1;
  for (int j = 0; j < 9; ++j) {
    const char* cell = cells + 3 * j;
    // The name is parsed from its own two bytes only.
    const char name[3] = {cell[1], cell[2], '\0'};
    KomaCode koma;
    if (koma.Parse(name) != 2) return -1;
    int code = 0;
    if (koma.GetKind() != 0) {
      // Any side byte other than "v" gives the piece to the first player.
      code = koma.GetKind() | (cell[0] == 'v' ? KOMA_GOTE : 0);
    } else if (std::strcmp(name, "・") != 0 && std::strcmp(name, "　") != 0) {
      return -1;  // a side mark is no cell
    }
    // Cell 0 is file 9 and cell 8 is file 1. Cells stored before a bad one stay changed when the
    // row fails.
    position.SetSquare(9 - j, rank, code);
  }
  return 0;
}

int ReadKifBoard(KifuInputStream& in, KifuPosition& position, const TextString& first_row) {
  TextString row(first_row);
  for (int rank = 1; rank <= 9; ++rank) {
    // Ranks follow the order of the rows, not the numeral at their end. Blank and "#" lines
    // between rows are skipped by ReadKifLine.
    if (rank > 1 && ReadKifLine(in, row) < 0) return -1;
    if (ReadKifBoardRow(row, rank, position) < 0) return -1;
  }
  return 0;
}

int FindHandicapCode(const TextString& value) {
  const Handicap* h = FindHandicapByWord(value);
  return h != nullptr ? h->code : -1;
}

int ParseMochigoma(TextString& value, KifuPosition& position, int side) {
  if (side != 0 && side != 1) return -1;
  value.TrimLeft();
  if (value.Equals("なし")) return 0;
  while (!value.IsEmpty()) {
    if (value.GetLength() < 2) return -1;
    // Exactly two bytes: a promoted name such as 成香 is no hand entry.
    const char name[3] = {value.GetText()[0], value.GetText()[1], '\0'};
    KomaCode koma;
    if (koma.Parse(name) != 2) return -1;
    const int kind = koma.GetKind();
    if (kind < KOMA_FU || kind > KOMA_HI) return -1;  // promoted pieces, kings, marks
    value.EraseFront(2);
    int count = 0;
    const int used = ParseKanjiNumber(value.GetText(), &count);
    if (used == 0) count = 1;
    // The limit is per hand, and it also keeps the count within int8_t.
    if (count > kFullCount[kind]) return -1;
    value.EraseFront(used);
    position.counts[side][kind] = static_cast<int8_t>(count);
    value.TrimLeft();
  }
  return 0;
}

void WriteKifPosition(const KifuPosition& position, KifuOutputStream& out) {
  const Handicap* handicap = FindHandicapByCode(position.teaiwari);
  const bool known = handicap != nullptr && handicap->code != TEAI_SONOTA;
  out.PutString(known ? handicap->line : kHandicaps[std::size(kHandicaps) - 1].line);
  out.PutChar('\n');
  if (known) {
    KifuPosition standard;
    standard.SetInitial(position.teaiwari);
    // The handicap line alone is enough to rebuild a standard start, so nothing more is written.
    // An unknown code or その他 has no such start and gets the full set-up.
    if (position.Equals(standard)) return;
  }
  const bool uwate = UsesUwateWording(position);
  out.PutString(uwate ? "上手の持駒：" : "後手の持駒：");
  WriteHand(position, KIFU_GROUP_GOTE, out);
  WriteDiagram(position, out);
  out.PutString(uwate ? "下手の持駒：" : "先手の持駒：");
  WriteHand(position, KIFU_GROUP_SENTE, out);
  if (position.teban == 1) {
    out.PutString(uwate ? "上手番\n" : "後手番\n");
  } else {
    out.PutString(uwate ? "下手番\n" : "先手番\n");
  }
}

void WriteKifHeader(const KifuRecord& record, const KifuPosition& position, KifuOutputStream& out) {
  if (!record.date.IsEmpty()) PutLine(out, "対局日：", record.date);
  if (!record.title.IsEmpty()) PutLine(out, "表題：", record.title);
  if (!record.event.IsEmpty()) PutLine(out, "棋戦：", record.event);
  const int count = (record.headers != nullptr ? record.headers->Count() : 0);
  // Reads two entries a step, so the list must hold complete pairs.
  for (int i = 0; i < count; i += 2) {
    out.PutString(record.headers->Get(i).GetText());
    out.PutString("：");
    out.PutString(record.headers->Get(i + 1).GetText());
    out.PutChar('\n');
  }
  WriteKifPosition(position, out);
  const bool uwate = UsesUwateWording(position);
  // The name lines are written even when empty. Either wording maps back to the same index of
  // names, so reading doesn't depend on the handicap.
  PutLine(out, uwate ? "下手：" : "先手：", record.names[0]);
  PutLine(out, uwate ? "上手：" : "後手：", record.names[1]);
}
