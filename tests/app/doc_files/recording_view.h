// A document view for the document's tests: answers every dialog the
// document runs as the test set it up, and keeps what the document showed
// in them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/kvs_doc.h"

// Plays the user's part in the dialogs the document opens. A dialog override notes what the
// document passed in, by copy or by count, and then hands back the answer fields the test set
// beforehand. The records grow for the view's whole life, so a test that looks at one call reads
// the last entry or clears them. The answers stay in force until the test changes them.
struct SaveDialogCall {
  std::string folder, name, filters;
};

class RecordingView : public DocumentView {
 public:
  void OnUpdate(int hint) override { hints.push_back(hint); }
  bool StartupDone() const override { return true; }
  void PostShowStartMenu() override {}
  int StartGame(const char* prefix) override {
    starts.push_back(prefix);
    return 1;
  }
  bool RunNewGameDialog(NormalGameSettings& values) override {
    ++newGameRuns;
    shownValues = values;
    values = dialogValues;  // the dialog's controls, whatever the button
    return newGameOk;
  }
  bool RunKifuInfoDialog(KifuHeaderTexts& texts) override {
    infoShown.push_back(texts);
    // On a refusal the document's texts stay as they were passed in.
    if (infoOk) texts = infoAnswer;
    return infoOk;
  }
  std::optional<std::string> RunSaveDialog(const std::string& folder, const std::string& name,
                                           const std::string& filters) override {
    saveCalls.push_back({folder, name, filters});
    return saveAnswer;
  }
  int AskSaveBeforeDiscard() override {
    ++discardAsks;
    return discardAnswer;
  }
  std::optional<std::string> RunOpenDialog(const std::string& folder, const std::string& filters) override {
    // The record type is shared with the save dialog; an open has no proposed name, so that field
    // stays empty.
    openCalls.push_back({folder, "", filters});
    return openAnswer;
  }
  bool RunMoveTimeDialog(int& seconds, bool& allMoves) override {
    moveTimeShown.push_back(seconds);
    // The run is recorded even when refused, and then neither reference is written.
    if (!moveTimeOk) return false;
    seconds = moveTimeAnswer;
    allMoves = moveTimeAll;
    return true;
  }
  bool RunSpecialMoveDialog(int& index) override {
    specialShown.push_back(index);
    if (!specialOk) return false;
    index = specialAnswer;
    return true;
  }
  bool RunKifuSelectDialog(KifuSelectRequest& request) override {
    selectShown.push_back(request);
    if (!selectAnswer) return false;
    // Only these two fields are answered; the rest of the request stays as the document filled it.
    request.checked = selectAnswer->checked;
    request.path = selectAnswer->path;
    return true;
  }
  void ShowCommentPane() override { ++commentPaneShown; }
  void ShowBoardNormalWay() override { ++boardShownNormalWay; }

  std::vector<int> hints;
  std::vector<std::string> starts;
  int newGameRuns = 0;
  bool newGameOk = true;
  NormalGameSettings shownValues, dialogValues;
  std::vector<KifuHeaderTexts> infoShown;
  bool infoOk = false;
  KifuHeaderTexts infoAnswer;
  std::vector<SaveDialogCall> saveCalls;
  // Unset by default, so a save dialog returns no string until the test gives one.
  std::optional<std::string> saveAnswer;
  int discardAsks = 0;
  int discardAnswer = 1;
  std::vector<SaveDialogCall> openCalls;
  std::optional<std::string> openAnswer;
  std::vector<int> moveTimeShown;
  bool moveTimeOk = true;
  int moveTimeAnswer = 0;
  bool moveTimeAll = false;
  std::vector<int> specialShown;
  bool specialOk = true;
  int specialAnswer = 1;
  std::vector<KifuSelectRequest> selectShown;
  std::optional<KifuSelectRequest> selectAnswer;
  int commentPaneShown = 0;
  int boardShownNormalWay = 0;
};

