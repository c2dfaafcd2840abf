// The record library's byte string (CP932 text) and its chunked list,
// plus the numeral writers and parsers used by the record formats.
#pragma once

#include <cstdint>
#include <vector>

// Byte length of the character starting at p: 2 for a byte with the high bit
// set (a CP932 lead byte, half-width katakana included), else 1. A lead byte
// directly before the terminating NUL counts as one byte, so a walk never
// steps past the end of the text.
inline int CharByteLength(const char* p) {
  return ((static_cast<unsigned char>(p[0]) & 0x80) != 0 && p[1] != '\0') ? 2 : 1;
}

class TextString {
 public:
  TextString();
  TextString(const char* s);  // NOLINT(google-explicit-constructor): used like a literal
  TextString(const TextString& other);
  TextString(TextString&& other) noexcept;
  ~TextString();

  TextString& operator=(const TextString& other) {
    AssignString(other);
    return *this;
  }
  TextString& operator=(TextString&& other) noexcept;
  TextString& operator=(const char* s) {
    Assign(s);
    return *this;
  }

  void Clear();
  void Reset(int new_capacity);
  void Reserve(int new_capacity);
  bool TrimRight();
  bool TrimLeft();
  int EraseFront(int n);
  int SplitAt(const char* separator, TextString& out);
  int SplitAtChar(const char* separator, TextString& out);
  int Find(int byte, int start) const;
  // The index of the first character at or after index that is no blank
  // (an ASCII blank or control, or the full-width space); the length when
  // there is none.
  int SkipBlanks(int index) const;
  void Assign(const char* s);
  void AssignString(const TextString& other);
  // Appends the bytes; nothing when the text would grow past INT_MAX bytes.
  void Append(const char* s);
  // Room for extra more bytes behind the text (and the NUL): the buffer
  // grows by at least half its size, so a text built by many appends is
  // copied only a few times over. False (nothing changed) when the size
  // would pass INT_MAX.
  bool ReserveMore(int extra);
  void AppendInt(int value);
  void SetKanjiNumber(int value);
  void SetZenkakuNumber(int value);

  // Cuts the text to its first new_length bytes; false (and nothing
  // changed) unless new_length is below the length.
  bool Shorten(int new_length);

  const char* GetText() const { return text; }
  int GetLength() const { return length; }
  int GetCapacity() const { return capacity; }
  bool IsEmpty() const { return length <= 0; }
  bool IsSharedEmpty() const;
  bool Equals(const char* s) const;

 private:
  // The buffer, the text's length and the buffer's size; no code depends on
  // their order. Only members write text, and never the shared empty
  // buffer (which lies in read-only memory).
  char* text;
  int32_t length;
  int32_t capacity;

  void Truncate(int index);
  void EmptyKeepBuffer();
  int SplitAtIndex(int hit, int sep_len, TextString& out);
};

// Whether the text begins with the prefix.
inline bool StartsWith(const char* text, const char* prefix) {
  for (; *prefix != '\0'; ++text, ++prefix) {
    if (*text != *prefix) return false;
  }
  return true;
}
inline bool StartsWith(const TextString& text, const char* prefix) {
  return StartsWith(text.GetText(), prefix);
}

// The program-wide empty string handed out for indexes out of range.
extern const TextString EmptyTextString;

class TextStringList {
 public:
  static constexpr int kChunkSize = 16;

  TextStringList() = default;
  ~TextStringList();
  TextStringList(const TextStringList&) = delete;
  TextStringList& operator=(const TextStringList&) = delete;

  void Append(const TextString& s);
  const TextString& Get(int index) const;
  int Count() const;
  void Clear();

 private:
  int count_ = 0;
  TextStringList* next_ = nullptr;
  TextString slots_[kChunkSize];
  // Kept in the first chunk only: the later chunks in chain order, so that
  // appending, indexing and freeing do not walk (or recurse down) the chain.
  std::vector<TextStringList*> later_;
};

// Numeral parsers over CP932 text: they store the value (0 when nothing was
// recognised) and return the number of bytes used.
int ParseZenkakuDigit(const char* p, int* value);
int ParseKanjiNumber(const char* p, int* value);
