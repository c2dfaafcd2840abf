#include "ui/bracket_wrap.h"

#include <cstddef>

namespace kvs::ui {

namespace {

constexpr std::string_view kCrLf = "\r\n";

bool IsLeadByte(unsigned char c) { return (c >= 0x80 && c <= 0x9F) || c >= 0xE0; }

// One character of the text: its bytes, or a line break.
struct Token {
  std::string_view bytes;  // as in the text; a break is carried as "\r\n"
  bool lineBreak = false;
};

class Tokens {
 public:
  Tokens(std::string_view text, WrapBreaks breaks) : text_(text), breaks_(breaks) {}

  bool AtEnd() const { return pos_ >= text_.size(); }

  // The token at the current position, without taking it.
  Token Peek() const {
    const std::size_t n = text_.size() - pos_;
    const char c = text_[pos_];
    if (c == '\n') return {kCrLf, true};
    if (c == '\r' && breaks_ == WrapBreaks::kCrLfOrLineFeed && n >= 2 && text_[pos_ + 1] == '\n') return {kCrLf, true};
    // A lead byte at the very end has no partner to take.
    const std::size_t size = IsLeadByte(static_cast<unsigned char>(c)) && n >= 2 ? 2 : 1;
    return {text_.substr(pos_, size), false};
  }

  Token Take() {
    const Token t = Peek();
    // In the text a break is one byte, or two for a CR LF pair.
    pos_ += t.lineBreak ? (text_[pos_] == '\r' ? 2 : 1) : t.bytes.size();
    return t;
  }

 private:
  std::string_view text_;
  WrapBreaks breaks_;
  std::size_t pos_ = 0;
};

bool IsOpening(const Token& t) {
  return !t.lineBreak && t.bytes.size() == 1 &&
         (t.bytes[0] == '(' || t.bytes[0] == '[' || t.bytes[0] == '{' || t.bytes[0] == '<');
}

bool IsClosing(const Token& t) {
  return !t.lineBreak && t.bytes.size() == 1 &&
         (t.bytes[0] == ')' || t.bytes[0] == ']' || t.bytes[0] == '}' || t.bytes[0] == '>');
}

}  // namespace

std::string WrapBrackets(std::string_view text, int limit, WrapBreaks breaks, const TextWidth& width) {
  Tokens tokens(text, breaks);
  std::string out, line, chunk;
  out.reserve(text.size() + text.size() / 4);
  while (!tokens.AtEnd()) {
    // A chunk: tokens tied together by the brackets between them.
    chunk.clear();
    Token last = tokens.Take();
    chunk.append(last.bytes);
    while (!tokens.AtEnd() && !last.lineBreak && (IsOpening(last) || IsClosing(tokens.Peek()))) {
      last = tokens.Take();
      chunk.append(last.bytes);
    }
    const bool endsWithBreak = last.lineBreak;
    if (endsWithBreak || (!line.empty() && width(line + chunk) > limit)) {
      out += line;
      if (!endsWithBreak) out += kCrLf;
      line = chunk;
    } else {
      line += chunk;
    }
  }
  out += line;
  return out;
}

}  // namespace kvs::ui
