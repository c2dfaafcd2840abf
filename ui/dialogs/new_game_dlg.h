// The new-game dialog: the players, the computer's level and, in its
// detailed layout, both clocks, the start position and the strategy.
#pragma once

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "platform/message_box.h"

namespace kvs::ui {

// Answers 1 when the game is to start (the fields then hold the user's
// choices), 2 for ｷｬﾝｾﾙ, Escape or the close box.
class CNewGameDlg : public wxDialog {
 public:
  enum {
    IDC_START = 1,
    IDC_CANCEL = 2,
    IDC_SENTE_PLAYER = 1001,
    IDC_GOTE_PLAYER = 1002,
    IDC_LEVEL = 1003,
    IDC_SIMPLE_LINE = 1005,
    IDC_SENTE_UNLIMITED = 1006,
    IDC_SENTE_CLOCK = 1007,
    IDC_SENTE_MINUTES = 1008,
    IDC_GOTE_UNLIMITED = 1009,
    IDC_SENTE_BYOYOMI = 1010,
    IDC_GOTE_CLOCK = 1011,
    IDC_SENTE_CONSIDERATION = 1012,
    IDC_GOTE_MINUTES = 1013,
    IDC_GOTE_BYOYOMI = 1014,
    IDC_GOTE_CONSIDERATION = 1015,
    IDC_INITIAL_POSITION = 1016,
    IDC_CURRENT_POSITION = 1017,
    IDC_DETAILED_LINE = 1019,
    IDC_STRATEGY = 1020,
    IDC_HANDICAP = 1022,
    IDC_CLEAR_RECORD = 1023,
    IDC_SENTE_MINUTES_LABEL = 1024,
    IDC_SENTE_BYOYOMI_LABEL = 1025,
    IDC_SENTE_MINUTES_UNIT = 1026,
    IDC_SENTE_CONSIDERATION_LABEL = 1027,
    IDC_GOTE_MINUTES_LABEL = 1028,
    IDC_GOTE_MINUTES_UNIT = 1029,
    IDC_GOTE_BYOYOMI_LABEL = 1030,
    IDC_GOTE_CONSIDERATION_LABEL = 1031,
    IDC_STRATEGY_LABEL = 1032,
    IDC_TOGGLE_DETAIL = 1071,
    IDC_TIME_GROUP = 1072,
    IDC_POSITION_GROUP = 1073,
    IDC_COMPUTER_GROUP = 1074,
  };

  // The longest main time a clock takes, in minutes.
  static constexpr int kMaxMinutes = 9999;
  static constexpr int kValueCount = 16;

  // The dialog is placed over `parent`'s top-level window; its messages go
  // through `boxes`.
  CNewGameDlg(wxWindow* parent, platform::MessageBoxService& boxes);

  int DoModal();

  // The sixteen stored values in their stored order (first player, second
  // player, first player's clock mode, minutes, byo-yomi, consideration, the
  // same four for the second player, clear record, detailed, start
  // position, handicap, level, strategy) to and from the fields.
  void SetValues(const int (&values)[kValueCount]);
  void GetValues(int (&values)[kValueCount]) const;

  // List fields hold the selected item's index, -1 for none; the clock
  // modes and the start position the index of the selected radio button.
  int level = -1;
  int strategy = -1;
  int goteByoyomi = -1;
  int goteTimeMode = -1;
  int goteConsideration = -1;
  int gotePlayer = -1;
  int senteByoyomi = -1;
  int senteTimeMode = -1;
  int senteConsideration = -1;
  int senteMinutes = 0;
  int goteMinutes = 0;
  int sentePlayer = -1;
  int clearRecord = 0;
  int startPosition = -1;
  int handicap = -1;
  int detailed = 0;

  wxButton* startButton = nullptr;
  wxButton* cancelButton = nullptr;
  wxChoice* sentePlayerList = nullptr;
  wxChoice* gotePlayerList = nullptr;
  wxChoice* levelList = nullptr;
  wxButton* detailButton = nullptr;
  wxStaticLine* simpleLine = nullptr;
  wxStaticBox* timeGroup = nullptr;
  wxRadioButton* senteUnlimited = nullptr;
  wxRadioButton* senteClock = nullptr;
  wxStaticText* senteMinutesLabel = nullptr;
  wxTextCtrl* senteMinutesEdit = nullptr;
  wxStaticText* senteMinutesUnit = nullptr;
  wxStaticText* senteByoyomiLabel = nullptr;
  wxChoice* senteByoyomiList = nullptr;
  wxStaticText* senteConsiderationLabel = nullptr;
  wxChoice* senteConsiderationList = nullptr;
  wxRadioButton* goteUnlimited = nullptr;
  wxRadioButton* goteClock = nullptr;
  wxStaticText* goteMinutesLabel = nullptr;
  wxTextCtrl* goteMinutesEdit = nullptr;
  wxStaticText* goteMinutesUnit = nullptr;
  wxStaticText* goteByoyomiLabel = nullptr;
  wxChoice* goteByoyomiList = nullptr;
  wxStaticText* goteConsiderationLabel = nullptr;
  wxChoice* goteConsiderationList = nullptr;
  wxStaticBox* positionGroup = nullptr;
  wxRadioButton* initialPosition = nullptr;
  wxRadioButton* currentPosition = nullptr;
  wxChoice* handicapList = nullptr;
  wxCheckBox* clearRecordCheck = nullptr;
  wxStaticBox* computerGroup = nullptr;
  wxStaticText* strategyLabel = nullptr;
  wxChoice* strategyList = nullptr;
  wxStaticLine* detailedLine = nullptr;

  // Fields into the controls (save false) or back; false when a minutes
  // box does not hold a number (the user has been told).
  bool DoDataExchange(bool save);
  void OnInitDialog();
  void OnOK();
  void OnCancel();
  void OnSelchangePlayer();
  void OnSenteTimeMode();
  void OnGoteTimeMode();
  void OnStartPosition();
  void OnToggleDetail();
  void UpdateLayout();
  void UpdateStrategy();

  // The client height of a layout: down to the bottom of its line.
  int LayoutClientHeight(bool detailedLayout) const;

 private:
  // The window the dialog is centred over: the parent's top-level window.
  wxWindow* MainWindow() const;
  void Finish(int result);
  void OnCharHook(wxKeyEvent& event);
  bool ExchangeMinutes(bool save, wxTextCtrl* edit, int& value);

  platform::MessageBoxService& m_boxes;
};

}  // namespace kvs::ui
