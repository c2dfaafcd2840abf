// The strategy database t2_0.sdb: one formation table per strategy (0..31)
// and game phase (0..2), each nine rows of 81 int32, written after the three
// bytes "SDB". This header holds the in-memory form shared by the builder,
// the printer and the tests, and the readable source language in data/sdb.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kvs::sdb {

inline constexpr int kStrategies = 32;
inline constexpr int kPhases = 3;
inline constexpr int kRows = 9;
inline constexpr int kSquares = 81;
inline constexpr int kTableInts = kRows * kSquares;                   // 729
inline constexpr std::size_t kTableBytes = kTableInts * 4;            // 2916
inline constexpr std::size_t kFileSize = 3 + kStrategies * kPhases * kTableBytes;  // 279939

// Row letters in table order: rook, bishop, gold group (gold and the promoted
// silver, knight, lance and pawn), silver, knight, lance, pawn, king, and
// dragon and horse.
inline constexpr std::string_view kRowLetters = "RBGSNLPKD";

// One table in file order, seen from its owner: row × 81 + (rank − 1) × 9 +
// (9 − file), so each row reads rank 1 (the enemy's back rank) to rank 9,
// each rank from file 9 to file 1, as a shogi diagram of the owner's side.
using Table = std::array<std::int32_t, kTableInts>;

constexpr int Index(int row, int file, int rank) {
  return row * kSquares + (rank - 1) * 9 + (9 - file);
}

// The row of a letter of kRowLetters, or -1.
int RowOfLetter(char c);

struct Database {
  std::array<std::array<Table, kPhases>, kStrategies> tables{};
  std::array<bool, kStrategies> defined{};
};

// One source file: its name (for messages) and its text.
struct SourceFile {
  std::string name;
  std::string text;
};

// Reads every *.sdt file of a folder, sorted by name. False with a message
// when the folder cannot be read or holds no source.
bool ReadSourceFolder(const std::string& folder, std::vector<SourceFile>* files,
                      std::string* error);

// Parses the sources in order into db. Strategies the sources leave out stay
// undefined (all zero). False with "file:line: message" on the first error.
bool ParseSources(const std::vector<SourceFile>& files, Database* db, std::string* error);

// False with a message naming the strategies that no source defines.
bool CheckComplete(const Database& db, std::string* error);

// The whole file image: "SDB" then every table, little-endian.
std::string Serialize(const Database& db);

// Checks an image read from disk: at least three bytes and the magic "SDB".
bool HasMagic(std::string_view image);

// Copies the table of (strategy, phase) out of an image. False when the image
// lacks the magic or ends before the table's last byte.
bool ReadTable(std::string_view image, int strategy, int phase, Table* out);

// Whole-file helpers; false with a message on failure. WriteFileAtomic writes
// a temporary file beside the target and renames it over the target.
bool ReadWholeFile(const std::string& path, std::string* bytes, std::string* error);
bool WriteFileAtomic(const std::string& path, std::string_view bytes, std::string* error);

}  // namespace kvs::sdb
