/*
 * Implements an owning byte string for CP932 text and a list that stores such strings in chunks of
 * 16. A string without a buffer of its own points at one shared constant empty string, so code
 * that writes or frees has to rule that case out first. Character walks step by CharByteLength, so
 * the second byte of a two-byte character is not taken for a character. The number writers replace
 * the text but keep its buffer, and the parsers at the end read short numerals from raw text and
 * report the bytes used.
 */
#include "records/text_string.h"

#include <algorithm>
#include <cstdio>
#include <cstddef>
#include <cstring>
#include <limits>

namespace {

// The one buffer shared by every empty string. It is constant, so it lies in
// read-only memory: the pointer below only lets the private text field point
// at it, and no member writes through a shared pointer.
const char kSharedEmpty[1] = {'\0'};
// Set by constant initialisation, so a TextString built during another unit's start-up already
// finds it.
char* const g_empty_buffer = const_cast<char*>(kSharedEmpty);

char* NewBuffer(int size) {
  char* p = new char[static_cast<size_t>(size)];
  p[0] = '\0';
  return p;
}

// *len is set whatever the answer, so callers can step on by it. A lone lead byte before the NUL
// has length 1 and is not blank.
bool IsBlankAt(const char* p, int* len) {
  *len = CharByteLength(p);
  if (*len == 2) {
    return static_cast<unsigned char>(p[0]) == 0x81 && static_cast<unsigned char>(p[1]) == 0x40;
  }
  unsigned char c = static_cast<unsigned char>(p[0]);
  return c <= 0x20 || c == 0x7F;
}

// The parsers count two bytes for each entry, which holds only while these literals are encoded in
// CP932.
const char* const kKanjiDigits[10] = {"〇", "一", "二", "三", "四", "五", "六", "七", "八", "九"};
const char* const kZenkakuDigits[10] = {"０", "１", "２", "３", "４", "５", "６", "７", "８", "９"};

bool StartsWith(const char* p, const char* prefix) {
  return std::strncmp(p, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

const TextString EmptyTextString;

TextString::TextString() : text(g_empty_buffer), length(0), capacity(0) {}

TextString::TextString(const char* s) : TextString() { Assign(s); }

TextString::TextString(const TextString& other) : TextString() {
  if (other.length > 0) {
    capacity = other.length + 1;
    text = NewBuffer(capacity);
    std::memcpy(text, other.text, static_cast<size_t>(other.length) + 1);
    length = other.length;
  }
}

// Takes over the buffer and leaves other on the shared empty string, so its destructor frees
// nothing.
TextString::TextString(TextString&& other) noexcept
    : text(other.text), length(other.length), capacity(other.capacity) {
  other.text = g_empty_buffer;
  other.length = 0;
  other.capacity = 0;
}

TextString& TextString::operator=(TextString&& other) noexcept {
  if (this != &other) {
    Clear();
    text = other.text;
    length = other.length;
    capacity = other.capacity;
    other.text = g_empty_buffer;
    other.length = 0;
    other.capacity = 0;
  }
  return *this;
}

TextString::~TextString() {
  if (text != g_empty_buffer) delete[] text;
}

bool TextString::IsSharedEmpty() const { return text == g_empty_buffer; }

bool TextString::Equals(const char* s) const { return std::strcmp(text, s ? s : "") == 0; }

void TextString::Clear() {
  if (text != g_empty_buffer) delete[] text;
  text = g_empty_buffer;
  length = 0;
  capacity = 0;
}

// Discards the text and leaves an empty buffer of new_capacity bytes, terminator included. 0 goes
// back to the shared string, and a negative size changes nothing.
void TextString::Reset(int new_capacity) {
  if (new_capacity < 0) return;
  Clear();
  if (new_capacity == 0) return;
  text = NewBuffer(new_capacity);
  capacity = new_capacity;
}

void TextString::Reserve(int new_capacity) {
  if (new_capacity <= capacity) return;
  char* p = NewBuffer(new_capacity);
  if (length > 0) std::memcpy(p, text, static_cast<size_t>(length) + 1);
  if (text != g_empty_buffer) delete[] text;
  text = p;
  capacity = new_capacity;
}

// The shared string is left alone because it is read-only. Otherwise index must lie inside the
// buffer, which is kept at its size.
void TextString::Truncate(int index) {
  if (text == g_empty_buffer) return;
  text[index] = '\0';
  length = index;
}

void TextString::EmptyKeepBuffer() { Truncate(0); }

bool TextString::Shorten(int new_length) {
  if (new_length < 0 || new_length >= length) return false;
  Truncate(new_length);
  return true;
}

// Walks forward, remembering where the current run of blanks began, and cuts there if the run
// reaches the end. Going backward would misread a second byte 0x81 followed by '@' (0x40) as the
// full-width space.
bool TextString::TrimRight() {
  if (length <= 0) return false;
  int run = -1;
  for (int i = 0; i < length;) {
    int n;
    if (IsBlankAt(text + i, &n)) {
      if (run < 0) run = i;
    } else {
      run = -1;
    }
    i += n;
  }
  if (run < 0) return false;
  Truncate(run);
  return true;
}

bool TextString::TrimLeft() {
  int count = 0;
  while (count < length) {
    int n;
    if (!IsBlankAt(text + count, &n)) break;
    count += n;
  }
  return EraseFront(count) > 0;
}

// Moves the rest down together with its terminator, hence the + 1. An n above the length is cut to
// it, and the result is the number of bytes removed.
int TextString::EraseFront(int n) {
  if (n <= 0 || length <= 0) return 0;
  if (n > length) n = length;
  std::memmove(text, text + n, static_cast<size_t>(length - n) + 1);
  length -= n;
  return n;
}

int TextString::SplitAtIndex(int hit, int sep_len, TextString& out) {
  out.Assign(text + hit + sep_len);
  Truncate(hit);
  return 0;
}

// Keeps the part before the first separator here and puts the part after it in out. Returns 0 on a
// split, else -1 with this text unchanged and out empty. out must be another string, since it is
// cleared before the search.
int TextString::SplitAt(const char* separator, TextString& out) {
  out.Clear();
  if (length <= 0 || separator == nullptr || separator[0] == '\0') return -1;
  const char* hit = std::strstr(text, separator);
  if (hit == nullptr) return -1;
  return SplitAtIndex(static_cast<int>(hit - text), static_cast<int>(std::strlen(separator)), out);
}

// Unlike SplitAt's byte search, this compares only at character starts, so a '|' (0x7C) that is
// the second byte of a character does not split it.
int TextString::SplitAtChar(const char* separator, TextString& out) {
  out.Clear();
  if (length <= 0 || separator == nullptr || separator[0] == '\0') return -1;
  int sep_len = static_cast<int>(std::strlen(separator));
  for (int i = 0; i < length; i += CharByteLength(text + i)) {
    if (std::strncmp(text + i, separator, static_cast<size_t>(sep_len)) == 0) {
      return SplitAtIndex(i, sep_len, out);
    }
  }
  return -1;
}

int TextString::Find(int byte, int start) const {
  if (start < 0) start = 0;
  if (start >= length) return -1;
  const char wanted = static_cast<char>(byte & 0xFF);
  // Walk from the beginning so that a start inside a character is handled
  // like the character walk: only character starts are compared.
  for (int i = 0; i < length; i += CharByteLength(text + i)) {
    if (i >= start && text[i] == wanted) return i;
  }
  return -1;
}

// A null s returns to the shared empty string, while "" gets a one-byte buffer of its own, so
// IsSharedEmpty differs between the two.
void TextString::Assign(const char* s) {
  if (s == nullptr) {
    Clear();
    return;
  }
  int n = static_cast<int>(std::strlen(s));
  // Copy first: s may point into our own buffer.
  char* p = NewBuffer(n + 1);
  std::memcpy(p, s, static_cast<size_t>(n) + 1);
  if (text != g_empty_buffer) delete[] text;
  text = p;
  length = n;
  capacity = n + 1;
}

void TextString::AssignString(const TextString& other) {
  if (&other == this) return;
  if (other.length <= 0) {
    Clear();
    return;
  }
  if (capacity < other.length + 1) Reset(other.length + 1);
  std::memcpy(text, other.text, static_cast<size_t>(other.length) + 1);
  length = other.length;
}

void TextString::Append(const char* s) {
  if (s == nullptr) return;
  int n = static_cast<int>(std::strlen(s));
  if (n == 0) return;
  // A source inside our own buffer must survive the reallocation.
  bool inside = text != g_empty_buffer && s >= text && s < text + capacity;
  std::ptrdiff_t offset = inside ? s - text : 0;
  Reserve(length + n + 1);
  if (inside) s = text + offset;
  // n was measured before the copy, which may overwrite the terminator of a source inside this
  // text; a new one is written last.
  std::memmove(text + length, s, static_cast<size_t>(n));
  length += n;
  text[length] = '\0';
}

void TextString::AppendInt(int value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d", value);
  Append(buf);
}

// Writes a digit before 千, 百 or 十 only from 2 up and skips zero places: 1205 gives 千二百五, and 21305
// gives 二万千三百五.
void TextString::SetKanjiNumber(int value) {
  EmptyKeepBuffer();
  if (value == 0) {
    Append(kKanjiDigits[0]);
    return;
  }
  long long n = value;
  if (n < 0) {
    Append("－");
    n = -n;
  }
  // Above 9999 the ten-thousands are written before "万" the same way.
  if (n > 9999) {
    TextString high;
    high.SetKanjiNumber(static_cast<int>(n / 10000));
    Append(high.text);
    Append("万");
    n %= 10000;
  }
  static const char* const kPlaces[3] = {"千", "百", "十"};
  static const int kDivisors[3] = {1000, 100, 10};
  for (int i = 0; i < 3; ++i) {
    int d = static_cast<int>(n / kDivisors[i] % 10);
    if (d >= 1) {
      if (d >= 2) Append(kKanjiDigits[d]);
      Append(kPlaces[i]);
    }
  }
  int units = static_cast<int>(n % 10);
  if (units != 0) Append(kKanjiDigits[units]);
}

void TextString::SetZenkakuNumber(int value) {
  EmptyKeepBuffer();
  long long n = value;
  if (n < 0) {
    Append("－");
    n = -n;
  }
  char digits[24];
  std::snprintf(digits, sizeof digits, "%lld", n);
  for (const char* p = digits; *p; ++p) Append(kZenkakuDigits[*p - '0']);
}

TextStringList::~TextStringList() {
  // The rest of the chain first, one chunk at a time, then (as members)
  // this chunk's strings.
  Clear();
}

// New chunks go to the end of later_, so only the last one can have room. Chunks do not move, so a
// reference to a stored string stays valid until the list is cleared or destroyed.
void TextStringList::Append(const TextString& s) {
  TextStringList* chunk = later_.empty() ? this : later_.back();
  if (chunk->count_ >= kChunkSize) {
    auto* added = new TextStringList;
    chunk->next_ = added;
    later_.push_back(added);
    chunk = added;
  }
  chunk->slots_[chunk->count_].AssignString(s);
  ++chunk->count_;
}

// Index 35 gives chunk 2, slot 3; that chunk is later_[1], because this object is chunk 0.
const TextString& TextStringList::Get(int index) const {
  if (index < 0) return EmptyTextString;
  const size_t chunk_index = static_cast<size_t>(index / kChunkSize);
  const TextStringList* chunk = nullptr;
  if (chunk_index == 0) {
    chunk = this;
  } else if (chunk_index <= later_.size()) {
    chunk = later_[chunk_index - 1];
  }
  const int slot = index % kChunkSize;
  if (chunk == nullptr || slot >= chunk->count_) return EmptyTextString;
  return chunk->slots_[slot];
}

int TextStringList::Count() const {
  // Every chunk but the last is full.
  if (later_.empty()) return count_;
  // Counting the first chunk, there are later_.size() full chunks before the last: 35 strings make
  // 2 later chunks, 2 * 16 + 3.
  return kChunkSize * static_cast<int>(later_.size()) + later_.back()->count_;
}

void TextStringList::Clear() {
  // A deleted chunk's destructor calls Clear too, but its own later_ is empty, so the calls nest
  // no deeper.
  for (TextStringList* chunk : later_) {
    chunk->next_ = nullptr;
    delete chunk;
  }
  later_.clear();
  next_ = nullptr;
  for (int i = 0; i < count_; ++i) slots_[i].Clear();
  count_ = 0;
}

int ParseZenkakuDigit(const char* p, int* value) {
  *value = 0;
  if (p == nullptr) return 0;
  for (int d = 0; d < 10; ++d) {
    if (StartsWith(p, kZenkakuDigits[d])) {
      *value = d;
      return 2;
    }
  }
  return 0;
}

// 十五 gives 10 + 5 = 15 with 4 bytes used; 十 alone gives 10 with 2.
int ParseKanjiNumber(const char* p, int* value) {
  *value = 0;
  if (p == nullptr) return 0;
  // Each leading 十 adds ten to the numeral that follows it. Counted in a
  // loop: a garbled line may hold any number of them.
  int used = 0;
  // Wider than int, so that the sum can be capped at the int maximum afterwards.
  long long total = 0;
  while (StartsWith(p + used, "十")) {
    used += 2;
    total += 10;
  }
  for (int d = 0; d < 10; ++d) {
    if (StartsWith(p + used, kKanjiDigits[d])) {
      used += 2;
      total += d;
      break;
    }
  }
  *value = static_cast<int>(std::min<long long>(total, std::numeric_limits<int>::max()));
  return used;
}
