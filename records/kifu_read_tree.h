// The tree a record reader builds before it hands it to the record.
#pragma once

#include "records/kifu_record.h"
#include "records/kifu_tree.h"
#include "records/text_string.h"

// A root move (type SASHITE_KAISHI) with a root position holding the even
// start, an empty position table and empty header fields. Everything is
// freed with the object unless Install handed it to a record.
class KifuReadTree {
 public:
  KifuReadTree();
  ~KifuReadTree();
  KifuReadTree(const KifuReadTree&) = delete;
  KifuReadTree& operator=(const KifuReadTree&) = delete;

  KifuPositionNode* RootPosition() const { return root->next; }
  KifuPosition& StartPosition() const { return root->next->position; }
  // Computes the root position's key and inserts it into the table; done
  // once the start position is complete.
  void InsertRootPosition();
  // KifuRecord::InstallTree with everything read; the tree belongs to the
  // record afterwards (or was freed by it). Its answer.
  int Install(KifuRecord& record, bool merge);

  KifuMoveNode* root;
  KifuPositionTable* table;
  TextStringList* headers;
  TextString names[2];
  TextString date;
  TextString title;
  TextString event;
};
