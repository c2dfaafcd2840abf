/*
 * Turns moves and positions into Japanese text for tracing. The formatters append their parts
 * through a TextOut, which bounds the writes to the caller's buffer but keeps counting, so the
 * returned length is that of the uncut text. The Trace functions format into a stack buffer and
 * hand it to TraceLog, which discards it; to see the text, call a FormatTrace function directly.
 */
#include "engine/trace_output.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/board_geometry.h"

int TraceLog(const char* format, ...) {
  // No trace output exists; the arguments are read by nobody.
  va_list args;
  // The language requires va_start to be matched by va_end in the same function, even though no
  // argument is fetched in between.
  va_start(args, format);
  va_end(args);
  return 0;
}

namespace {

const char* const kFullWidthDigit[10] = {"０", "１", "２", "３", "４", "５", "６", "７", "８", "９"};
const char* const kKanjiNumeral[10] = {"〇", "一", "二", "三", "四", "五", "六", "七", "八", "九"};
// By base kind 0..8, and by base kind for the promoted pieces.
const char* const kPieceName[9] = {"・", "飛", "角", "金", "銀", "桂", "香", "歩", "玉"};
// A null entry marks a base kind without a promoted name; PieceName then falls back to kPieceName,
// so both arrays must keep the same index order.
const char* const kPromotedName[9] = {nullptr, "龍", "馬", nullptr, "全", "圭", "杏", "と", nullptr};
const char* const kUpperCode[9] = {nullptr, "HI", "KA", "KI", "GI", "KE", "KY", "FU", "OU"};
const char* const kLowerCode[9] = {nullptr, "hi", "ka", "ki", "gi", "ke", "ky", "fu", "ou"};

// Appends to a caller buffer, always NUL-terminated, counting the full
// length even when the text is cut.
class TextOut {
 public:
  // Terminating at once leaves a valid empty string even if nothing is added. With size 0 the
  // buffer is not touched.
  TextOut(char* out, size_t size) : out_(out), size_(size) {
    if (size_ > 0) out_[0] = '\0';
  }

  // Passing the text through %s keeps a percent sign in it from being read as a conversion.
  void Add(const char* text) { Addf("%s", text); }

  void Addf(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    // With size 8 and texts of 5 and 6 bytes, the second call has 3 bytes left, stores 2 and the
    // NUL, and length_ becomes 11. From then on vsnprintf gets a null pointer and size 0, which
    // writes nothing but still returns the length needed.
    const size_t used = length_ < size_ ? length_ : size_;
    char* at = size_ > used ? out_ + used : nullptr;
    const int n = std::vsnprintf(at, at != nullptr ? size_ - used : 0, format, args);
    va_end(args);
    if (n > 0) length_ += static_cast<size_t>(n);
  }

  int Length() const { return static_cast<int>(length_); }

 private:
  char* out_;
  size_t size_;
  size_t length_ = 0;
};

const char* PieceName(EnginePieceCode code) {
  const int base = EngineBaseKind(code);
  // The name tables end at EKOMA_OU, so a larger base must be caught before it is used as an
  // index.
  if (base > EKOMA_OU) return "？";
  if ((code & EKOMA_NARI) != 0 && kPromotedName[base] != nullptr) return kPromotedName[base];
  return kPieceName[base];
}

// A number as kanji numerals digit by digit ("--" for 0 or less).
void AddKanjiNumber(TextOut* t, int n) {
  if (n <= 0) {
    t->Add("--");
    return;
  }
  // Recursing on the higher digits first puts them in reading order: 12 gives 一二, without 十.
  if (n >= 10) AddKanjiNumber(t, n / 10);
  t->Add(kKanjiNumeral[n % 10]);
}

// A hand count as read aloud: 十 for ten, 十 and the unit above it.
void AddHandCount(TextOut* t, int n) {
  // 18 gives 十八 and 20 gives 二十; the tens digit is dropped for 10 to 19. The count must not be
  // negative, because the last branch uses it as an index.
  if (n >= 10) {
    if (n >= 20) t->Add(kKanjiNumeral[(n / 10) % 10]);
    t->Add("十");
    if (n % 10 != 0) t->Add(kKanjiNumeral[n % 10]);
  } else {
    t->Add(kKanjiNumeral[n]);
  }
}

void AddHand(TextOut* t, const EnginePosition* p, int side) {
  bool any = false;
  for (int kind = EKOMA_HI; kind <= EKOMA_FU; ++kind) {
    const int n = p->mochigoma[side][kind];
    if (n == 0) continue;
    if (any) t->Add("　");
    t->Add(kPieceName[kind]);
    if (n > 1) AddHandCount(t, n);
    any = true;
  }
  if (!any) t->Add("なし");
}

const char* TagCode(EnginePieceCode code) {
  const int kind = EngineKind(code);
  // The range test keeps the index inside the code tables and away from their null entry 0, which
  // must not reach a %s conversion.
  if ((code & 0x80) != 0 || kind < EKOMA_HI || kind > EKOMA_OU) return "？";
  const int owners = code & EKOMA_OWNERS;
  if (owners == EKOMA_SENTE) return kUpperCode[kind];
  if (owners == EKOMA_GOTE) return kLowerCode[kind];
  return "？";
}

void AddTagHand(TextOut* t, const EnginePosition* p, int side) {
  for (int kind = EKOMA_HI; kind <= EKOMA_FU; ++kind) {
    t->Addf(" %s %d", side == 0 ? kUpperCode[kind] : kLowerCode[kind], p->mochigoma[side][kind]);
  }
}

}  // namespace

int FormatTraceMove(const EngineMove* m, char* out, size_t size) {
  TextOut t(out, size);
  t.Add((m->my_koma & EKOMA_SENTE) != 0 ? "▲" : "△");
  // A pass ends here, before the destination and piece are read.
  if (m->from_x == MOVE_PASS) {
    t.Add("パス");
    return t.Length();
  }
  t.Add(m->to_x >= 1 && m->to_x <= 9 ? kFullWidthDigit[m->to_x] : "--");
  AddKanjiNumber(&t, m->to_y);
  t.Add(PieceName(m->my_koma));
  if (m->from_x == MOVE_DROP) {
    t.Add("打");
  } else {
    if (m->nari != 0) t.Add("成");
    t.Addf("(%d%d)", m->from_x, m->from_y);
  }
  return t.Length();
}

int FormatTraceBoard(const EnginePosition* p, char* out, size_t size) {
  TextOut t(out, size);
  t.Add(p->teban == 0 ? "[先手番]\n" : "[後手番]\n");
  t.Add("後手の持駒：");
  AddHand(&t, p, 1);
  t.Add("\n  ９ ８ ７ ６ ５ ４ ３ ２ １\n+---------------------------+\n");
  for (int rank = 1; rank <= 9; ++rank) {
    t.Add("|");
    for (int file = 9; file >= 1; --file) {
      const EnginePieceCode code = CodeAt(p, file, rank);
      // The one-column mark stands before a double-width glyph on empty squares too, which keeps
      // the files aligned under their headings.
      t.Add(code != KomaNASHI && (code & EKOMA_SENTE) == 0 ? "v" : " ");
      t.Add(PieceName(code));
    }
    t.Add("|");
    t.Add(kKanjiNumeral[rank]);
    t.Add("\n");
  }
  t.Add("+---------------------------+\n先手の持駒：");
  AddHand(&t, p, 0);
  t.Add("\n");
  return t.Length();
}

int FormatTracePositionTags(const EnginePosition* p, char* out, size_t size) {
  TextOut t(out, size);
  t.Add(p->teban == 0 ? "<teban>sente</teban>\n" : "<teban>gote</teban>\n");
  t.Add("<mochi-gote>");
  AddTagHand(&t, p, 1);
  t.Add("</mochi-gote>\n<ban>");
  for (int rank = 1; rank <= 9; ++rank) {
    for (int file = 9; file >= 1; --file) t.Addf(" %s", TagCode(CodeAt(p, file, rank)));
  }
  t.Add("</ban>\n<mochi-sente>");
  AddTagHand(&t, p, 0);
  t.Add("</mochi-sente>\n");
  return t.Length();
}

namespace {
// A full board diagram with both hands takes roughly 650 bytes in UTF-8, so it fits uncut.
constexpr size_t kTraceBufferSize = 1024;
}  // namespace

void TraceMove(const EngineMove* move) {
  char text[kTraceBufferSize];
  FormatTraceMove(move, text, sizeof(text));
  TraceLog("%s", text);
}

void TraceBoard(const EnginePosition* position) {
  char text[kTraceBufferSize];
  FormatTraceBoard(position, text, sizeof(text));
  TraceLog("%s", text);
}

void TracePositionTags(const EnginePosition* position) {
  char text[kTraceBufferSize];
  FormatTracePositionTags(position, text, sizeof(text));
  TraceLog("%s", text);
}
