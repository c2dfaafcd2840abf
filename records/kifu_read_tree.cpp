/*
 * Sets up a root move above a start position and later passes the finished tree and headers to a
 * record. InsertRootPosition must follow the last change to the start position, since the key is
 * computed from it.
 */
#include "records/kifu_read_tree.h"

KifuReadTree::KifuReadTree()
    : root(new KifuMoveNode), table(new KifuPositionTable), headers(new TextStringList) {
  root->move.type = SASHITE_KAISHI;
  auto* start = new KifuPositionNode;
  start->position.SetInitial(TEAI_HIRATE);
  start->AddParent(root, -1);
  root->next = start;
}

KifuReadTree::~KifuReadTree() {
  if (root != nullptr) {
    root->DeleteBelow(table);
    delete root;
  }
  delete table;
  delete headers;
}

void KifuReadTree::InsertRootPosition() {
  KifuPositionNode* start = RootPosition();
  start->ply = 0;
  start->position.ComputeHash(start->key);
  table->Insert(start);
}

int KifuReadTree::Install(KifuRecord& record, bool merge) {
  KifuMoveNode* given_root = root;
  KifuPositionTable* given_table = table;
  TextStringList* given_headers = headers;
  // Cleared before the call, so the destructor has nothing left to free however InstallTree ends.
  root = nullptr;
  table = nullptr;
  headers = nullptr;
  return record.InstallTree(given_root, given_table, given_headers, names[0], names[1], date, title,
                            event, merge);
}
