// The record's side of a mate query: the question that shows the line and
// taking the line into the record.
#include <cstdio>
#include <string>

#include "app/kvs_doc.h"
#include "records/kifu_notation.h"
#include "records/kifu_record.h"
#include "records/kifu_tree.h"

namespace {

constexpr char kFormatLength[] = "%d手詰めです。詰め手順は、\n";
constexpr char kTextMore[] = "　…以下略\n";
constexpr char kTextAskImport[] = "\n上記手順を棋譜に取り込みますか";
constexpr char kAskClear[] = "手番が逆になるため、棋譜を全て消去します。よろしいですか";
constexpr int kShownMoves = 20;
// A move text wider than this takes one tab instead of two.
constexpr int kNarrowText = 8;

}  // namespace

std::string CKVSDoc::MateLineText(const GameState& line) {
  const KifuRecord& record = *line.record;
  const int n = record.GetLineLength();
  if (n <= 0) return {};
  char head[64];
  std::snprintf(head, sizeof head, kFormatLength, n);
  std::string text = head;
  int prevFile = 0, prevRank = 0;
  int shown = 0;
  for (int ply = 1; ply <= n && shown < kShownMoves; ++ply) {
    const KifuMoveNode* node = record.GetLineNode(ply);
    if (node == nullptr || node->owner == nullptr) break;
    TextString out;
    WriteMoveText(node->owner->position, node->move, prevFile, prevRank, out);
    const char* move = out.GetText() != nullptr ? out.GetText() : "";
    text.append(move);
    ++shown;
    if (shown % 2 == 1) {
      text.append(out.GetLength() > kNarrowText ? "\t" : "\t\t");
    } else {
      text.append("\n");
    }
    prevFile = node->move.to_file;
    prevRank = node->move.to_rank;
  }
  if (shown % 2 == 1) text.append("\n");
  if (n > kShownMoves) text.append(kTextMore);
  text.append(kTextAskImport);
  return text;
}

bool CKVSDoc::ImportMateLine(const GameState& line, int attacker, int sideBefore) {
  GameState& g = *m_pGame;
  KifuRecord* record = g.record;
  const bool hasMoves = g.current->next->ply > 0 || record->root->next->child_count > 0;
  // The line cannot follow the record with the other side to move: the
  // record restarts from the queried position. A record without moves
  // starts from the position shown, which the line starts from too.
  if (sideBefore != attacker || !hasMoves) {
    if (hasMoves && boxes_->Show(kAskClear, kvs::platform::MB_YESNO) != kvs::platform::IDYES) return false;
    KifuPosition kept = *g.position;
    kept.teban = attacker;
    kept.Recount();
    const bool changed = hasMoves || record->root->next->position.Differs(kept);
    record->DeleteAllMoves();
    g.current = record->root;
    record->SetStartPosition(kept);
    *g.position = record->root->next->position;
    if (changed) g.modified = 1;
  }
  if (!g.PasteLine(line.record->root, false)) {
    modified = g.modified != 0;
    return false;
  }
  g.modified = 1;
  modified = true;
  UpdateAllViews(UPDATE_POSITION);
  return true;
}
