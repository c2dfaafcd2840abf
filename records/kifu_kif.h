// KIF and BKF records: the label map that links the label and goto
// directives of a branching file to position nodes, and the comment writer.
// The reader and writer themselves are KifuRecord::ReadKif, WriteBkf and
// WriteBkfPosition (records/kifu_record.h).
#pragma once

#include <cstdint>

#include "records/kifu_move.h"
#include "records/kifu_stream.h"
#include "records/kifu_tree.h"
#include "records/text_string.h"

// One entry of a KifuLabelMap: keyed by its label (reader) or by its node
// (writer). The key is the entry's own copy.
struct KifuLabelEntry {
  int32_t hash;
  char* key;
  KifuPositionNode* node;
  KifuLabelEntry* next;
};

// A chained hash map between labels and position nodes. One map holds
// entries of one kind only: by label (Insert, Find) or by node
// (InsertByNode, FindLabel). Each chain is ordered by ascending hash.
class KifuLabelMap {
 public:
  static constexpr int kDefaultBuckets = 997;

  explicit KifuLabelMap(int bucket_count = kDefaultBuckets);
  ~KifuLabelMap();
  KifuLabelMap(const KifuLabelMap&) = delete;
  KifuLabelMap& operator=(const KifuLabelMap&) = delete;

  // Frees every entry and empties every bucket.
  void Clear();
  // 0, or -1 when the label is already present (the first entry stays).
  int Insert(const char* label, KifuPositionNode* node);
  // The labelled node, or none.
  KifuPositionNode* Find(const char* label) const;
  // 0, or -1 when the node already has an entry. Nodes are told apart by
  // their addresses, never by a shortened hash of them.
  int InsertByNode(const char* label, KifuPositionNode* node);
  // The node's label, or none.
  const char* FindLabel(const KifuPositionNode* node) const;

  // The label's bytes four at a time, most significant first, XORed
  // together; a final group of one to three bytes is shifted to fill the
  // low three bytes.
  static int32_t Hash(const char* label);
  // The hash of a node entry: the node's address folded to 32 bits.
  static int32_t NodeHash(const KifuPositionNode* node);

 private:
  int Add(int32_t hash, const char* key, KifuPositionNode* node, bool by_node);
  const KifuLabelEntry* Locate(int32_t hash, const char* key, const KifuPositionNode* node,
                               bool by_node) const;
  int BucketOf(int32_t hash) const;

  int bucket_count_;
  KifuLabelEntry** buckets_;
};

// A special word at the start of the text (中断, 詰み, 投了, ..., 千日手,
// 引き分け, 持将棋, tried in a fixed order): the special move, its piece
// the king of the side to move or 0 for the drawn endings, and the bytes of
// the word; 0 (move unchanged) when none matches.
int ParseKifSpecialWord(const char* text, int teban, KifuMove& move);

// Writes each line of the comment as "*" and the line without its trailing
// blanks; an empty comment writes nothing.
void WriteKifComment(KifuOutputStream& out, const TextString& comment);
