// The kifu window: the floating move list beside the board. One line per
// ply of the record's selected line, each with its comment, branch and join
// marks and the seconds the move took. The record writes the list through
// KifuWindowSink; the pane keeps no copy of the record.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <wx/dialog.h>
#include <wx/font.h>
#include <wx/vlbox.h>

#include "records/kifu_record.h"

namespace kvs::ui {

// --- The data word of a line: bit 0 comment, bit 1 branch, bit 2 join,
// bits 3-31 seconds + 1 (0: no time shown). ---

// The most seconds a word holds; longer times are shown as this.
constexpr int kKifuLineMaxSeconds = (1 << 29) - 2;

// Negative seconds count as -1 (no time); seconds above the maximum are
// clamped to it.
std::uint32_t KifuLineWord(int marks, int seconds);
int KifuLineMarks(std::uint32_t word);
// -1 when the word shows no time.
int KifuLineSeconds(std::uint32_t word);
std::uint32_t KifuLineWithMarks(std::uint32_t word, int marks);
std::uint32_t KifuLineWithSeconds(std::uint32_t word, int seconds);

// The seconds column's text, CP932: at least three digits wide, then "秒".
std::string KifuSecondsText(int seconds);

// Where the parts of a line stand inside its rectangle.
struct KifuLineLayout {
  int cellWidth = 0;    // each of the two mark cells
  int textLeft = 0;     // the move text
  int secondsLeft = 0;  // the seconds column
  bool secondsFit = false;  // the column starts left of the right edge
};
KifuLineLayout KifuLineGeometry(const wxRect& item);

// Draws one line in the DC's current font: background, marks, move text
// (CP932) and seconds, in the colours of the selected or plain state. The
// DC's text colour and background mode are left as they were.
void DrawKifuLine(wxDC& dc, const wxRect& item, const std::string& text, std::uint32_t word, bool selected);

// The window that hears of the user's selections in the pane.
class KifuListSelectTarget {
 public:
  // The user selected a line; read it back with the pane's selection.
  virtual void OnKifuListSelect() = 0;

 protected:
  ~KifuListSelectTarget() = default;
};

// The pane's list: fixed-height lines drawn by the list itself, held as a
// virtual list so that tens of thousands of lines stay quick. Its calls
// follow a list box's: items with a text and a data word, one selection.
class CKifuListBox : public wxVListBox {
 public:
  CKifuListBox(wxWindow* parent, wxWindowID id);
  ~CKifuListBox() override;

  int GetCount() const { return static_cast<int>(lines_.size()); }
  // The text (CP932) and data word of a line; empty and 0 out of range.
  std::string GetText(int index) const;
  std::uint32_t GetItemData(int index) const;
  // False out of range.
  bool SetItemData(int index, std::uint32_t word);

  // Appends a line with data word 0: its index, or -1 when the list
  // refuses it (no room).
  int AddString(const char* text);
  // Deletes one line; a selection after it moves up with it, a selected
  // line leaves the list without a selection.
  bool DeleteString(int index);
  // Deletes every line from index on, as DeleteString(index) repeated.
  void DeleteFrom(int index);
  void ResetContent();

  // Redrawing off and on; while off, added lines reach the window at once
  // when it is turned on again.
  void SetRedraw(bool on);
  bool RedrawOn() const { return redraw_; }

  // -1 when no line is selected.
  int GetCurSel() const;
  // Selects without telling anyone; -1 clears. False out of range.
  bool SetCurSel(int index);

  // One height for all lines; 0 leaves it to the font.
  void SetItemHeight(int height);
  int GetItemHeight() const;

 private:
  struct Line {
    std::string text;  // CP932
    std::uint32_t word = 0;
  };

  void OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const override;
  wxCoord OnMeasureItem(size_t n) const override;
  void OnDrawBackground(wxDC& dc, const wxRect& rect, size_t n) const override;
  // Tells the scrolled window the number of lines.
  void SyncCount();

  std::vector<Line> lines_;
  bool redraw_ = true;
  int itemHeight_ = 0;
};

class CKifuWindow : public wxDialog {
 public:
  static constexpr int IDC_LIST = 1001;

  // The parent may be none; the window itself is made by Create.
  explicit CKifuWindow(wxWindow* parent = nullptr);
  ~CKifuWindow() override;
  CKifuWindow(const CKifuWindow&) = delete;
  CKifuWindow& operator=(const CKifuWindow&) = delete;

  // Makes the hidden pane with its list filling it, and notes the main
  // window's screen corner in followX, followY. False when the window
  // could not be made.
  bool Create();

  // The window told of the user's selections (its KifuListSelectTarget);
  // without one, the parent is told.
  void SetOwnerWindow(wxWindow* owner) { owner_ = owner; }
  wxWindow* GetOwnerWindow() const { return owner_; }

  // The list's font at that size and its line height: the font's full
  // line as drawn (at least its pixel height), + 2.
  void SetFontPoint(int points);
  // Moves the pane by as much as the followed window moved since (followX,
  // followY), keeping its size, and notes the new corner.
  void FollowFrame(int x, int y);

  // Escape: the pane hides; the user never destroys it.
  void OnCancel();
  // The user changed the list's selection.
  void OnSelchangeList();

  // Null before Create.
  CKifuListBox* GetList() const { return list_; }

  std::int32_t followX = 0;  // screen corner of the followed window, as last seen
  std::int32_t followY = 0;
  std::unique_ptr<wxFont> font;  // the list's; none until SetFontPoint

 private:
  void OnSize(wxSizeEvent& event);
  void OnCharHook(wxKeyEvent& event);
  void OnClose(wxCloseEvent& event);

  wxWindow* parent_;
  wxWindow* owner_ = nullptr;
  CKifuListBox* list_ = nullptr;
};

// The record's move list written into a kifu window. With no window
// attached every call does nothing (GetSelection answers -1).
class KifuWindowSink : public KifuListSink {
 public:
  void Clear() override;
  void AddLine(const char* text, int marks, int seconds) override;
  void RemoveLast() override;
  void Truncate(int index) override;
  void BeginUpdate() override;
  void EndUpdate() override;
  void Select(int index) override;
  void SetMarks(int index, int marks) override;
  void SetSeconds(int index, int seconds) override;
  int GetSelection() override;

  // Attaches the pane; none leaves the sink as it was.
  void SetWindow(CKifuWindow* window);
  CKifuWindow* GetWindow() const { return window; }

 private:
  CKifuListBox* List() const;

  CKifuWindow* window = nullptr;  // not owned
};

}  // namespace kvs::ui
