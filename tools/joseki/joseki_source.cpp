/*
 * Turns readable opening lines into the entries of the book files. ReadSourceFile keeps running
 * settings, copies them into each line and plays the line's moves one by one through
 * ParseCoordinateMove, so a stored line has passed the rules. CollectBook later replays the stored
 * lines from the same StartPosition without checking them again, and merges moves that meet in one
 * position. Both passes depend on the side to move before a move is made, so anything taken from
 * the position must be read ahead of MakeMove.
 */
#include "tools/joseki/joseki_source.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace kvs::joseki {

namespace {

struct Named {
  const char* name;
  int code;
};

constexpr Named kStarts[] = {
    {"even", TEAI_HIRATE}, {"lance", TEAI_KYO},         {"bishop", TEAI_KAKU}, {"rook", TEAI_HISHA},
    {"rook-lance", TEAI_HIKYO}, {"two", TEAI_NIMAI}, {"four", TEAI_YONMAI}, {"six", TEAI_ROKUMAI},
};

constexpr Named kStrategies[] = {
    {"yagura", 1},        {"kakugawari", 2},    {"shiken", 3},       {"mukai", 4},
    {"funagakoi", 5},     {"aifuri", 6},        {"hidari-mino", 7},  {"ibi-anaguma", 8},
    {"furi-anaguma", 9},  {"nakazumai", 10},    {"sujichigai", 11},  {"nimai-uwate", 12},
    {"nimai-shitate", 13}, {"hisha-uwate", 14}, {"hisha-shitate", 15}, {"kaku-uwate", 16},
    {"nakabisha", 17},    {"migi-gyoku", 18},   {"furi-ana-38kin", 19}, {"hidari-ginkan", 21},
    {"shin-yagura", 31},
};

// The piece letters of coordinate moves, by the record library's kinds.
constexpr char kKindLetters[] = " PLNSGBR";

// Splits on whitespace, so tabs, doubled blanks and a trailing carriage return give no empty
// words.
std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

// Takes digits only, so a sign fails, and three characters at most keep v within 999. *out is
// written only on success; StrategyBits relies on its 0 surviving a failure.
bool ParseInt(const std::string& text, int lo, int hi, int* out) {
  if (text.empty() || text.size() > 3) return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = 10 * v + (c - '0');
  }
  if (v < lo || v > hi) return false;
  *out = v;
  return true;
}

bool ParseSquare(char file, char rank, int* f, int* r) {
  if (file < '1' || file > '9' || rank < 'a' || rank > 'i') return false;
  *f = file - '0';
  *r = rank - 'a' + 1;
  return true;
}

}  // namespace

// Level 2 gives 18. A level outside 0 to 5 gives 0, with which CollectBook takes no moves.
int PlyCap(int book_level) {
  static const int kCaps[kBookLevels] = {10, 14, 18, 24, 30, 40};
  return book_level >= 0 && book_level < kBookLevels ? kCaps[book_level] : 0;
}

uint32_t StrategyBits(const std::string& name) {
  int number = 0;
  // A text that is no number from 1 to 31 leaves number at 0, and the names are tried instead.
  if (!ParseInt(name, 1, 31, &number)) {
    for (const Named& s : kStrategies) {
      if (name == s.name) number = s.code;
    }
  }
  if (number == 31) return 0x40000000u;
  // Strategy n owns bit n - 1: "nakazumai" is 10 and gives 0x200. Numbers 22 to 30 parse but end
  // at 0, which ReadSourceFile reports as unknown.
  if (number >= 1 && number <= 21) return 1u << (number - 1);
  return 0;
}

// The position is not changed, and *move is written only once every test has passed; on failure
// just *why is set.
bool ParseCoordinateMove(const KifuPosition& p, const std::string& text, KifuMove* move, std::string* why) {
  const int side = p.teban;
  KifuMove m;
  if (text.size() == 4 && text[1] == '*') {
    // The search starts past the blank, so the index from the array's start is the piece kind: 'P'
    // gives 1, 'R' gives 7. Small letters are refused.
    const char* letter = std::strchr(kKindLetters + 1, text[0]);
    int tf, tr;
    if (letter == nullptr || !ParseSquare(text[2], text[3], &tf, &tr)) {
      *why = "not a drop in coordinate form";
      return false;
    }
    // The side goes into bit 4 of the piece code: a pawn of side 1 is 1 | 16 = 17.
    const int kind = static_cast<int>(letter - kKindLetters);
    m.Set(KIFU_SENTE_HAND + side, kind, tf, tr, KomaCode(kind | (side << 4)), p.GetSquare(tf, tr), 0,
          SASHITE_NORMAL);
  } else if ((text.size() == 4 || (text.size() == 5 && text[4] == '+'))) {
    int ff, fr, tf, tr;
    if (!ParseSquare(text[0], text[1], &ff, &fr) || !ParseSquare(text[2], text[3], &tf, &tr)) {
      *why = "not a move in coordinate form";
      return false;
    }
    // The text does not name the moving piece, so it stays 0 until CompleteMove looks it up on the
    // source square.
    m.Set(ff, fr, tf, tr, 0, 0, text.size() == 5 ? 1 : 0, SASHITE_NORMAL);
    if (!p.CompleteMove(m)) {
      *why = "no piece on the source square";
      return false;
    }
  } else {
    *why = "not a move in coordinate form";
    return false;
  }
  // The result also carries the promotion rule: 0 is an illegal move, 1 forbids promotion and 2
  // demands it. Other values leave the choice to the '+' in the text.
  const int promotion = p.IsLegalMove(m, false);
  if (promotion == 0) {
    *why = "not a move of the side to move";
    return false;
  }
  if (promotion == 1 && m.promote != 0) {
    *why = "this piece cannot promote here";
    return false;
  }
  if (promotion == 2 && m.promote == 0) {
    *why = "this piece must promote here";
    return false;
  }
  KifuPosition next = p;
  if (next.MakeMove(m) != 1) {
    *why = "the move cannot be made";
    return false;
  }
  // This asks about the player who just moved, so it needs the side saved before MakeMove.
  if (next.InCheck(side)) {
    *why = "the move leaves the king in check";
    return false;
  }
  // Only a pawn drop that gives check can break this rule, so the mate test comes last and runs
  // for few moves.
  if (m.IsDrop() && m.piece.GetKind() == KOMA_FU && next.InCheck(next.teban) && next.IsPawnDropMate(m)) {
    *why = "a pawn drop that mates";
    return false;
  }
  *move = m;
  return true;
}

KifuPosition StartPosition(int start) {
  KifuPosition p;
  p.SetInitial(start);
  return p;
}

// Settings stay in force until a later statement replaces them, even across a new start. Lines
// read before a fault remain in *lines, so a caller must not use the vector after false.
bool ReadSourceFile(const std::string& path, std::vector<SourceLine>* lines, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = path + ": cannot be read";
    return false;
  }
  SourceLine settings;
  settings.file = path;
  bool have_start = false;
  int default_level = 0;
  std::string text;
  int number = 0;
  // Sees number by reference, so the message names the current line, with blank and comment lines
  // counted. It returns false so that callers can return its result directly.
  auto fail = [&](const std::string& why) {
    *error = path + ":" + std::to_string(number) + ": " + why;
    return false;
  };
  while (std::getline(in, text)) {
    ++number;
    const size_t hash = text.find('#');
    if (hash != std::string::npos) text.erase(hash);
    std::vector<std::string> words = Words(text);
    if (words.empty()) continue;
    const std::string& keyword = words[0];
    if (keyword == "start") {
      bool known = false;
      for (const Named& s : kStarts) {
        if (words.size() == 2 && words[1] == s.name) {
          settings.start = s.code;
          known = true;
        }
      }
      if (!known) return fail("unknown start position");
      have_start = true;
    } else if (keyword == "books") {
      if (words.size() != 2 || !ParseInt(words[1], 0, kBookLevels - 1, &settings.first_book)) {
        return fail("books takes one level 0 to 5");
      }
    } else if (keyword == "level") {
      if (words.size() != 2 || !ParseInt(words[1], 0, 3, &default_level)) {
        return fail("level takes one value 0 to 3");
      }
    } else if (keyword == "sente" || keyword == "gote") {
      uint32_t bits = 0;
      for (size_t i = 1; i < words.size(); ++i) {
        const uint32_t b = StrategyBits(words[i]);
        if (b == 0) return fail("unknown strategy '" + words[i] + "'");
        bits |= b;
      }
      if (bits == 0) return fail(keyword + " names no strategy");
      // The new set replaces the side's earlier one; strategies do not add up over several
      // statements.
      settings.attributes[keyword == "sente" ? 0 : 1] = bits;
    } else if (keyword == "line") {
      if (!have_start) return fail("a line before any start");
      if (settings.attributes[0] == 0 || settings.attributes[1] == 0) return fail("a line before sente and gote");
      if (words.size() < 2) return fail("a line without moves");
      // A copy, so later statements cannot alter lines already stored.
      SourceLine line = settings;
      line.line_number = number;
      line.moves.clear();
      KifuPosition p = StartPosition(line.start);
      for (size_t i = 1; i < words.size(); ++i) {
        std::string word = words[i];
        SourceMove sm;
        sm.level = default_level;
        // In "7g7f:1" the 1 overrides the default level for this move alone. "7g7f:" fails, as an
        // empty level is no number.
        const size_t colon = word.find(':');
        if (colon != std::string::npos) {
          if (!ParseInt(word.substr(colon + 1), 0, 3, &sm.level)) {
            return fail("move " + std::to_string(i) + " '" + words[i] + "': level must be 0 to 3");
          }
          word.erase(colon);
        }
        std::string why;
        if (!ParseCoordinateMove(p, word, &sm.move, &why)) {
          return fail("move " + std::to_string(i) + " '" + words[i] + "': " + why);
        }
        p.MakeMove(sm.move);
        line.moves.push_back(sm);
      }
      lines->push_back(std::move(line));
    } else {
      return fail("unknown statement '" + keyword + "'");
    }
  }
  return true;
}

uint16_t BookCodeOf(const KifuMove& m, int side, int level) {
  // Side 1 sees the board turned round: 3c3d becomes 7g7f, since 10 - 3 = 7 and 10 - 4 = 6. The
  // same move shape thus gets one code for both sides.
  auto view = [side](int x) { return side == 1 ? 10 - x : x; };
  book::BookMove b;
  if (m.IsDrop()) {
    // Drops carry the engine's kind numbering (1 rook .. 7 pawn).
    b.from_file = 0;
    // Record kinds run the other way, from pawn 1 to rook 7, hence the subtraction.
    b.from_rank = 8 - m.piece.GetKind();
  } else {
    b.from_file = view(m.from_file);
    b.from_rank = view(m.from_rank);
    b.promote = m.promote != 0 ? 1 : 0;
  }
  b.to_file = view(m.to_file);
  b.to_rank = view(m.to_rank);
  b.level = level;
  uint16_t code = 0;
  book::EncodeBookMove(b, &code);
  return code;
}

std::vector<book::BookEntry> CollectBook(const std::vector<SourceLine>& lines, int book_level, bool handicap) {
  struct Move {
    int level;
    uint32_t attributes;
  };
  // By key pair: moves by their code without the level, in first-seen order.
  std::map<std::pair<uint32_t, uint32_t>, std::vector<std::pair<uint16_t, Move>>> positions;
  std::vector<std::pair<uint32_t, uint32_t>> order;
  for (const SourceLine& line : lines) {
    // A line enters its first book and all higher ones: first_book 2 puts it in levels 2 to 5.
    if ((line.start != TEAI_HIRATE) != handicap || line.first_book > book_level) continue;
    KifuPosition p = StartPosition(line.start);
    const size_t cap = std::min(line.moves.size(), static_cast<size_t>(PlyCap(book_level)));
    for (size_t i = 0; i < cap; ++i) {
      const SourceMove& sm = line.moves[i];
      uint32_t key[2];
      p.ComputeHash(key);
      const std::pair<uint32_t, uint32_t> k{key[0], key[1]};
      // Lines that transpose into a known position share its entry; order keeps first-seen order,
      // which the sorted map would lose.
      auto [it, fresh] = positions.try_emplace(k);
      if (fresh) order.push_back(k);
      // Level 0 keeps the weight out of the comparison, so one move with two levels is still found
      // as the same.
      const uint16_t code = BookCodeOf(sm.move, p.teban, 0);
      const uint32_t attributes = line.attributes[p.teban];
      auto same = std::find_if(it->second.begin(), it->second.end(), [code](const auto& e) { return e.first == code; });
      if (same == it->second.end()) {
        it->second.push_back({code, Move{sm.level, attributes}});
      } else {
        // Levels 3 and 1 merge to 1, so a move barred in one line becomes playable if another
        // allows it.
        same->second.level = std::min(same->second.level, sm.level);
        same->second.attributes |= attributes;
      }
      p.MakeMove(sm.move);
    }
  }
  std::vector<book::BookEntry> entries;
  for (const auto& k : order) {
    book::BookEntry e;
    e.key0 = k.first;
    e.key1 = k.second;
    for (const auto& [code, m] : positions[k]) {
      // The merged level goes into the top two bits; level 3 adds 0xC000.
      e.codes.push_back(static_cast<uint16_t>(code | (m.level << 14)));
      e.attributes.push_back(m.attributes);
    }
    entries.push_back(std::move(e));
  }
  return entries;
}

uint32_t BucketCountFor(size_t positions) {
  static const uint32_t kPrimes[] = {101, 251, 509, 1021, 2039, 4093, 8191, 16381, 32749, 65521};
  for (uint32_t p : kPrimes) {
    // Aims at about two positions per bucket: 203 positions halve to 101 and fit the first prime,
    // 204 need 251.
    if (p >= positions / 2) return p;
  }
  return 131071;
}

}  // namespace kvs::joseki
