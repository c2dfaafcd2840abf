// Helpers for the KIF tests: an input stream over bytes in memory, files in
// a per-test folder, and a structural dump of a record tree for comparing
// two records.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "records/kifu_record.h"
#include "records/kifu_stream.h"

namespace testutil {

// Reads bytes from memory as a plain text file would be read.
class MemoryInput : public KifuInputStream {
 public:
  explicit MemoryInput(std::string bytes) : bytes_(std::move(bytes)) {}

  int Read(void* buffer, int size) override {
    auto* out = static_cast<unsigned char*>(buffer);
    int n = 0;
    while (n < size) {
      const int c = NextByte();
      if (c < 0) break;
      out[n++] = static_cast<unsigned char>(c);
    }
    return n;
  }
  int Unget(int byte) override {
    pushed_.push_back(static_cast<unsigned char>(byte));
    return byte & 0xFF;
  }
  void Rewind() override {
    pushed_.clear();
    pos_ = 0;
  }
  bool AtEnd() const override { return pushed_.empty() && pos_ >= bytes_.size(); }

 protected:
  int NextByte() override {
    if (!pushed_.empty()) {
      const int c = pushed_.back();
      pushed_.pop_back();
      return c;
    }
    if (pos_ >= bytes_.size()) return -1;
    return static_cast<unsigned char>(bytes_[pos_++]);
  }

 private:
  std::string bytes_;
  size_t pos_ = 0;
  std::vector<unsigned char> pushed_;
};

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string DataFile(const char* name) {
  return std::string(KVS_TEST_DATA_DIR) + "/" + name;
}

// A folder of its own for the files of one test.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& tag)
      : dir_(std::filesystem::temp_directory_path() /
             ("kvs_kif_" + std::to_string(::getpid()) + "_" + tag)) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  ~ScratchDir() { std::filesystem::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

 private:
  std::filesystem::path dir_;
};

// What a writer writes into a plain text file, as stored (CR LF).
template <typename Write>
std::string WrittenText(const ScratchDir& dir, Write write) {
  const std::string path = dir.Path("out.txt");
  KifuFileOutput out;
  if (out.Open(path.c_str()) != 0) return "<open failed>";
  write(out);
  if (out.Close() != 0) return "<write failed>";
  return ReadBytes(path);
}

// The tree in depth-first child order: one line per move with its depth,
// the eight move bytes, seconds, comment, and the position it leads to
// (numbered at first sight, so joins show as a repeated number), plus each
// position's parent count. Selections are left out.
inline std::string DumpTree(const KifuRecord& record) {
  std::map<const KifuPositionNode*, int> ids;
  std::string dump;
  struct Item {
    const KifuMoveNode* move;
    int depth;
  };
  std::vector<Item> stack{{record.root, 0}};
  while (!stack.empty()) {
    const Item item = stack.back();
    stack.pop_back();
    const KifuMoveNode* m = item.move;
    const KifuPositionNode* p = m->next;
    const bool first = ids.emplace(p, static_cast<int>(ids.size())).second;
    char line[160];
    std::snprintf(line, sizeof line, "%d [%d %d %d %d %d %d %d %d] s=%d -> P%d (parents %d)%s ",
                  item.depth, m->move.from_file, m->move.from_rank, m->move.to_file,
                  m->move.to_rank, m->move.piece.GetValue(), m->move.captured.GetValue(),
                  m->move.promote, m->move.type, m->seconds, ids[p], p ? p->parent_count : -1,
                  first ? "" : " again");
    dump += line;
    dump += "\"";
    dump += m->comment.GetText();
    dump += "\"\n";
    if (!first || p == nullptr) continue;
    for (int i = p->child_count - 1; i >= 0; --i) stack.push_back({p->children[i], item.depth + 1});
  }
  return dump;
}

inline std::string DumpHeaders(const KifuRecord& record) {
  std::string dump = std::string("names=") + record.names[0].GetText() + "|" +
                     record.names[1].GetText() + " date=" + record.date.GetText() +
                     " title=" + record.title.GetText() + " event=" + record.event.GetText();
  for (int i = 0; i < record.headers->Count(); ++i) {
    dump += i % 2 == 0 ? " " : "=";
    dump += record.headers->Get(i).GetText();
  }
  return dump;
}

inline int CountMoves(const KifuRecord& record) {
  const std::string dump = DumpTree(record);
  int lines = 0;
  for (size_t at = dump.find(" -> P"); at != std::string::npos; at = dump.find(" -> P", at + 1)) {
    ++lines;
  }
  return lines - 1;  // the root is no move
}

// "" when every link of the tree agrees: each move is a child of its owner
// and a parent of its next position, each position is in the table, and
// each position is its owner's position after the move (a special move
// leaves it as it was).
inline std::string CheckTree(const KifuRecord& record) {
  std::vector<const KifuMoveNode*> stack{record.root};
  std::map<const KifuPositionNode*, bool> seen;
  while (!stack.empty()) {
    const KifuMoveNode* m = stack.back();
    stack.pop_back();
    const KifuPositionNode* p = m->next;
    if (p == nullptr) return "a move without a next position";
    if (p->FindParent(m) < 0) return "a move missing among its next position's parents";
    if (m->owner != nullptr) {
      KifuPosition after = m->owner->position;
      if (m->move.type == SASHITE_NORMAL && after.MakeMove(m->move) == 0) return "an illegal move";
      if (!after.Equals(p->position)) return "a position that does not follow from its move";
    }
    if (!seen.emplace(p, true).second) continue;
    if (record.table->FindNode(p) == nullptr) return "a position missing from the table";
    for (int i = 0; i < p->child_count; ++i) {
      if (p->children[i]->owner != p) return "a child with another owner";
      stack.push_back(p->children[i]);
    }
  }
  return "";
}

}  // namespace testutil
