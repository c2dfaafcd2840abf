// Record streams over memory for tests: an input that reads a byte string
// as a text file does (CR LF read as LF), and an output that collects what
// is written with LF line ends.
#pragma once

#include <cstring>
#include <string>
#include <utility>

#include "records/kifu_stream.h"

namespace testutil {

class MemoryInput : public KifuInputStream {
 public:
  explicit MemoryInput(std::string bytes) : bytes_(std::move(bytes)) {}

  int Read(void* buffer, int size) override {
    int n = 0;
    auto* out = static_cast<unsigned char*>(buffer);
    while (n < size) {
      const int c = NextByte();
      if (c < 0) break;
      out[n++] = static_cast<unsigned char>(c);
    }
    return n;
  }
  int Unget(int byte) override {
    if (pos_ == 0) return -1;
    --pos_;
    return byte & 0xFF;
  }
  void Rewind() override { pos_ = 0; }
  bool AtEnd() const override { return pos_ >= bytes_.size(); }

 protected:
  int NextByte() override {
    return pos_ < bytes_.size() ? static_cast<unsigned char>(bytes_[pos_++]) : -1;
  }

 private:
  std::string bytes_;
  size_t pos_ = 0;
};

class MemoryOutput : public KifuOutputStream {
 public:
  int PutString(const char* s) override {
    if (s == nullptr) return 0;
    text_ += s;
    return static_cast<int>(std::strlen(s));
  }
  int PutChar(int byte) override {
    text_.push_back(static_cast<char>(byte));
    return byte & 0xFF;
  }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace testutil
