// One game record: the record tree with its position table, the header
// texts, the selected line and the move list it drives.
#pragma once

#include <cstdint>

#include "records/kifu_analysis.h"
#include "records/kifu_move.h"
#include "records/kifu_position.h"
#include "records/kifu_tree.h"
#include "records/text_string.h"

class KifuInputStream;
class KifuOutputStream;

// Mark bits of a move-list line.
constexpr int KIFU_LIST_MARK_COMMENT = 1;  // the move has a comment
constexpr int KIFU_LIST_MARK_BRANCH = 2;   // the position before it has several moves
constexpr int KIFU_LIST_MARK_JOINED = 4;   // the position after it has several parents

// The move list a record writes into; line i shows ply i of the selected
// line. The record calls AddLine, Truncate, BeginUpdate, EndUpdate, Select,
// SetMarks and GetSelection; the list window uses the others itself.
class KifuListSink {
 public:
  virtual ~KifuListSink() = default;

  virtual void Clear() = 0;
  // Appends a line; seconds -1 for none. The text is CP932.
  virtual void AddLine(const char* text, int marks, int seconds) = 0;
  virtual void RemoveLast() = 0;
  // Removes the lines from index on.
  virtual void Truncate(int index) = 0;
  virtual void BeginUpdate() = 0;
  virtual void EndUpdate() = 0;
  // Out of range is ignored.
  virtual void Select(int index) = 0;
  virtual void SetMarks(int index, int marks) = 0;
  virtual void SetSeconds(int index, int seconds) = 0;
  // -1 when no line is selected.
  virtual int GetSelection() = 0;
};

class KifuRecord {
 public:
  // Even start, empty headers, no sink, list disabled, no ply limit.
  KifuRecord();
  // A deep copy of the headers and of the tree, joins and selections
  // included; the copy has no sink. Uses (and clears) the other tree's marks.
  KifuRecord(const KifuRecord& other);
  KifuRecord& operator=(const KifuRecord&) = delete;
  ~KifuRecord();

  // --- Headers and start ---
  void ClearHeaders();
  // Only while the record has no moves; false (nothing changes) otherwise.
  bool SetStartPosition(const KifuPosition& position);
  // Deletes every move and sets the start for the handicap code.
  void Reset(int code);

  // --- Navigation (the ply of a move node is the ply of its next position) ---
  int GetLineLength() const;
  // First node of the selected line whose ply is at least ply; none past
  // the line's end.
  KifuMoveNode* GetLineNode(int ply) const;
  // Down along selected children or up along selected parents to the ply;
  // a negative ply gives the node; going down stops at the line's end.
  KifuMoveNode* GetNodeAtPly(KifuMoveNode* node, int ply) const;
  KifuMoveNode* GetChild(KifuMoveNode* node, int index) const;
  KifuMoveNode* GetParent(KifuMoveNode* node, int index) const;
  // The node when it lies on the selected line, else none.
  KifuMoveNode* FindOnLine(KifuMoveNode* node) const;
  // Depth-first walk over every move node once; none starts at the root and
  // none comes after the last.
  KifuMoveNode* NextNode(KifuMoveNode* node) const;
  // Navigation that also moves the list's selection.
  KifuMoveNode* GoToPly(KifuMoveNode* node, int ply);
  KifuMoveNode* GoForward(KifuMoveNode* node, int index);
  KifuMoveNode* GoBack(KifuMoveNode* node, int index);
  // Asks the sink to select the line; 1 when asked, 0 without a sink.
  int NotifyPly(int ply);

  // --- Changes ---
  // Adds (or selects) the move below the selected line's node at the ply;
  // none when the line has no node there.
  KifuMoveNode* AddMoveAtPly(int ply, const KifuMove& move, int seconds,
                             const KifuAnalysis* analysis, int index,
                             const JoinPolicy& policy = JoinPolicy::None());
  bool DeleteAllMoves();
  // Index out of range: the selected child.
  bool DeleteVariation(int ply, int index);
  bool SelectVariation(int ply, int index, bool relative);
  bool SelectJoin(int ply, int index, bool relative);
  void SelectFirstLine();
  // Along the selected children below the position: each position selects
  // the move that reaches it as its parent and takes the next ply.
  void RethreadBelow(KifuPositionNode* at);
  bool SetComment(int ply, const char* text);
  bool SetMoveSeconds(KifuMoveNode* node, int seconds);
  bool SetAllMoveSeconds(int seconds);
  // Takes ownership of the root, the table and the header list (which may
  // be none). 0, or -1 when merging finds no position to merge at (the given
  // tree is then freed and the record is unchanged).
  int InstallTree(KifuMoveNode* new_root, KifuPositionTable* new_table, TextStringList* new_headers,
                  const TextString& sente_name, const TextString& gote_name,
                  const TextString& new_date, const TextString& new_title,
                  const TextString& new_event, bool merge);
  void ResetVisitMarks();
  // Orders the parents of every joined position as a depth-first walk in
  // child order reaches them (before a whole record is written).
  void OrderJoins();

  // --- KI2, VQF and CSA records ---
  // The readers install the tree read (replacing the record, or merged into
  // it with merge set) and answer 0; on -1 the record is unchanged.
  // KI2: -1 when the header block fails.
  int ReadKi2(KifuInputStream& in, bool merge);
  // The selected line in relative notation, six moves to a text line, and
  // the closing line that states the result; 0.
  int WriteKi2(KifuOutputStream& out) const;
  // The header block of the record with the position, then an empty line; 0.
  int WriteKi2Position(KifuOutputStream& out, const KifuPosition& position) const;
  // VQF: -1 on any defect of the header, board, hands or the empty lines.
  int ReadVqf(KifuInputStream& in, bool merge);
  // CSA: -1 when the input ends before any header statement.
  int ReadCsa(KifuInputStream& in, bool merge);
  // The first line of play (child 0 everywhere) with its times; 0.
  int WriteCsa(KifuOutputStream& out) const;
  // The header lines, names and the position's board block; 0.
  int WriteCsaPosition(KifuOutputStream& out, const KifuPosition& position) const;

  // --- Move list ---
  void SetListSink(KifuListSink* new_sink);
  void EnableListUpdates(bool flag);
  void RefreshList(int first_ply);

  // --- KIF and BKF files (records/kifu_kif.cpp) ---
  // Reads a whole KIF or BKF file: 0 when the header was accepted (the moves
  // read up to the first unreadable line are installed), -1 when it is no
  // KIF file (the record is then unchanged).
  int ReadKif(KifuInputStream& in, bool merge);
  // Writes the whole tree in the branching form; run OrderJoins first. 0.
  int WriteBkf(KifuOutputStream& out);
  // The header with the given position and no moves. 0.
  int WriteBkfPosition(KifuOutputStream& out, const KifuPosition& position);

  // --- VQK and KVS records (records/kifu_vqk.cpp, records/kifu_kvs.cpp) ---
  // The readers install what they read (replacing the tree, or merging it
  // with merge set): 0, or -1 with the record unchanged.
  // VQK: the position only; names, comments and moves are skipped.
  int ReadVqk(KifuInputStream& in, bool merge);
  // The header, the start position and the first line of play; 0.
  int WriteVqk(KifuOutputStream& out) const;
  // The header and the given position; 0.
  int WriteVqkPosition(KifuOutputStream& out, const KifuPosition& position) const;
  // KVS: a binary game file; every defect refuses the whole file.
  int ReadKvs(KifuInputStream& in, bool merge);
  // KVS (and VQF) have no writer: nothing is written and the answer is -1.
  int WriteKvs(KifuOutputStream& out) const;
  int WriteKvsPosition(KifuOutputStream& out, const KifuPosition& position) const;

  // Grouped by what they hold: the tree's root, the move list's settings,
  // the header texts, then the owned header list and position table. No
  // code depends on their order.
  KifuMoveNode* root;            // type SASHITE_KAISHI; its next is the root position
  KifuListSink* sink = nullptr;  // not owned
  bool list_enabled = false;
  int32_t listPlyLimit = -1;  // last ply the list shows; -1 for all
  TextString names[2];        // sente's (shitate's), gote's (uwate's)
  TextString date;
  TextString title;
  TextString event;
  TextStringList* headers;  // further header lines: key, value, key, value ...
  KifuPositionTable* table;

 private:
  // The selected line's position at the ply; none for a negative ply or
  // past the line's end.
  KifuPositionNode* LinePosition(int ply) const;
  // Rebuilds the list when one is attached and enabled.
  void UpdateList(int first_ply);
  // Selects the reached node's line, rebuilding first under a ply limit.
  void ShowReached(const KifuMoveNode* reached, int rebuild_from);
};
