// The composer: sparse positions around gote's king, kept when their mate
// is unique and of the wanted length; printed as source files for review.
// The build never runs it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "records/kifu_position.h"
#include "tools/kvtrain/train_check.h"

struct ComposeOptions {
  int length = 3;
  int count = 1;
  uint32_t seed = 1;
  int tries = 20000;
  uint64_t budget = 400000;
  // Certification problems: a sente king far from the fight, gote's hand
  // as drawn (the rest stays in the box), no dojo play-out.
  bool nintei = false;
  // Street-shogi problems: keep only positions where a tempting first check
  // (one that takes a piece or lands next to the king) has no mate, and
  // note how each other check fails.
  bool trap = false;
};

// Fills gote's hand with every piece of kinds 1 to 7 left in the box, as a
// mate problem's reader does.
void GiveBoxToGote(KifuPosition* position);

// The problem (position and line) as a UTF-8 source file with the header
// lines the tool reads: a certification problem (goal >= 0) gets its goal
// square, a dojo problem its minutes and grade.
std::string FormatProblemSource(const KifuPosition& start, const std::vector<KifuMove>& line, int minutes,
                                int grade, int goal = -1);

// Notes on the checks besides the line's at each attacking turn: for each,
// a reply after which the solver finds no mate, or that it mates longer or
// unproven. One line a check, for writing the remarks.
std::vector<std::string> TrapNotes(TrainChecker& checker, const KifuPosition& start,
                                   const std::vector<KifuMove>& line);

// Prints up to count problems; answers the number found.
int Compose(const ComposeOptions& options, std::FILE* out);
