// Word wrap of CP932 text that keeps brackets with their neighbours: a line
// never ends on an opening bracket, nor starts with a closing one, unless
// the text itself breaks there.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kvs::ui {

// Which bytes of the text break its lines.
enum class WrapBreaks {
  kLineFeed,      // "\n" only; "\r" is an ordinary character (the review pane)
  kCrLfOrLineFeed  // "\r\n" or a lone "\n"; a lone "\r" is ordinary (the overview box)
};

// Width of a stretch of CP932 text, in the same unit as the limit.
using TextWidth = std::function<int(std::string_view cp932)>;

// Wraps `text` into lines no wider than `limit` where it can: "\r\n" is
// put between two chunks when the next one would not fit on the line. A
// chunk is a character plus the characters an ASCII opening bracket
// ("(", "[", "{", "<") before them or a closing bracket (")", "]", "}",
// ">") after them ties to it; a chunk wider than the limit keeps a line of
// its own, whole. The text's own line breaks come out as "\r\n" and begin
// the next line (they are measured with it). Nothing else is added,
// dropped or changed. A CP932 lead byte takes the byte after it; a lead
// byte that ends the text stands alone.
std::string WrapBrackets(std::string_view text, int limit, WrapBreaks breaks, const TextWidth& width);

}  // namespace kvs::ui
