/*
 * Turns problem text into an engine setup and back by way of a KifuPosition, leaving the SFEN
 * reading and writing to the records code, while moves are spelled here from their own fields
 * without a position.
 */
#include "mate/tsume_problem.h"

#include <cstring>
#include <sstream>

#include "engine/kifu_convert.h"
#include "records/sfen.h"

namespace {

constexpr char kLetters[] = " RBGSNLPK";  // by engine kind 1..8

char RankLetter(int rank) { return static_cast<char>('a' + rank - 1); }

}  // namespace

bool ParseSfen(const std::string& text, EngineSetup* setup, std::string* error) {
  // Cleared before anything can fail, so a false return leaves an all-zero setup and not a
  // half-read one.
  std::memset(setup, 0, sizeof(*setup));
  // Fields parted by any white space; a problem line goes on after them.
  std::istringstream in(text);
  std::string board, side, hands;
  if (!(in >> board >> side >> hands)) {
    if (error != nullptr) *error = "three fields needed: board, side to move and hands";
    return false;
  }
  KifuPosition position;
  if (!ParseSfenPosition(board + ' ' + side + ' ' + hands, SfenCheck::kProblem, &position, nullptr, error)) {
    return false;
  }
  KifuToEngineSetup(position, setup);
  return true;
}

std::string FormatSfen(const EngineSetup& setup) { return FormatSfenPosition(EngineToKifuPosition(setup), 1); }

std::string FormatCoordinateMove(const EngineMove& m) {
  if (m.from_x == MOVE_PASS) return "pass";
  std::string out;
  if (m.from_x == MOVE_DROP) {
    // A base kind above EKOMA_OU would index past the letters, so it falls to entry 0, the blank.
    out += kLetters[EngineBaseKind(m.my_koma) <= EKOMA_OU ? EngineBaseKind(m.my_koma) : 0];
    out += '*';
  } else {
    out += static_cast<char>('0' + m.from_x);
    out += RankLetter(m.from_y);
  }
  out += static_cast<char>('0' + m.to_x);
  out += RankLetter(m.to_y);
  if (m.nari) out += '+';
  return out;
}
