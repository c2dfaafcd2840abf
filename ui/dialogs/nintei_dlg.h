// The certification lobby (the rank being challenged, its three problems)
// and the score table it opens.
#pragma once

#include <string>

#include <wx/dialog.h>
#include <wx/listctrl.h>

#include "platform/message_box.h"

namespace kvs::ui {

// For each rank 0..10 (７級 .. 四段) and problem 0..2: {times solved,
// times failed}.
using NinteiScores = int[11][3][2];

// The rank names 0..10 (CP932): the lobby's rank text and the table's rows.
const char* NinteiRankName(int rank);

// Answers 3, 4 or 5 for problem 1, 2 or 3; 6 after the confirmed restart;
// 2 for "終了", Escape or the close box. Enter does nothing. The score
// button shows the table over the lobby, which stays open.
class CNinteiDlg : public wxDialog {
 public:
  static constexpr int IDC_RANK = 1000;
  static constexpr int IDC_PROBLEM1 = 1001;  // .. 1003
  static constexpr int IDC_RESTART = 1004;
  static constexpr int IDC_SCORES = 1005;

  CNinteiDlg(wxWindow* parent, platform::MessageBoxService& boxes);

  int m_nProblemState[3] = {};  // 0 not tried, 1 failed, 2 solved
  const NinteiScores* m_pRecord = nullptr;  // handed to the score table
  std::string m_strRank;                    // CP932

  int DoModal();

  void OnInitDialog();
  void OnProblem(int index);
  void OnRestart();
  void OnScoreTable();
  void OnCancel();

 private:
  void Finish(int result);
  void OnCharHook(wxKeyEvent& event);

  platform::MessageBoxService& m_boxes;
  wxWindow* m_rank = nullptr;
};

// The score table: one row per rank, its problems' counts and its rate,
// and a summary line above. A click on a column header sorts the rows by
// that column, descending first, and back ascending on the next click.
class CScoreTableDlg : public wxDialog {
 public:
  static constexpr int IDC_LIST = 1062;
  static constexpr int IDC_SUMMARY = 1065;

  explicit CScoreTableDlg(wxWindow* parent);

  int m_nMode = 5;  // the certification table; no other kind is filled
  const NinteiScores* m_pRecord = nullptr;
  std::string m_strSummary;  // CP932

  // Answers 2 (the close button, Escape, the close box).
  int DoModal();

  void OnInitDialog();
  void OnColumnClick(int column);
  // Below 0, 0 or above 0 as cell a sorts before, with or after cell b in
  // that column (CP932 texts).
  int CompareCells(int column, const std::string& a, const std::string& b) const;
  wxListCtrl* List() const { return m_list; }

 private:
  void Finish(int result);
  void OnCharHook(wxKeyEvent& event);
  std::string Cell(long row, int column) const;
  int ColumnWidth(int width) const;
  void FitList();
  void MoveRow(long from, long to);

  wxListCtrl* m_list = nullptr;
  wxWindow* m_summary = nullptr;
};

}  // namespace kvs::ui
