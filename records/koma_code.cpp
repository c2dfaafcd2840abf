/*
 * Converts between the one-byte piece code and its written names. GetName looks a kind up by style
 * and ignores the side; Parse goes the other way and keeps the side already in the code. A caller
 * can therefore parse a side mark first and the piece name after it with the same object.
 */
#include "records/koma_code.h"

#include <cstring>

#include "records/text_string.h"

namespace {

// Indexed by style, then by kind; the unused kind 13 must keep its slot, or "馬" and "龍" would
// shift.
const char* const kNames[4][16] = {
    {"・", "歩", "香", "桂", "銀", "金", "角", "飛", "玉", "と", "杏", "圭", "全", "・", "馬", "龍"},
    {"　", "歩", "香", "桂", "銀", "金", "角", "飛", "玉", "と", "成香", "成桂", "成銀", "　", "馬",
     "龍"},
    {"--", "FU", "KY", "KE", "GI", "KI", "KA", "HI", "OU", "TO", "NY", "NK", "NG", "--", "UM", "RY"},
    {".", "p", "l", "n", "s", "g", "b", "r", "k", "P", "L", "N", "S", ".", "B", "R"},
};

struct NameKind {
  const char* name;
  int kind;
};

const NameKind kCsaCodes[] = {{"FU", 1},  {"KY", 2},  {"KE", 3},  {"GI", 4}, {"KI", 5},
                              {"KA", 6},  {"HI", 7},  {"OU", 8},  {"TO", 9}, {"NY", 10},
                              {"NK", 11}, {"NG", 12}, {"UM", 14}, {"RY", 15}};

// Several spellings share a kind, such as "王" and "玉"; GetName gives back just one per style.
const NameKind kKanjiNames[] = {
    {"成香", 10}, {"成桂", 11}, {"成銀", 12}, {"歩", 1},  {"香", 2},  {"桂", 3},
    {"銀", 4},    {"金", 5},    {"角", 6},    {"飛", 7},  {"王", 8},  {"玉", 8},
    {"と", 9},    {"杏", 10},   {"圭", 11},   {"全", 12}, {"馬", 14}, {"竜", 15},
    {"龍", 15}};

// Two ASCII letters against an upper-case code, without regard to case.
bool MatchesCode(const char* p, const char* code) {
  // The second byte is read only after the first matched, so a one-letter text stops at its
  // terminator.
  for (int i = 0; i < 2; ++i) {
    char c = p[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != code[i]) return false;
  }
  return true;
}

}  // namespace

const char* KomaCode::GetName(int style) const {
  if (style < 0 || style > 3) return "";
  return kNames[style][value & 0x0F];
}

// With "△歩" the first call stores 0x10 and returns 2; a second call two bytes on stores 0x11.
int KomaCode::Parse(const char* text) {
  if (text == nullptr) return 0;
  const int side = value & KOMA_GOTE;
  const unsigned char first = static_cast<unsigned char>(text[0]);
  if (first >= 0x20 && first <= 0x7E) {
    for (const NameKind& c : kCsaCodes) {
      if (MatchesCode(text, c.name)) {
        value = static_cast<uint8_t>(side | c.kind);
        return 2;
      }
    }
    // "--" and the one-letter names of style 3 are not read back.
    return 0;
  }
  for (const NameKind& n : kKanjiNames) {
    if (StartsWith(text, n.name)) {
      value = static_cast<uint8_t>(side | n.kind);
      return static_cast<int>(std::strlen(n.name));
    }
  }
  if (StartsWith(text, "▲")) {
    value = 0;
    return 2;
  }
  if (StartsWith(text, "△") || StartsWith(text, "▽")) {
    value = KOMA_GOTE;
    return 2;
  }
  if (StartsWith(text, "　") || StartsWith(text, "・")) {
    // An empty-cell mark clears the side as well.
    value = 0;
    return 2;
  }
  return 0;
}
