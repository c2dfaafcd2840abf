// The voice clip source (data/voice/clips.txt): one line per clip file with
// its number, file name, voice, words and the reading that is synthesised.
#pragma once

#include <istream>
#include <string>
#include <vector>

namespace kvs::voice {

constexpr int kClipNumbers = 569;  // 0-568
constexpr int kClipFiles = 449;    // numbers that have a file

// Whether the clip number has a file: k 0-1, b 2-129, s 130-361 and the g
// slots that exist (group 0 slots 0-14, group 1 slots 0-22, groups 2-8
// slots 0-6).
bool ClipHasFile(int number);
// "k000", "b01047", "s00094", "g01020".
std::string ClipFileName(int number);

struct ClipLine {
  int number = -1;
  std::string file;
  int voice = -1;       // 0 or 1; -1 for a piece sound
  std::string words;    // what the clip says
  std::string reading;  // kana for the synthesiser; "click HZ SECONDS" for a piece sound
  double click_hz = 0;
  double click_seconds = 0;
  int line = 0;
};

// Reads the whole source. Every line must be well formed, the file name
// must match the number, b and s clips must be in their file's voice, and
// every clip that has a file must be there exactly once. False with a
// message naming the line otherwise.
bool ParseClipSource(std::istream& in, std::vector<ClipLine>* clips, std::string* error);
bool ReadClipSourceFile(const std::string& path, std::vector<ClipLine>* clips, std::string* error);

}  // namespace kvs::voice
