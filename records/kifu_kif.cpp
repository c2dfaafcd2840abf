#include "records/kifu_kif.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

#include "records/kifu_analysis.h"
#include "records/kifu_fresh_tree.h"
#include "records/kifu_header.h"
#include "records/kifu_notation.h"
#include "records/kifu_record.h"

namespace {

const char kBkfTitleLine[] = "# ---- 分岐棋譜(BKF)形式棋譜ファイル\n";
const char kBkfSavedByLine[] = "# ----   saved by 翠嶺将棋４\n";
const char kSeparatorLine[] = "#--separator--\n";

// Special words as read, in the order they are tried (prefixes at the text
// position). With king set the move's piece is the king of the side to
// move, otherwise 0.
struct SpecialWord {
  const char* word;
  int type;
  bool king;
};

const SpecialWord kSpecialWords[] = {
    {"中断", SASHITE_CHUDAN, true},       {"詰み", SASHITE_TSUMI, true},
    {"投了", SASHITE_TORYO, true},        {"切れ負け", SASHITE_KIREMAKE, true},
    {"反則負け", SASHITE_HANSOKUMAKE, true}, {"反則勝ち", SASHITE_HANSOKUGACHI, true},
    {"負け", SASHITE_MAKE, true},         {"勝ち", SASHITE_KACHI, true},
    {"待った", SASHITE_MATTA, true},      {"再開", SASHITE_SAIKAI, true},
    // The perpetual-check endings are written with their own words so that
    // the winner survives a save; other readers still see "千日手".
    {"千日手-後手連続王手", SASHITE_SENNICHITE_GOTEOUTE, false},
    {"千日手-先手連続王手", SASHITE_SENNICHITE_SENTEOUTE, false},
    {"千日手", SASHITE_SENNICHITE, false}, {"引き分け", SASHITE_JISHOGI, false},
    {"持将棋", SASHITE_JISHOGI, false},
};

// The words written for the special move types (the game-start marker has
// none: it is only ever the root).
const char* const kWrittenWords[16] = {
    "",       "詰み",     "投了",     "切れ負け", "負け",   "反則負け", "反則勝ち", "勝ち",
    "持将棋", "千日手",   "千日手-後手連続王手", "千日手-先手連続王手",   "",       "待った",   "中断",     "再開"};

constexpr int kMoveTextWidth = 13;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the move section into a fresh tree. The path holds the moves from
// the root to the current move, so going back follows the line read.
class KifMoveReader {
 public:
  KifMoveReader(KifuMoveNode* root, KifuPositionTable* table, bool merge)
      : root_(root),
        table_(table),
        policy_(merge ? JoinPolicy::FirstCandidate() : JoinPolicy::None()),
        position_(root->next->position),
        path_{root},
        comment_target_(root) {}

  void Run(KifuInputStream& in) {
    TextString line;
    while (ReadKifLine(in, line) == 0) {
      const char* text = line.GetText();
      if (text[0] == '*') {
        AppendKifComment(comment_target_->comment, text + 1);
      } else if (text[0] == '#' && text[1] == '%') {
        Directive(text);
      } else if (!MoveLine(line)) {
        return;  // an unreadable move ends the reading
      }
    }
  }

 private:
  int Depth() const { return static_cast<int>(path_.size()) - 1; }
  KifuMoveNode* Current() const { return path_.back(); }

  // "#% keyword label": the keyword ends at a blank, the label runs to a
  // tab or line end and may hold spaces.
  void Directive(const char* text) {
    auto is_delimiter = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    const char* p = text;
    while (*p != '\0' && !is_delimiter(*p)) ++p;
    while (is_delimiter(*p)) ++p;
    const char* keyword = p;
    while (*p != '\0' && !is_delimiter(*p)) ++p;
    const std::string word(keyword, static_cast<size_t>(p - keyword));
    if (*p != '\0') ++p;
    while (*p == '\t' || *p == '\r' || *p == '\n') ++p;
    const char* label_start = p;
    while (*p != '\0' && *p != '\t' && *p != '\r' && *p != '\n') ++p;
    const std::string label(label_start, static_cast<size_t>(p - label_start));
    if (label.empty()) return;
    if (word == "label") {
      KifuPositionNode* node = Current()->next;
      if (labels_.Insert(label.c_str(), node) == 0) labelled_.insert(node);
    } else if (word == "goto") {
      Goto(labels_.Find(label.c_str()));
    }
  }

  // Makes the current move lead to the labelled position, unless that would
  // break the tree: a target at or below the current move's position (it
  // would be freed with it), an ancestor (a cycle), another position, or a
  // current position that would be dropped with moves or a label of its own.
  void Goto(KifuPositionNode* target) {
    KifuMoveNode* move = Current();
    if (target == nullptr || move == root_) return;
    KifuPositionNode* reached = move->next;
    if (target->HasAncestor(reached) || move->owner->HasAncestor(target)) return;
    if (!target->position.Equals(position_)) return;
    if (reached->parent_count <= 1 &&
        (reached->child_count > 0 || labelled_.count(reached) != 0)) {
      return;
    }
    reached->RemoveParent(move);
    if (reached->parent_count == 0) {
      reached->DeleteChildren(table_);
      table_->Remove(reached);
      delete reached;
    }
    move->next = target;
    target->AddParent(move, -1);
  }

  // Takes the current move back; false when the position does not match.
  bool Back() {
    if (path_.size() <= 1 || position_.UnmakeMove(Current()->move) == 0) return false;
    path_.pop_back();
    return true;
  }

  // One line that is neither comment nor directive: true to go on, false
  // when the reading ends.
  bool MoveLine(const TextString& line) {
    TextString copy(line);
    copy.TrimLeft();
    const char* p = copy.GetText();
    const char* const end = p + copy.GetLength();
    int64_t number = 0;
    for (; IsDigit(*p); ++p) number = std::min<int64_t>(number * 10 + (*p - '0'), 1000000000);
    while (*p >= 1 && *p <= 32) ++p;
    if (number < 1 || number > Depth() + 1) return true;  // no move: skipped
    while (Depth() >= number) {
      if (!Back()) return false;
    }

    const int side = position_.teban == 1 ? 1 : 0;
    const KomaCode king(side << 4 | KOMA_OU);
    KifuMove special;
    if (const int used = ParseKifSpecialWord(p, position_.teban, special); used > 0) {
      comment_target_ = Current()->next->AddMove(special, ReadMoveSeconds(p + used), nullptr, -1,
                                                 table_, JoinPolicy::None(), false);
      return true;
    }

    int to_file = 0;
    int to_rank = 0;
    if (StartsWith(p, "同")) {
      p += 2;
      if (StartsWith(p, "　")) p += 2;
      const KifuMove& previous = Current()->move;
      if (previous.type == SASHITE_NORMAL) {
        to_file = previous.to_file;
        to_rank = previous.to_rank;
      }
    } else {
      if (end - p < 4) return false;
      ParseZenkakuDigit(p, &to_file);
      const char rank_text[3] = {p[2], p[3], '\0'};
      ParseKanjiNumber(rank_text, &to_rank);
      p += 4;
    }
    if (!KifuPosition::IsSquare(to_file, to_rank)) return false;

    KomaCode piece = king;
    p += piece.Parse(p);
    if (piece.GetKind() == 0 || piece.GetKind() == 13) return false;

    int promote = 0;
    if (StartsWith(p, "成")) {
      promote = 1;
      p += 2;
    }
    int from_file;
    int from_rank;
    if (StartsWith(p, "打")) {
      from_file = KIFU_SENTE_HAND + side;
      from_rank = piece.GetKind();
      if (from_rank < KOMA_FU || from_rank > KOMA_HI) return false;
      p += 2;
    } else {
      if (end - p < 4 || p[0] != '(' || !IsDigit(p[1]) || !IsDigit(p[2]) || p[3] != ')') {
        return false;
      }
      from_file = p[1] - '0';
      from_rank = p[2] - '0';
      if (!KifuPosition::IsSquare(from_file, from_rank)) return false;
      p += 4;
    }
    const int seconds = ReadMoveSeconds(p);

    const KifuMove move(from_file, from_rank, to_file, to_rank, piece,
                        position_.GetSquare(to_file, to_rank), promote, SASHITE_NORMAL);
    if (position_.IsLegalMove(move, true) == 0) return false;
    KifuMoveNode* node =
        Current()->next->AddMove(move, seconds, nullptr, -1, table_, policy_, false);
    position_.MakeMove(move);
    path_.push_back(node);
    comment_target_ = node;
    return true;
  }

  KifuMoveNode* root_;
  KifuPositionTable* table_;
  JoinPolicy policy_;
  KifuPosition position_;  // the position after the current move
  std::vector<KifuMoveNode*> path_;
  // Comment lines belong to the move line above them, a special move's
  // included.
  KifuMoveNode* comment_target_;
  KifuLabelMap labels_;
  std::unordered_set<const KifuPositionNode*> labelled_;
};

// The move text of a KIF line; arrival is the move that led to the position
// the move is played from, for the "同" test.
void WriteKifMoveText(const KifuMove& move, const KifuMove& arrival, TextString& out) {
  if (move.type != SASHITE_NORMAL) {
    out.Assign(move.type > 0 && move.type < 16 ? kWrittenWords[move.type] : "");
    return;
  }
  out.Clear();
  if (arrival.type == SASHITE_NORMAL && KifuPosition::IsSquare(move.to_file, move.to_rank) &&
      arrival.to_file == move.to_file && arrival.to_rank == move.to_rank) {
    out.Append("同　");
  } else {
    TextString number;
    number.SetZenkakuNumber(move.to_file);
    out.Append(number.GetText());
    number.SetKanjiNumber(move.to_rank);
    out.Append(number.GetText());
  }
  out.Append(move.piece.GetName(1));
  if (move.promote != 0) out.Append("成");
  if (move.IsDrop()) {
    out.Append("打");
  } else {
    char source[16];
    std::snprintf(source, sizeof source, "(%d%d)", move.from_file, move.from_rank);
    out.Append(source);
  }
}

// One pending move of the depth-first walk, with what the walk knew when it
// reached the move's owner position.
struct PendingMove {
  const KifuMoveNode* move;
  const KifuMoveNode* arrival;  // the move that led to the owner position
  int ply;                      // ply of the move's next position along this line
  int64_t totals[2];            // each side's seconds so far along this line
};

// The move's line; the totals already hold the move's seconds.
void WriteMoveLine(KifuOutputStream& out, const PendingMove& pending) {
  const KifuMoveNode& node = *pending.move;
  TextString text;
  WriteKifMoveText(node.move, pending.arrival->move, text);
  char number[24];
  std::snprintf(number, sizeof number, "%4d ", pending.ply);
  out.PutString(number);
  out.PutString(text.GetText());
  for (int n = text.GetLength(); n < kMoveTextWidth; ++n) out.PutChar(' ');
  if (text.GetLength() >= kMoveTextWidth) out.PutChar(' ');
  const int64_t total = pending.totals[node.move.piece.GetSide()];
  char times[96];
  std::snprintf(times, sizeof times, "(%2d:%02d/%02lld:%02lld:%02lld) ", node.seconds / 60,
                node.seconds % 60, static_cast<long long>(total / 3600),
                static_cast<long long>(total / 60 % 60), static_cast<long long>(total % 60));
  out.PutString(times);
  TextString analysis;
  KifuAnalysis::ToText(&node.analysis, 1, analysis);
  out.PutString(analysis.GetText());
  out.PutChar('\n');
}

void WriteBkfPreamble(const KifuRecord& record, const KifuPosition& position,
                      KifuOutputStream& out) {
  out.PutString(kBkfTitleLine);
  out.PutString(kBkfSavedByLine);
  WriteKifHeader(record, position, out);
  out.PutString(KifColumnHeader);
  out.PutChar('\n');
}

}  // namespace

// ---------------------------------------------------------------------------
// KifuLabelMap

KifuLabelMap::KifuLabelMap(int bucket_count)
    : bucket_count_(bucket_count > 0 ? bucket_count : 1),
      buckets_(new KifuLabelEntry*[static_cast<size_t>(bucket_count_)]()) {}

KifuLabelMap::~KifuLabelMap() {
  Clear();
  delete[] buckets_;
}

void KifuLabelMap::Clear() {
  for (int i = 0; i < bucket_count_; ++i) {
    KifuLabelEntry* entry = buckets_[i];
    while (entry != nullptr) {
      KifuLabelEntry* next = entry->next;
      delete[] entry->key;
      delete entry;
      entry = next;
    }
    buckets_[i] = nullptr;
  }
}

int32_t KifuLabelMap::Hash(const char* label) {
  uint32_t result = 0;
  uint32_t group = 0;
  int in_group = 0;
  for (const char* p = label; p != nullptr && *p != '\0'; ++p) {
    group = group << 8 | static_cast<unsigned char>(*p);
    if (++in_group == 4) {
      result ^= group;
      group = 0;
      in_group = 0;
    }
  }
  if (in_group > 0) result ^= group << (8 * (3 - in_group));
  return static_cast<int32_t>(result);
}

int32_t KifuLabelMap::NodeHash(const KifuPositionNode* node) {
  const uint64_t address = reinterpret_cast<uintptr_t>(node);
  return static_cast<int32_t>(static_cast<uint32_t>(address ^ (address >> 32)));
}

int KifuLabelMap::BucketOf(int32_t hash) const {
  return static_cast<int>(static_cast<uint32_t>(hash) % static_cast<uint32_t>(bucket_count_));
}

const KifuLabelEntry* KifuLabelMap::Locate(int32_t hash, const char* key,
                                           const KifuPositionNode* node, bool by_node) const {
  for (const KifuLabelEntry* e = buckets_[BucketOf(hash)]; e != nullptr && e->hash <= hash;
       e = e->next) {
    if (e->hash != hash) continue;
    if (by_node ? e->node == node : std::strcmp(e->key, key) == 0) return e;
  }
  return nullptr;
}

int KifuLabelMap::Add(int32_t hash, const char* key, KifuPositionNode* node, bool by_node) {
  if (Locate(hash, key, node, by_node) != nullptr) return -1;
  const size_t length = std::strlen(key);
  auto* entry = new KifuLabelEntry{hash, new char[length + 1], node, nullptr};
  std::memcpy(entry->key, key, length + 1);
  KifuLabelEntry** link = &buckets_[BucketOf(hash)];
  while (*link != nullptr && (*link)->hash < hash) link = &(*link)->next;
  entry->next = *link;
  *link = entry;
  return 0;
}

int KifuLabelMap::Insert(const char* label, KifuPositionNode* node) {
  if (label == nullptr) return -1;
  return Add(Hash(label), label, node, false);
}

KifuPositionNode* KifuLabelMap::Find(const char* label) const {
  if (label == nullptr) return nullptr;
  const KifuLabelEntry* e = Locate(Hash(label), label, nullptr, false);
  return e != nullptr ? e->node : nullptr;
}

int KifuLabelMap::InsertByNode(const char* label, KifuPositionNode* node) {
  return Add(NodeHash(node), label != nullptr ? label : "", node, true);
}

const char* KifuLabelMap::FindLabel(const KifuPositionNode* node) const {
  const KifuLabelEntry* e = Locate(NodeHash(node), nullptr, node, true);
  return e != nullptr ? e->key : nullptr;
}

// ---------------------------------------------------------------------------
// Comments

void WriteKifComment(KifuOutputStream& out, const TextString& comment) {
  TextString rest(comment);
  TextString line;
  while (!rest.IsEmpty()) {
    line = rest;
    if (line.SplitAtChar("\n", rest) < 0) rest.Clear();
    line.TrimRight();
    out.PutChar('*');
    out.PutString(line.GetText());
    out.PutChar('\n');
  }
}

int ParseKifSpecialWord(const char* text, int teban, KifuMove& move) {
  const KomaCode king((teban == 1 ? KOMA_GOTE : 0) | KOMA_OU);
  for (const SpecialWord& s : kSpecialWords) {
    if (!StartsWith(text, s.word)) continue;
    move = KifuMove(0, 0, 0, 0, s.king ? king : KomaCode(0), 0, 0, s.type);
    return static_cast<int>(std::strlen(s.word));
  }
  return 0;
}

// ---------------------------------------------------------------------------
// KifuRecord: reading and writing

int KifuRecord::ReadKif(KifuInputStream& in, bool merge) {
  KifuFreshTree fresh;
  TextString line;
  if (ReadKifHeader(in, line, *fresh.root, fresh.Start(), fresh.names, fresh.date, fresh.title,
                    fresh.event, *fresh.headers) < 0 ||
      !line.Equals(KifColumnHeader)) {
    return -1;
  }
  fresh.EnterStart();

  KifMoveReader reader(fresh.root, fresh.table, merge);
  reader.Run(in);
  fresh.InstallInto(*this, merge);
  return 0;
}

int KifuRecord::WriteBkf(KifuOutputStream& out) {
  WriteBkfPreamble(*this, root->next->position, out);

  // Pending moves on the heap: the walk never recurses and its stack grows
  // as the tree needs.
  std::vector<PendingMove> stack{{root, nullptr, 0, {0, 0}}};
  KifuLabelMap labels;
  int label_counter = 1;
  while (!stack.empty()) {
    PendingMove pending = stack.back();
    stack.pop_back();
    const KifuMoveNode* move = pending.move;
    if (move != root) {
      pending.totals[move->move.piece.GetSide()] += move->seconds;
      WriteMoveLine(out, pending);
    }
    WriteKifComment(out, move->comment);

    KifuPositionNode* reached = move->next;
    if (reached == nullptr) {
      out.PutString(kSeparatorLine);
      continue;
    }
    if (reached->parent_count > 1) {
      char label[32];
      std::snprintf(label, sizeof label, "kyoku%d", label_counter++);
      if (labels.InsertByNode(label, reached) < 0) {
        out.PutString("#% goto ");
        out.PutString(labels.FindLabel(reached));
        out.PutChar('\n');
        out.PutString(kSeparatorLine);
        continue;
      }
      out.PutString("#% label ");
      out.PutString(label);
      out.PutChar('\n');
    }
    if (reached->child_count == 0) {
      out.PutString(kSeparatorLine);
      continue;
    }
    for (int i = reached->child_count - 1; i >= 0; --i) {
      stack.push_back(
          {reached->children[i], move, pending.ply + 1, {pending.totals[0], pending.totals[1]}});
    }
  }
  return 0;
}

int KifuRecord::WriteBkfPosition(KifuOutputStream& out, const KifuPosition& position) {
  WriteBkfPreamble(*this, position, out);
  return 0;
}
