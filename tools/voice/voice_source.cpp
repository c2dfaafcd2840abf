/*
 * Turns the clip list into checked ClipLine records, accepting it only when it agrees with a fixed
 * numbering of the clips. ClipHasFile and ClipFileName define that numbering, and ParseClipSource
 * tests entries against them rather than believing the file name in the text. Parsing stops at the
 * first bad line; the search for missing clips runs only after the last line has passed.
 */
#include "tools/voice/voice_source.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kvs::voice {

// From 362 on, numbers go in groups of 23 slots, with gaps: 376 is group 0 slot 14 and has a file,
// 377 is slot 15 and has none, 385 starts group 1.
bool ClipHasFile(int number) {
  if (number < 0 || number >= kClipNumbers) return false;
  if (number < 362) return true;
  int group = (number - 362) / 23;
  int slot = (number - 362) % 23;
  if (group == 0) return slot <= 14;
  if (group == 1) return true;
  return slot <= 6;
}

// Expects a number from 0 to kClipNumbers - 1 and does not look at gaps: 377 still gives g00015.
// For 113, (113 - 2) / 64 is 1 and the remainder 47, hence b01047.
std::string ClipFileName(int number) {
  char name[16];
  if (number < 2) {
    std::snprintf(name, sizeof name, "k%03d", number);
  } else if (number < 130) {
    std::snprintf(name, sizeof name, "b%02d%03d", (number - 2) / 64, (number - 2) % 64);
  } else if (number < 362) {
    std::snprintf(name, sizeof name, "s%02d%03d", (number - 130) / 116, (number - 130) % 116);
  } else {
    std::snprintf(name, sizeof name, "g%02d%03d", (number - 362) / 23, (number - 362) % 23);
  }
  return name;
}

namespace {

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// The whole string must be a number. The range test is written as a negation so that NaN, which
// fails both comparisons, is refused too; *out changes only on success.
bool Number(const std::string& s, double lo, double hi, double* out) {
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  if (s.empty() || end == nullptr || *end != '\0' || !(v >= lo && v <= hi)) return false;
  *out = v;
  return true;
}

}  // namespace

bool ParseClipSource(std::istream& in, std::vector<ClipLine>* clips, std::string* error) {
  clips->clear();
  std::vector<int> seen(kClipNumbers, 0);
  std::string raw;
  int line_no = 0;
  auto fail = [&](const std::string& why) {
    *error = "line " + std::to_string(line_no) + ": " + why;
    return false;
  };
  while (std::getline(in, raw)) {
    ++line_no;
    std::string text = Trim(raw);
    if (text.empty() || text[0] == '#') continue;
    std::istringstream fields(text);
    std::string number_text, voice_text;
    ClipLine clip;
    clip.line = line_no;
    // The first four fields end at white space, so words cannot hold a blank; the reading is the
    // rest of the line and can.
    if (!(fields >> number_text >> clip.file >> voice_text >> clip.words)) return fail("needs number, file, voice, words and reading");
    std::getline(fields, clip.reading);
    clip.reading = Trim(clip.reading);
    if (clip.reading.empty()) return fail("no reading");
    // The reading becomes one argument of the synthesiser; it may not read
    // as an option.
    if (clip.reading[0] == '-') return fail("a reading may not start with '-'");
    double number = 0;
    // The range test comes first so that the cast to int is defined; the comparison then refuses
    // fractions such as 3.5.
    if (!Number(number_text, 0, kClipNumbers - 1, &number) || number != static_cast<int>(number))
      return fail("clip number out of range: " + number_text);
    clip.number = static_cast<int>(number);
    if (!ClipHasFile(clip.number)) return fail("clip " + number_text + " has no file");
    if (clip.file != ClipFileName(clip.number))
      return fail("clip " + number_text + " is " + ClipFileName(clip.number) + ", not " + clip.file);
    if (seen[static_cast<size_t>(clip.number)]++ != 0) return fail("clip " + number_text + " given twice");
    const char kind = clip.file[0];
    if (kind == 'k') {
      if (voice_text != "-") return fail("a piece sound has voice -");
      std::istringstream click(clip.reading);
      std::string word, hz, seconds, extra;
      if (!(click >> word >> hz >> seconds) || (click >> extra) || word != "click" ||
          !Number(hz, 50, 8000, &clip.click_hz) || !Number(seconds, 0.005, 1.0, &clip.click_seconds))
        return fail("a piece sound reads \"click HZ SECONDS\"");
    } else {
      if (voice_text != "0" && voice_text != "1") return fail("voice is 0 or 1");
      clip.voice = voice_text[0] - '0';
      // The third character is the last digit of the two-digit group: b01047 has 1 and needs voice
      // 1. Clips of kind g may use either voice.
      if ((kind == 'b' || kind == 's') && clip.voice != clip.file[2] - '0')
        return fail(clip.file + " belongs to voice " + clip.file.substr(2, 1));
    }
    clips->push_back(std::move(clip));
  }
  line_no = 0;
  for (int n = 0; n < kClipNumbers; ++n) {
    if (ClipHasFile(n) && seen[static_cast<size_t>(n)] == 0) {
      *error = "clip " + std::to_string(n) + " (" + ClipFileName(n) + ") is missing";
      return false;
    }
  }
  return true;
}

bool ReadClipSourceFile(const std::string& path, std::vector<ClipLine>* clips, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  return ParseClipSource(in, clips, error);
}

}  // namespace kvs::voice
