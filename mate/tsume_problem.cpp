#include "mate/tsume_problem.h"

#include <cctype>
#include <cstring>
#include <sstream>

namespace {

constexpr char kLetters[] = " RBGSNLPK";

int KindOfLetter(char c) {
  const char* at = std::strchr(kLetters + 1, std::toupper(static_cast<unsigned char>(c)));
  return at == nullptr || c == '\0' ? 0 : static_cast<int>(at - kLetters);
}

char RankLetter(int rank) { return static_cast<char>('a' + rank - 1); }

}  // namespace

bool ParseSfen(const std::string& text, EngineSetup* setup) {
  std::memset(setup, 0, sizeof(*setup));
  std::istringstream in(text);
  std::string board, side, hands;
  if (!(in >> board >> side >> hands)) return false;
  int rank = 1, file = 9;
  bool promoted = false;
  for (char c : board) {
    if (c == '/') {
      if (file != 0 || promoted || ++rank > 9) return false;
      file = 9;
    } else if (c >= '1' && c <= '9') {
      if (promoted) return false;
      file -= c - '0';
      if (file < 0) return false;
    } else if (c == '+') {
      if (promoted) return false;
      promoted = true;
    } else {
      const int kind = KindOfLetter(c);
      if (kind == 0 || file < 1) return false;
      if (promoted && (kind == EKOMA_KI || kind == EKOMA_OU)) return false;
      const int owner = std::isupper(static_cast<unsigned char>(c)) ? 0 : 1;
      setup->board[file][rank] = static_cast<EnginePieceCode>(kind | EngineSideBit(owner) | (promoted ? EKOMA_NARI : 0));
      promoted = false;
      --file;
    }
  }
  if (rank != 9 || file != 0 || promoted) return false;
  if (side == "b") {
    setup->teban = 0;
  } else if (side == "w") {
    setup->teban = 1;
  } else {
    return false;
  }
  if (hands != "-") {
    int count = 0;
    for (char c : hands) {
      if (std::isdigit(static_cast<unsigned char>(c))) {
        count = count * 10 + (c - '0');
        if (count > 18) return false;
        continue;
      }
      const int kind = KindOfLetter(c);
      if (kind == 0 || kind == EKOMA_OU) return false;
      const int owner = std::isupper(static_cast<unsigned char>(c)) ? 0 : 1;
      const int add = count == 0 ? 1 : count;
      if (setup->hands[owner][kind] + add > 18) return false;
      setup->hands[owner][kind] = static_cast<uint8_t>(setup->hands[owner][kind] + add);
      count = 0;
    }
    if (count != 0) return false;
  }
  return true;
}

std::string FormatSfen(const EngineSetup& setup) {
  std::string out;
  for (int rank = 1; rank <= 9; ++rank) {
    int empty = 0;
    for (int file = 9; file >= 1; --file) {
      const EnginePieceCode c = setup.board[file][rank];
      if (c == KomaNASHI) {
        ++empty;
        continue;
      }
      if (empty > 0) out += static_cast<char>('0' + empty);
      empty = 0;
      if (c & EKOMA_NARI) out += '+';
      const char letter = kLetters[EngineBaseKind(c)];
      out += IsOwnedBy(c, 0) ? letter : static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
    }
    if (empty > 0) out += static_cast<char>('0' + empty);
    if (rank < 9) out += '/';
  }
  out += setup.teban == 0 ? " b " : " w ";
  std::string hands;
  for (int owner = 0; owner < 2; ++owner) {
    for (int kind = EKOMA_HI; kind <= EKOMA_FU; ++kind) {
      const int n = setup.hands[owner][kind];
      if (n == 0) continue;
      if (n > 1) hands += std::to_string(n);
      hands += owner == 0 ? kLetters[kind] : static_cast<char>(std::tolower(static_cast<unsigned char>(kLetters[kind])));
    }
  }
  out += hands.empty() ? "-" : hands;
  out += " 1";
  return out;
}

std::string FormatCoordinateMove(const EngineMove& m) {
  if (m.from_x == MOVE_PASS) return "pass";
  std::string out;
  if (m.from_x == MOVE_DROP) {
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
