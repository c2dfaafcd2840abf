// KI2 records: the KIF header block, then the selected line in relative
// notation, six moves to a text line, and a closing line with the result.
#include <cstring>
#include <initializer_list>
#include <string>

#include "records/kifu_fresh_tree.h"
#include "records/kifu_header.h"
#include "records/kifu_kif.h"
#include "records/kifu_notation.h"
#include "records/kifu_record.h"

namespace {

constexpr int kMovesPerLine = 6;
constexpr int kMoveWidth = 12;

// The first of the words in the text: its index in words and its place,
// or -1 when none occurs.
int FindFirst(const std::string& text, std::initializer_list<const char*> words, size_t* at) {
  int found = -1;
  size_t best = std::string::npos;
  int index = 0;
  for (const char* word : words) {
    // Compared at character starts only, so that no trail byte starts a word.
    for (size_t i = 0; i < text.size(); i += static_cast<size_t>(CharByteLength(text.c_str() + i))) {
      if (i >= best) break;
      if (text.compare(i, std::strlen(word), word) == 0) {
        best = i;
        found = index;
        break;
      }
    }
    ++index;
  }
  if (at != nullptr) *at = best;
  return found;
}

// The result a closing line states, as the special move that ends the game
// in the working position: false when it states none. A named side that
// wins or loses gives a win or a loss of the side to move; a line without a
// side reads its result as the special words of KIF (千日手, 持将棋, 中断 ...).
bool ParseClosingLine(const TextString& line, const KifuPosition& position, KifuMove& move) {
  std::string text(line.GetText(), static_cast<size_t>(line.GetLength()));
  size_t te = 0;
  if (FindFirst(text, {"手で"}, &te) == 0) {
    text.erase(0, te + std::strlen("手で"));
  } else {
    text.erase(0, std::strlen("まで"));
  }

  const int side_to_move = position.teban == 1 ? 1 : 0;
  const KomaCode king((side_to_move << 4) | KOMA_OU);
  size_t named_at = 0;
  const int named = FindFirst(text, {"先手", "下手", "後手", "上手"}, &named_at);
  if (named < 0) {
    std::string rest = text;
    while (!rest.empty() && (rest[0] == ' ' || StartsWith(rest.c_str(), "　") || StartsWith(rest.c_str(), "の"))) {
      rest.erase(0, rest[0] == ' ' ? 1 : 2);
    }
    return ParseKifSpecialWord(rest.c_str(), side_to_move, move) > 0;
  }
  const int named_side = named < 2 ? 0 : 1;
  const std::string after = text.substr(named_at);
  const int outcome = FindFirst(after, {"勝ち", "負け", "投了", "詰み"}, nullptr);
  if (outcome < 0) return false;
  const int winner = outcome == 0 ? named_side : 1 - named_side;
  const bool foul = after.find("反則") != std::string::npos;
  int type;
  if (winner == side_to_move) {
    type = foul ? SASHITE_HANSOKUGACHI : SASHITE_KACHI;
  } else if (foul) {
    type = SASHITE_HANSOKUMAKE;
  } else if (after.find("切れ") != std::string::npos) {
    type = SASHITE_KIREMAKE;
  } else if (outcome == 3) {
    type = SASHITE_TSUMI;
  } else {
    type = SASHITE_TORYO;
  }
  move = KifuMove(0, 0, 0, 0, king, 0, 0, type);
  return true;
}

// The result written on the closing line for a special move, or none for
// the markers that end no game (start, take-back, resumption).
const char* ClosingResult(const KifuMove& move) {
  const int mover = move.piece.GetSide();
  switch (move.type) {
    case SASHITE_TSUMI:
    case SASHITE_TORYO:
    case SASHITE_KIREMAKE:
    case SASHITE_MAKE:
    case SASHITE_HANSOKUMAKE:
      return mover == 0 ? "後手の勝ち" : "先手の勝ち";
    case SASHITE_HANSOKUGACHI:
    case SASHITE_KACHI:
      return mover == 0 ? "先手の勝ち" : "後手の勝ち";
    case SASHITE_SENNICHITE_GOTEOUTE:
      return "先手の勝ち";
    case SASHITE_SENNICHITE_SENTEOUTE:
      return "後手の勝ち";
    case SASHITE_JISHOGI:
    case SASHITE_SENNICHITE:
      return "引き分け";
    case SASHITE_CHUDAN:
      return "中断";
    default:
      return nullptr;
  }
}

}  // namespace

int KifuRecord::ReadKi2(KifuInputStream& in, bool merge) {
  KifuFreshTree fresh;
  TextString line;
  if (ReadKifHeader(in, line, *fresh.root, fresh.Start(), fresh.names, fresh.date, fresh.title,
                    fresh.event, *fresh.headers) < 0) {
    return -1;
  }
  fresh.EnterStart();
  KifuPosition work = fresh.Start();
  KifuMoveNode* current = fresh.root;

  // The line that ended the header is the first line of the moves.
  for (bool have_line = true; have_line; have_line = in.ReadLine(line) == 0) {
    DropKifLineEnd(line);
    line.TrimLeft();
    line.TrimRight();
    const char* text = line.GetText();
    if (StartsWith(text, "まで")) {
      KifuMove end;
      if (ParseClosingLine(line, work, end)) {
        current->next->AddMove(end, 0, nullptr, -1, fresh.table, JoinPolicy::None(), true);
      }
      break;
    }
    if (text[0] == '*') {
      AppendKifComment(current->comment, text + 1);
      continue;
    }
    if (text[0] == '&') continue;
    if (StartsWith(text, "変化：")) {
      int number = 0;
      for (const char* p = text + std::strlen("変化："); *p >= '0' && *p <= '9'; ++p) {
        number = number * 10 + (*p - '0');
        if (number > 100000000) break;
      }
      current = BackToMoveNumber(current, work, number);
      continue;
    }
    // The moves of the line are read in place, from an index that moves on.
    for (int at = 0; StartsWith(text + at, "▲") || StartsWith(text + at, "△");) {
      KifuMove move;
      int index = at;
      int seconds = 0;
      // The root's move is the start marker, which has no destination.
      const KifuMove& previous = current->move;
      const bool has_previous = previous.type == SASHITE_NORMAL;
      if (!ParseKi2Move(move, work, has_previous ? previous.to_file : 0,
                        has_previous ? previous.to_rank : 0, line, index, seconds)) {
        break;
      }
      if (work.IsLegalMove(move, true) == 0) break;
      current = current->next->AddMove(move, seconds, nullptr, -1, fresh.table, JoinPolicy::None(),
                                       true);
      work.MakeMove(move);
      at = line.SkipBlanks(index);
    }
  }
  fresh.InstallInto(*this, merge);
  return 0;
}

int KifuRecord::WriteKi2(KifuOutputStream& out) const {
  WriteKi2Position(out, root->next->position);
  int count = 0;
  const KifuMoveNode* previous = nullptr;
  const KifuMoveNode* end = nullptr;
  for (const KifuPositionNode* at = root->next; at->child_count > 0;) {
    const KifuMoveNode* node = at->children[at->child_selected];
    if (node->move.type != SASHITE_NORMAL) {
      end = node;
      break;
    }
    TextString text;
    WriteMoveText(at->position, node->move, previous != nullptr ? previous->move.to_file : 0,
                  previous != nullptr ? previous->move.to_rank : 0, text);
    out.PutString(text.GetText());
    if (++count == kMovesPerLine) {
      out.PutChar('\n');
      count = 0;
    } else {
      for (int n = text.GetLength(); n < kMoveWidth; ++n) out.PutChar(' ');
    }
    previous = node;
    at = node->next;
  }
  if (count > 0) out.PutChar('\n');
  if (end != nullptr) {
    if (const char* result = ClosingResult(end->move); result != nullptr) {
      TextString closing("\nまで");
      closing.AppendInt(end->owner->ply);
      closing.Append("手で");
      closing.Append(result);
      closing.Append("\n");
      out.PutString(closing.GetText());
    }
  }
  return 0;
}

int KifuRecord::WriteKi2Position(KifuOutputStream& out, const KifuPosition& position) const {
  WriteKifHeader(*this, position, out);
  out.PutChar('\n');
  return 0;
}
