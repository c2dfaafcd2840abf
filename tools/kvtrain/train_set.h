// The training sets and record collections: their readable sources (UTF-8
// KIF problem files and indented collection indexes), the files the
// program reads, and the writing of those files through the record library.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "records/game_state.h"

enum class TrainSetKind { kTsume, kDaido, kNintei };

// The sets' sizes and file names.
constexpr int kTrainTsumeLevels = 3;
constexpr int kTrainDaidoLevels = 2;
constexpr int kTrainDojoProblems = 16;
constexpr int kTrainNinteiRanks = 11;
constexpr int kTrainNinteiProblems = 3;

// One problem of a set. group is the level (dojos) or rank (certification);
// number the index 0..15 (dojos) or the problem 1..3 (certification).
struct TrainProblem {
  TrainSetKind kind = TrainSetKind::kTsume;
  int group = 0;
  int number = 0;
  std::string id;           // "tsume/0003": the set's folder and file stem
  std::string source_path;  // the UTF-8 source, empty when missing
  std::string cp932;        // the source in CP932
  // From the source's "#" header lines; -1 when not given.
  int length = -1;
  int minutes = -1;
  int grade = -1;
  int goal = -1;  // file * 10 + rank
  std::vector<std::string> header_errors;
  // Numbered move lines of the source (every one must be read as a move).
  int move_lines = 0;
};

// The header lines the problem's set needs and it lacks, or empty.
std::string MissingHeaders(const TrainProblem& p);

// A collection index: groups and leaves as the source arranges them.
struct IndexEntry {
  bool group = false;
  std::string title;  // CP932
  std::string file;   // leaves: the record's name below kifu/
  int count = 0;      // groups: the count the source states
  int line = 0;       // source line
  std::vector<IndexEntry> children;
};

struct TrainIndex {
  std::string name;         // "kansho" or "edotsume"
  std::string source_path;  // empty when missing
  std::vector<IndexEntry> top;
  std::vector<std::string> errors;  // "line N: ..." from the source
};

// The folder and name of each set inside training/ and the output names.
const char* SetFolder(TrainSetKind kind);
std::string ProblemId(TrainSetKind kind, int group, int number);
// The file below the program's folder: training/tsume/0003.ckf and so on.
std::string ProblemOutputPath(const TrainProblem& p);
int SetGroups(TrainSetKind kind);
int SetProblemsPerGroup(TrainSetKind kind);
int SetFirstNumber(TrainSetKind kind);

// Every problem slot of the three sets in file order; source_path empty for
// those whose source is missing. Reads the sources below root/training.
std::vector<TrainProblem> LoadProblems(const std::string& root);
// One source file into the problem (header lines, CP932 text). False when
// the file cannot be read or is not UTF-8 that CP932 holds.
bool LoadProblemSource(const std::string& path, TrainProblem* p, std::string* error);

// The collection indexes root/kifu/kansho.idx and edotsume.idx.
std::vector<TrainIndex> LoadIndexes(const std::string& root);
bool ParseIndexSource(const std::string& utf8, TrainIndex* index);
// The index file as the record selection dialog reads it (CP932 text):
// groups close when their count of entries has been read.
std::vector<IndexEntry> ReadDirFile(const std::string& cp932);
std::string FormatDirFile(const std::vector<IndexEntry>& top);

// Numbered move lines of a KIF text (special words such as 投了 excluded).
int CountMoveLines(const std::string& cp932);

// A scratch folder of its own, removed with everything in it at the end.
class Scratch {
 public:
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const std::string& Path() const { return path_; }
  // Reads a CP932 KIF text through the record library (the file dispatch,
  // by the .kif extension). False when the record library refuses it.
  bool ReadKifText(const std::string& cp932, GameState* game);

 private:
  std::string path_;
  int serial_ = 0;
};

// Reads a record file by its extension (format 0), or with the given code.
bool OpenRecord(const std::string& path, int format, GameState* game);

// The lines of tsume.dat and nintei.dat for the problems that exist: the
// tables are read by position, so each stops at the first gap.
std::string FormatTsumeDat(const std::vector<TrainProblem>& problems);
std::string FormatNinteiDat(const std::vector<TrainProblem>& problems);

// Everything the program reads, written below out_root; messages for
// what could not be written go to *errors. True when nothing failed.
bool WriteTrainingData(const std::string& root, const std::string& out_root, std::vector<std::string>* errors);

// File helpers.
bool ReadWholeFile(const std::string& path, std::string* out);
bool WriteWholeFile(const std::string& path, const std::string& bytes);
// LF line ends to CRLF.
std::string WithCrlf(const std::string& text);
// The text of the square file * 10 + rank, as "５一" (UTF-8).
std::string SquareName(int square);
