/*
 * Writes bytes as base64 text without padding and reads them back, four characters for three
 * bytes. Input decodes a chunk at a time into the end of buffer_, and index_ is the read position
 * that reading, Unget and AtEnd share; kBufferSize there means nothing is buffered. Output gathers
 * bytes in pending_ until three are complete, so Close is needed to write the last one or two.
 */
#include <cstring>

#include "records/kifu_stream.h"

const char KifuEncodedAlphabet[65] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

namespace {

struct DecodeTable {
  signed char value[256];
  DecodeTable() {
    std::memset(value, -1, sizeof value);
    for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(KifuEncodedAlphabet[i])] = static_cast<signed char>(i);
  }
};

// The 6-bit value of an encoded character, -1 for a character outside the
// alphabet.
int DecodeChar(int c) {
  static const DecodeTable table;
  return table.value[c & 0xFF];
}

// The first `chars` 6-bit groups of a 24-bit group, most significant first.
void EncodeGroup(uint32_t group, int chars, char* text) {
  for (int i = 0; i < chars; ++i) text[i] = KifuEncodedAlphabet[(group >> (18 - 6 * i)) & 0x3F];
}

}  // namespace

// ---- KifuEncodedInput ----

KifuEncodedInput::~KifuEncodedInput() { Close(); }

int KifuEncodedInput::Open(const char* path) {
  index_ = kBufferSize;
  return OpenFile(path);
}

int KifuEncodedInput::Close() {
  index_ = kBufferSize;
  return CloseFile();
}

int KifuEncodedInput::GetByte() {
  if (file_ == nullptr) return -1;
  if (index_ < kBufferSize) return buffer_[index_++];

  // Collect up to one chunk of alphabet characters as 6-bit values.
  unsigned char values[kChunkChars];
  int n = 0;
  while (n < kChunkChars) {
    int c = std::getc(file_);
    if (c == EOF) break;
    int v = DecodeChar(c);
    // Characters outside the alphabet, such as line breaks and "=", are skipped and take no place
    // in the chunk.
    if (v >= 0) values[n++] = static_cast<unsigned char>(v);
  }
  // At the end of the file, 3 characters give 2 bytes and 2 give 1; a lone one gives 0 and counts
  // as the end.
  int count = n * 3 / 4;
  if (count == 0) return -1;

  // Join the values most significant first; every complete 8 bits is a byte.
  int start = kBufferSize - count;
  int out = start;
  uint32_t bits = 0;
  int bit_count = 0;
  for (int i = 0; i < n; ++i) {
    bits = (bits << 6) | values[i];
    bit_count += 6;
    if (bit_count >= 8) {
      bit_count -= 8;
      buffer_[out++] = static_cast<unsigned char>(bits >> bit_count);
      // "QU" is 16 and 20: 16 * 64 + 20 = 1044 in 12 bits. Shifted right by 4 it gives the byte
      // 65, and the low 4 bits stay for the next one.
      bits &= (1u << bit_count) - 1;
    }
  }
  index_ = start;
  return buffer_[index_++];
}

int KifuEncodedInput::Read(void* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  unsigned char* out = static_cast<unsigned char*>(buffer);
  int n = 0;
  while (n < size) {
    int c = GetByte();
    if (c < 0) break;
    out[n++] = static_cast<unsigned char>(c);
  }
  return n;
}

int KifuEncodedInput::Unget(int byte) {
  if (file_ == nullptr || index_ <= 0) return -1;
  buffer_[--index_] = static_cast<unsigned char>(byte);
  return byte & 0xFF;
}

void KifuEncodedInput::Rewind() {
  index_ = kBufferSize;
  if (file_ != nullptr) std::rewind(file_);
}

// feof is set only once a read has met the end, so this can be false although the next GetByte
// gives -1.
bool KifuEncodedInput::AtEnd() const {
  return file_ == nullptr || (std::feof(file_) != 0 && index_ >= kBufferSize);
}

// ---- KifuEncodedOutput ----

KifuEncodedOutput::~KifuEncodedOutput() { Close(); }

int KifuEncodedOutput::Open(const char* path) {
  pending_count_ = 0;
  return OpenFile(path);
}

int KifuEncodedOutput::OpenFd(int fd) {
  pending_count_ = 0;
  return OpenDescriptor(fd);
}

int KifuEncodedOutput::Close() {
  if (IsOpen() && pending_count_ > 0) {
    // One byte gives two characters, two bytes three; the missing low bits
    // are zero.
    uint32_t group = static_cast<uint32_t>(pending_[0]) << 16;
    if (pending_count_ == 2) group |= static_cast<uint32_t>(pending_[1]) << 8;
    char text[3];
    int chars = pending_count_ + 1;
    EncodeGroup(group, chars, text);
    WriteBytes(text, static_cast<size_t>(chars));
  }
  pending_count_ = 0;
  return CloseFile();
}

// The first two bytes of a group are only stored; a write error shows at the third. A call on a
// closed stream is also marked, for callers that check Failed at the end.
int KifuEncodedOutput::PutByte(int byte) {
  if (!IsOpen()) {
    MarkFailed();
    return -1;
  }
  pending_[pending_count_++] = static_cast<unsigned char>(byte);
  if (pending_count_ < 3) return byte & 0xFF;
  uint32_t group = (static_cast<uint32_t>(pending_[0]) << 16) | (static_cast<uint32_t>(pending_[1]) << 8) | pending_[2];
  pending_count_ = 0;
  char text[4];
  EncodeGroup(group, 4, text);
  return WriteBytes(text, sizeof text) ? (byte & 0xFF) : -1;
}

// The result counts the bytes of s, not the characters written for them.
int KifuEncodedOutput::PutString(const char* s) {
  if (!IsOpen()) {
    MarkFailed();
    return -1;
  }
  if (s == nullptr) return 0;
  bool ok = true;
  int length = 0;
  for (const char* p = s; *p != '\0'; ++p, ++length) {
    if (PutByte(static_cast<unsigned char>(*p)) < 0) ok = false;
  }
  return ok ? length : -1;
}

int KifuEncodedOutput::PutChar(int byte) { return PutByte(byte); }
