// The engine's view of one move, kept with each move of a record.
#pragma once

#include <cstdint>

class TextString;

// Four signed 32-bit words in the layout of the engine's think result.
struct KifuAnalysis {
  // The evaluation word's value for "no score".
  static constexpr int32_t kNoEvaluation = 9999999;

  void Clear() {
    evaluation = 0;
    strategy = 0;
    predicted_reply = 0;
    kind = 0;
  }

  // Copies the four words; no source clears the target, no target does
  // nothing.
  static void Copy(KifuAnalysis* target, const KifuAnalysis* source);
  // The analysis as record text in the writers' style (1 KIF, 0 CSA and
  // angle-bracket records); every style writes an empty text.
  static void ToText(const KifuAnalysis* analysis, int style, TextString& out);

  int32_t evaluation = 0;       // from the first player's view
  int32_t strategy = 0;         // the engine's strategy number
  int32_t predicted_reply = 0;  // packed move the engine expected in answer (0 none)
  int32_t kind = 0;             // kind of think (book, opening, middle game, endgame, mate)
};

static_assert(sizeof(KifuAnalysis) == 16);
