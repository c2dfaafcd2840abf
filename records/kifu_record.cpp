#include "records/kifu_record.h"

namespace {

// The root move and root position of an empty tree, with the position in
// the table.
KifuMoveNode* MakeRoot(const KifuPosition& start, KifuPositionTable* table) {
  auto* root = new KifuMoveNode;
  root->move.type = SASHITE_KAISHI;
  auto* position = new KifuPositionNode;
  position->position = start;
  position->ply = 0;
  position->position.ComputeHash(position->key);
  position->AddParent(root, -1);
  root->next = position;
  table->Insert(position);
  return root;
}

void FreeTree(KifuMoveNode* root, KifuPositionTable* table) {
  if (root != nullptr) {
    root->DeleteBelow(table);
    delete root;
  }
  delete table;
}

}  // namespace

KifuRecord::KifuRecord() : headers(new TextStringList), table(new KifuPositionTable) {
  KifuPosition start;
  start.SetInitial(TEAI_HIRATE);
  root = MakeRoot(start, table);
}

KifuRecord::~KifuRecord() {
  FreeTree(root, table);
  delete headers;
}

void KifuRecord::ClearHeaders() {
  names[0].Clear();
  names[1].Clear();
  date.Clear();
  title.Clear();
  event.Clear();
  headers->Clear();
}

void KifuRecord::SelectFirstLine() {
  KifuMoveNode* arrival = root;
  KifuPositionNode* at = root->next;
  int ply = 0;
  while (at != nullptr) {
    const int index = at->FindParent(arrival);
    if (index >= 0) at->parent_selected = index;
    at->ply = ply++;
    if (at->child_count <= 0) break;
    at->child_selected = 0;
    arrival = at->children[0];
    at = arrival->next;
  }
}

void KifuRecord::ResetVisitMarks() { table->ClearMarks(); }

void KifuRecord::OrderJoins() {
  table->ClearMarks();
  root->OrderJoinsBelow();
  table->ClearMarks();
}

int KifuRecord::InstallTree(KifuMoveNode* new_root, KifuPositionTable* new_table,
                            TextStringList* new_headers, const TextString& sente_name,
                            const TextString& gote_name, const TextString& new_date,
                            const TextString& new_title, const TextString& new_event, bool merge) {
  if (new_root == nullptr || new_root->next == nullptr || new_table == nullptr) {
    FreeTree(new_root, new_table);
    delete new_headers;
    return -1;
  }
  if (merge) {
    delete new_headers;
    KifuPositionNode* at = table->FindNode(new_root->next);
    if (at == nullptr) {
      FreeTree(new_root, new_table);
      return -1;
    }
    at->MergeFrom(new_root->next, table);
    FreeTree(new_root, new_table);
  } else {
    FreeTree(root, table);
    root = new_root;
    table = new_table;
    delete headers;
    headers = new_headers != nullptr ? new_headers : new TextStringList;
    names[0] = sente_name;
    names[1] = gote_name;
    date = new_date;
    title = new_title;
    event = new_event;
  }
  SelectFirstLine();
  return 0;
}
