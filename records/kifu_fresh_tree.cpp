/*
 * Builds the tree a record reader fills, then hands it over or frees it. The reader completes the
 * start position, calls EnterStart, adds its moves and ends with InstallInto.
 */
#include "records/kifu_fresh_tree.h"

KifuFreshTree::KifuFreshTree()
    : root(new KifuMoveNode), table(new KifuPositionTable), headers(new TextStringList) {
  root->move.type = SASHITE_KAISHI;
  auto* start = new KifuPositionNode;
  start->ply = 0;
  start->AddParent(root, -1);
  root->next = start;
}

KifuFreshTree::~KifuFreshTree() {
  if (root != nullptr) {
    root->DeleteBelow(table);
    delete root;
  }
  delete table;
  delete headers;
}

void KifuFreshTree::EnterStart() {
  KifuPositionNode* start = RootPosition();
  // The key is computed from the position as it stands, so later changes to the position would not
  // reach it.
  start->position.ComputeHash(start->key);
  table->Insert(start);
}

int KifuFreshTree::InstallInto(KifuRecord& record, bool merge) {
  KifuMoveNode* given_root = root;
  KifuPositionTable* given_table = table;
  TextStringList* given_headers = headers;
  // Cleared before the call, so that the destructor does not free what was handed over.
  root = nullptr;
  table = nullptr;
  headers = nullptr;
  return record.InstallTree(given_root, given_table, given_headers, names[0], names[1], date, title,
                            event, merge);
}

KifuMoveNode* BackToMoveNumber(KifuMoveNode* current, KifuPosition& work, int number) {
  if (number < 1 || number > current->next->ply) return current;
  // From ply 5 with number 3, moves 5, 4 and 3 are taken back.
  while (current->owner != nullptr && current->next->ply >= number) {
    KifuPositionNode* owner = current->owner;
    if (owner->parent_count <= 0) break;
    work.UnmakeMove(current->move);
    current = owner->parents[owner->parent_count - 1];
  }
  return current;
}
