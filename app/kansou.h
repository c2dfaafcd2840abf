// The post-game review: the computer's reaction to the end of a game and
// its remarks on the human's moves that swung the evaluation, written as
// text and as move comments of the record.
#pragma once

#include <functional>
#include <string>

class GameState;

// The phrase rows, one flat list: each row's texts, then a null entry.
constexpr int KANSOU_ROW_COUNT = 81;
constexpr int KANSOU_ENTRY_COUNT = 210;
constexpr int KANSOU_COUNTER_COUNT = 212;
extern const char* const kKansouPhrases[KANSOU_ENTRY_COUNT];

// The rows of one review and how often each slot was picked in it.
class KansouPhraseTable {
 public:
  // Finds the rows in the flat list and clears every use count.
  void Build();
  // A text of the row among its least-used slots, chosen by random
  // (0..32767); "" for a row out of range or without texts.
  const char* Pick(int row, const std::function<int()>& random);
  // The reaction to a resignation, a loss on time or a loss by perpetual
  // check for the computer's assessment index 0..6; "" for any other index.
  const char* PickResign(int index, const std::function<int()>& random);
  const char* PickTimeUp(int index, const std::function<int()>& random);
  const char* PickPerpetual(int index, const std::function<int()>& random);

  int TextCount(int row) const { return count_[row]; }
  // The flat-list index of the row's first text.
  int FirstIndex(int row) const { return firstIndex_[row]; }
  const char* const* First(int row) const { return first_[row]; }
  int Uses(int entry) const { return uses_[entry]; }

 private:
  const char* PickFromRange(int index, int base, const std::function<int()>& random);

  int count_[KANSOU_ROW_COUNT] = {};
  const char* const* first_[KANSOU_ROW_COUNT] = {};
  int firstIndex_[KANSOU_ROW_COUNT] = {};
  int uses_[KANSOU_COUNTER_COUNT] = {};
};

// Review classes of the game's end.
constexpr int KANSOU_HUMAN_MATED = 0;
constexpr int KANSOU_HUMAN_RESIGNED = 1;
constexpr int KANSOU_HUMAN_TIME_UP = 2;
constexpr int KANSOU_COMPUTER_DECLARED = 3;
constexpr int KANSOU_HUMAN_FOUL = 4;
constexpr int KANSOU_HUMAN_PERPETUAL = 5;
constexpr int KANSOU_COMPUTER_MATED = 6;
constexpr int KANSOU_COMPUTER_RESIGNED = 7;
constexpr int KANSOU_COMPUTER_TIME_UP = 8;
constexpr int KANSOU_REPETITION = 9;
constexpr int KANSOU_OTHER = 10;

// Moves the game to the last ply of the selected line and classifies the
// move there for the human's side (0 sente, 1 gote): 0..10.
int ClassifyGameResult(GameState& game, int human_side);

// The assessment of a score (first player's view) from the side's view:
// index 0 敗勢 .. 6 勝勢 with its word, or -1 and 不明 for no score.
int AssessmentWord(int score, int side, std::string& out);

// Writes the review (CP932, empty when the game has none) and the record's
// comments; the game's current move is left wherever the work ended.
void ComposeKansou(GameState& game, int human_side, int level, std::string& out,
                   const std::function<int()>& random);

// ComposeKansou, with the game's current move put back on the ply it had.
void WriteKansou(GameState& game, int human_side, int level, std::string& out,
                 const std::function<int()>& random);
