// The horizon search's clock test: the only place the search looks at the
// time, in horizon nodes entered with the node counter at a multiple of 16.
#pragma once

#include <cstdint>

#include "engine/value_tables.h"

struct EngineState;

// Think time granted once per think when the best root score drops.
constexpr int32_t CONSIDERATION_EXTENSION = 6000;  // 10 ms units
// Time after which the clock may stop even the first iteration.
constexpr int32_t FIRST_ITERATION_GRACE = 800;  // 10 ms units
// The first iteration searches to depth 2.
constexpr int32_t FIRST_ITERATION_DEPTH = 2;

// With the node counter at a multiple of 16: at the think's deadline sets the
// abort flag; when the think budget is spent (after the first iteration, or
// after 8 seconds in it), either extends the budget once by
// CONSIDERATION_EXTENSION (some allowance left, extension unused, this
// iteration's best root score more than 200 below the last iteration's) or
// sets the abort flag. The budget and the allowance are read and the budget
// written atomically: a stop that sets the budget to 0 while the test runs is
// never overwritten. Returns 1 when the search must abort.
int HorizonClockTest(EngineState& state);

// The horizon node's value and whether the expensive positional term is in
// it yet; the term is added at most once.
struct HorizonValue {
  int32_t value;
  int positional_added;
};

// Beyond the generating plies the horizon cuts on the best capture gain g of
// the side to move (over the threat list while a threat is pending): a
// pending threat without a gaining capture loses (-SCORE_MATE), so does a
// pattern line without one; else value + max(g, 0). The positional term is
// added to the answer (not to the node's value) when it is not in yet and
// the answer lies within the margin m3 of the window. *kind is 1, or 2 for
// a capture that answers a pending threat.
template <typename PositionalTerm>
int32_t CaptureGainCut(const HorizonValue& node, int threat_pending, int pattern, int gain, int32_t alpha,
                       int32_t beta, int32_t m3, int* kind, PositionalTerm&& positional_term) {
  int32_t v;
  if (!threat_pending) {
    *kind = 1;
    if (gain < 0) {
      if (pattern != 0) return -SCORE_MATE;
      v = node.value;
    } else {
      v = node.value + gain;
    }
  } else {
    if (gain < 0) {
      *kind = 1;
      return -SCORE_MATE;
    }
    *kind = 2;
    v = node.value + gain;
  }
  if (!node.positional_added && alpha - m3 <= v && v <= beta + m3) v += positional_term();
  return v;
}

// The stand pat against a move's value v: while the positional term is not
// in the node's value, a v more than m3 above the value beats the stand pat,
// a v within m3 brings the term in (once) and beats it only when still above,
// and a lower v is raised to the value; with the term in, v is raised to the
// value. *beats is set when the move beat the stand pat.
template <typename PositionalTerm>
int32_t StandPatAgainstMove(HorizonValue* node, int32_t v, int32_t m3, int* beats, PositionalTerm&& positional_term) {
  *beats = 0;
  if (node->positional_added) return v > node->value ? v : node->value;
  if (v > node->value + m3) {
    *beats = 1;
    return v;
  }
  if (v >= node->value - m3) {
    node->value += positional_term();
    node->positional_added = 1;
    if (node->value < v) {
      *beats = 1;
      return v;
    }
  }
  return node->value;
}
