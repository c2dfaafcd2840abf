// The tree a record reader builds before it installs it in a record.
#pragma once

#include "records/kifu_position.h"
#include "records/kifu_record.h"
#include "records/kifu_tree.h"
#include "records/text_string.h"

// A root move, a root position node holding the even start, a table and
// empty header fields. Whatever is not installed is freed with the object.
class KifuFreshTree {
 public:
  KifuFreshTree();
  ~KifuFreshTree();
  KifuFreshTree(const KifuFreshTree&) = delete;
  KifuFreshTree& operator=(const KifuFreshTree&) = delete;

  KifuPositionNode* RootPosition() const { return root->next; }
  KifuPosition& Start() { return root->next->position; }
  // Once the start position is final: its key, and the root position node
  // in the table.
  void EnterStart();
  // Hands the tree, the table and the header fields to the record.
  int InstallInto(KifuRecord& record, bool merge);

  KifuMoveNode* root;
  KifuPositionTable* table;
  TextStringList* headers;
  TextString names[2];
  TextString date;
  TextString title;
  TextString event;
};

// Goes back along the line read so that the next move read gets the move
// number: the current move moves up and the working position follows. A
// number below 1 or above the current move's ply does nothing.
KifuMoveNode* BackToMoveNumber(KifuMoveNode* current, KifuPosition& work, int number);
