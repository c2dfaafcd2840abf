// Damaged and random record files through the file dispatch under every
// extension: no read may crash or leave an unsound record, and whatever a
// read accepts must survive a save in every written format and a read back.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "records/game_state.h"
#include "records/kifu_stream.h"
#include "tests/records/kif_test_util.h"
#include "tests/records/kvs_fixture.h"
#include "tests/records/random_play.h"
#include "tests/records/record_format_util.h"
#include "tests/records/record_util.h"

namespace {

using testutil::ScratchDir;
using testutil::SplitMix64;

const char* const kExtensions[] = {"kif", "bkf", "ki2", "csa", "vqk", "kvs", "ckf", "vqf"};

// Lines that steer the readers into their less common paths.
const char* const kLines[] = {
    "#% label kyoku1",
    "#% goto kyoku1",
    "#% goto kyoku2",
    "#% label kyoku2",
    "#--separator--",
    "変化：3手",
    "変化：",
    "変化：1手",
    "まで5手で先手の勝ち",
    "まで3手で千日手",
    "まで",
    "   3 投了",
    "   2 同　歩(33)",
    "   1 ７六歩(77)   ( 0:12/00:00:12)",
    "   4 中断",
    "T30",
    "%TORYO",
    "%CHUDAN,'win",
    "%SENNICHITE,'gote win",
    "P+00FU",
    "P-00OU",
    "P+00KI00KI00KI00KI00KI",
    "P1-KY-KE-GI-KI-OU-KI-GI-KE-KY",
    "P5 *  *  * +OU *  *  *  *  * ",
    "+",
    "-",
    "+7776FU,T3,-3334FU",
    "N+名前,N-",
    "<ban>",
    "</ban>",
    "<teban>gote</teban>",
    "<mochi-sente> OU 1 </mochi-sente>",
    "<mochi-gote> FU 18 KI 4 </mochi-gote>",
    "$ <kifu> $",
    "[<name teban=sente>x]",
    "手合割：香落ち",
    "手合割：詰将棋",
    "手合割：その他",
    "後手番",
    "先手の持駒：歩十八　",
    "後手の持駒：飛二　角二　金四　",
    "|v香v桂v銀v金v玉v金v銀v桂v香|一",
    "| ・ ・ ・ ・ 玉 ・ ・ ・ ・|五",
    ":  $ &  ",
    ":&&&&&&&&&",
    "先手持駒：なし",
    "後手持駒：なし",
    "*コメント",
    "MAKE",
    "|▲７六歩",
    "||△３四歩",
    "▲７六歩　△３四歩　▲２六歩(0:05)",
    "手数----指手---------消費時間--",
};

std::string Encode(const std::string& bytes) {
  std::string text;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t n = std::min<size_t>(3, bytes.size() - i);
    uint32_t group = 0;
    for (size_t k = 0; k < 3; ++k) {
      group = group << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    }
    for (size_t k = 0; k <= n; ++k) text.push_back(KifuEncodedAlphabet[(group >> (18 - 6 * k)) & 0x3F]);
  }
  return text;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(text.substr(at, end - at));
    at = end;
  }
  return lines;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l;
  return text;
}

// One damaged copy of a seed: cut, bytes replaced, lines dropped, doubled,
// swapped or taken from elsewhere, numbers changed, or two seeds spliced.
std::string Mutate(const std::vector<std::string>& seeds, SplitMix64& rng) {
  std::string text = seeds[static_cast<size_t>(rng.Below(static_cast<int>(seeds.size())))];
  const int rounds = 1 + rng.Below(3);
  for (int round = 0; round < rounds; ++round) {
    std::vector<std::string> lines = SplitLines(text);
    const int line_count = static_cast<int>(lines.size());
    const auto any_line = [&] { return static_cast<size_t>(rng.Below(line_count)); };
    switch (rng.Below(8)) {
      case 0:
        if (!text.empty()) text.resize(static_cast<size_t>(rng.Below(static_cast<int>(text.size()))));
        break;
      case 1:
        for (int k = 0, n = 1 + rng.Below(4); k < n && !text.empty(); ++k) {
          text[static_cast<size_t>(rng.Below(static_cast<int>(text.size())))] =
              static_cast<char>(rng.Below(256));
        }
        break;
      case 2:
        if (line_count > 0) lines.erase(lines.begin() + static_cast<long>(any_line()));
        text = JoinLines(lines);
        break;
      case 3:
        if (line_count > 0) {
          const size_t at = any_line();
          lines.insert(lines.begin() + static_cast<long>(at), lines[at]);
        }
        text = JoinLines(lines);
        break;
      case 4:
        if (line_count > 1) std::swap(lines[any_line()], lines[any_line()]);
        text = JoinLines(lines);
        break;
      case 5: {
        const size_t at = line_count > 0 ? any_line() : 0;
        std::string line = kLines[rng.Below(static_cast<int>(std::size(kLines)))];
        line += rng.Below(2) == 0 ? "\r\n" : "\n";
        lines.insert(lines.begin() + static_cast<long>(std::min(at, lines.size())), line);
        text = JoinLines(lines);
        break;
      }
      case 6: {
        // A run of digits becomes another number, large ones included.
        if (text.empty()) break;
        size_t at = static_cast<size_t>(rng.Below(static_cast<int>(text.size())));
        while (at < text.size() && (text[at] < '0' || text[at] > '9')) ++at;
        size_t end = at;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        static const char* const kNumbers[] = {"0", "1", "2", "9", "10", "99", "4095", "99999",
                                               "2147483647", "99999999999999999999"};
        text.replace(at, end - at, kNumbers[rng.Below(static_cast<int>(std::size(kNumbers)))]);
        break;
      }
      default: {
        const std::string& other = seeds[static_cast<size_t>(rng.Below(static_cast<int>(seeds.size())))];
        const size_t cut = text.empty() ? 0 : static_cast<size_t>(rng.Below(static_cast<int>(text.size())));
        const size_t from = other.empty() ? 0 : static_cast<size_t>(rng.Below(static_cast<int>(other.size())));
        text = text.substr(0, cut) + other.substr(from);
        break;
      }
    }
  }
  return text;
}

// "" when the position holds piece codes inside its walls, hands within the
// full set and a side to move of 0 or 1.
std::string PositionProblem(const KifuPosition& p, bool start) {
  static const int kFull[9] = {0, 18, 4, 4, 4, 4, 2, 2, 2};
  for (int i = 0; i < 121; ++i) {
    const int file = i % 11;
    const int rank = i / 11;
    const int v = p.board[i].GetValue();
    if (!KifuPosition::IsSquare(file, rank)) {
      if (v != KOMA_WALL) return "a wall cell changed";
      continue;
    }
    if (v != 0 && (v >= 32 || (v & 0x0F) == 0 || (v & 0x0F) == 13)) return "no piece code on a square";
  }
  for (int side = 0; side < 2; ++side) {
    // A king reaches a hand only when a move captures it.
    if (start && p.counts[side][KOMA_OU] != 0) return "a king in hand at the start";
    for (int kind = KOMA_FU; kind <= KOMA_HI; ++kind) {
      if (p.counts[side][kind] < 0 || p.counts[side][kind] > kFull[kind]) return "a hand count out of range";
    }
  }
  if (p.teban != 0 && p.teban != 1) return "no side to move";
  return "";
}

std::string RecordProblem(const KifuRecord& record) {
  const std::string tree = testutil::CheckTree(record);
  if (!tree.empty()) return tree;
  std::vector<const KifuPositionNode*> stack{record.root->next};
  std::vector<const KifuPositionNode*> seen;
  while (!stack.empty()) {
    const KifuPositionNode* p = stack.back();
    stack.pop_back();
    if (std::find(seen.begin(), seen.end(), p) != seen.end()) continue;
    seen.push_back(p);
    const std::string problem = PositionProblem(p->position, p == record.root->next);
    if (!problem.empty()) return problem;
    for (int i = 0; i < p->child_count; ++i) stack.push_back(p->children[i]->next);
  }
  return "";
}

// The first line of play (child 0) or the selected line, with the special
// move that ends it.
std::vector<testutil::LineMove> Line(const KifuRecord& record, bool first_child, KifuMove* end) {
  return testutil::ReadLine(record, end, first_child);
}

// The tree as DumpTree shows it, but the piece of a drawn ending (which
// names no side) left out, since the formats store it differently.
std::string Dump(const KifuRecord& record) {
  std::string dump = testutil::DumpTree(record);
  for (const char* type : {" 8] s=", " 9] s=", " 10] s=", " 11] s="}) {
    for (size_t at = dump.find(type); at != std::string::npos; at = dump.find(type, at + 1)) {
      // "... piece captured promote type]": blank out the piece.
      size_t field = at;
      for (int k = 0; k < 3; ++k) field = dump.rfind(' ', field - 1);
      const size_t end = dump.find(' ', field + 1);
      // Erased and inserted apart: GCC 12 warns wrongly on replace() here
      // in Release builds.
      dump.erase(field + 1, end - field - 1);
      dump.insert(field + 1, 1, '*');
      at = dump.find(']', field);
    }
  }
  return dump;
}

bool Open(GameState& state, const std::string& path) {
  int format = 0;
  return state.OpenFile(path.c_str(), format, false);
}

// Saves the state in every written format and reads each file back.
void CheckRoundTrips(GameState& state, const ScratchDir& folder, const std::string& what) {
  KifuRecord& record = *state.record;
  const KifuPosition& start = record.root->next->position;
  const std::string tree = Dump(record);
  const std::string headers = testutil::DumpHeaders(record);
  bool overfull = false;
  for (int kind = KOMA_FU; kind <= KOMA_OU; ++kind) overfull |= start.counts[KIFU_GROUP_BOX][kind] < 0;
  // A VQF header passes on keys that the KIF header reads itself (a hand,
  // 開始日時): such a pair does not come back as a pair.
  bool kif_keys = false;
  for (int i = 0; i < record.headers->Count(); i += 2) {
    for (const char* key : {"先手の持駒", "先手持駒", "持駒", "下手の持駒", "下手持駒", "後手の持駒",
                            "後手持駒", "上手の持駒", "上手持駒", "開始日時"}) {
      kif_keys |= record.headers->Get(i).Equals(key);
    }
  }
  for (const char* ext : {"kif", "bkf", "ckf", "ki2", "csa", "vqk"}) {
    const std::string path = folder.Path(std::string("back.") + ext);
    int format = 0;
    ASSERT_TRUE(state.SaveFile(path.c_str(), format)) << ext << " " << what;
    GameState back;
    // The VQK reader refuses a start with more pieces of a kind than a full
    // set, which the other readers let through.
    if (std::string(ext) == "vqk" && overfull) {
      EXPECT_FALSE(Open(back, path)) << what;
      continue;
    }
    ASSERT_TRUE(Open(back, path)) << ext << " " << what;
    const KifuRecord& read = *back.record;
    ASSERT_EQ(RecordProblem(read), "") << ext << " " << what;
    const KifuPosition& read_start = read.root->next->position;
    const std::string ext_text = ext;
    if (ext_text == "vqk") {
      EXPECT_TRUE(read_start.Equals(start)) << ext << " " << what;
      continue;
    }
    // The KIF header gives the defender every piece left in the box when
    // the box holds one king (the mate-problem rule): a start with such a box
    // comes back with those pieces in gote's hand.
    KifuPosition expected = start;
    if (ext_text != "csa" && expected.counts[KIFU_GROUP_BOX][KOMA_OU] == 1) {
      for (int kind = KOMA_FU; kind <= KOMA_HI; ++kind) {
        expected.counts[KIFU_GROUP_GOTE][kind] =
            static_cast<int8_t>(expected.counts[KIFU_GROUP_GOTE][kind] + expected.counts[KIFU_GROUP_BOX][kind]);
      }
      expected.Recount();
    }
    EXPECT_TRUE(read_start.Equals(expected)) << ext << " " << what;
    if (ext_text == "ki2") {
      KifuMove end;
      KifuMove read_end;
      EXPECT_EQ(testutil::MovesOf(Line(read, false, &read_end)),
                testutil::MovesOf(Line(record, false, &end)))
          << ext << " " << what;
    } else if (ext_text == "csa") {
      KifuMove end;
      KifuMove read_end;
      EXPECT_EQ(Line(read, true, &read_end), Line(record, true, &end)) << ext << " " << what;
    } else {
      EXPECT_EQ(Dump(read), tree) << ext << " " << what;
      if (!kif_keys) {
        EXPECT_EQ(testutil::DumpHeaders(read), headers) << ext << " " << what;
      }
    }
  }
}

// Records of random games in every written format: several starts,
// variations, a comment, times and an ending.
std::vector<std::string> RandomRecordFiles(const ScratchDir& folder) {
  std::vector<std::string> files;
  const int kStarts[] = {TEAI_HIRATE, TEAI_KAKU, TEAI_NIMAI, TEAI_HIRATE};
  for (int seed = 1; seed <= 4; ++seed) {
    KifuPosition start;
    start.SetInitial(kStarts[seed - 1]);
    if (seed == 4) {
      testutil::PlayRandomMoves(start, 400 + seed, 30);
      start.Recount();
    }
    testutil::TestGame game = testutil::RandomGame(start, 300 + static_cast<uint64_t>(seed), 30);
    game.end_type = seed % 2 == 0 ? SASHITE_TORYO : SASHITE_SENNICHITE;
    GameState state;
    testutil::FillRecord(*state.record, game);
    KifuRecord& record = *state.record;
    record.names[0] = "先手";
    record.title = "表題";
    // A variation below every fifth move, and a comment.
    SplitMix64 rng(static_cast<uint64_t>(seed));
    for (int ply = 2; ply + 1 < static_cast<int>(game.moves.size()); ply += 5) {
      KifuPositionNode* at = record.GetLineNode(ply)->next;
      const std::vector<KifuMove> legal = testutil::LegalMoves(at->position);
      if (legal.empty()) continue;
      KifuMoveNode* side = at->AddMove(legal[static_cast<size_t>(rng.Below(static_cast<int>(legal.size())))],
                                       7, nullptr, -1, record.table, JoinPolicy::FirstCandidate(), false);
      side->comment = "変化の感想\r\n二行目";
    }
    state.current = record.root;
    *state.position = record.root->next->position;
    for (const char* ext : {"kif", "ki2", "csa", "vqk", "ckf"}) {
      const std::string path = folder.Path(std::string("seed.") + ext);
      int format = 0;
      if (state.SaveFile(path.c_str(), format)) files.push_back(testutil::ReadBytes(path));
    }
    // A KVS file of the same game, stored in the middle.
    testutil::KvsFile kvs;
    KifuPosition work = game.start;
    kvs.played = static_cast<int32_t>(game.moves.size() / 2);
    for (size_t i = 0; i < game.moves.size(); ++i) {
      if (static_cast<int32_t>(i) == kvs.played) kvs.stored = work;
      kvs.records.push_back({game.moves[i].move, 0, game.moves[i].seconds});
      work.MakeMove(game.moves[i].move);
    }
    files.push_back(kvs.Bytes());
  }
  return files;
}

// A comment line cut inside a double-byte character: every reader keeps
// the complete characters only, so the comment reads back the same from a
// saved KIF file, whose reader never keeps a lone lead byte at a line end.
TEST(RecordFileComments, LineEndingInALoneLeadByte) {
  ScratchDir folder("lead");
  const std::string cut = "*感想\x8A\n";
  const struct {
    const char* ext;
    std::string text;
  } cases[] = {
      {"kif", "手数----指手---------消費時間--\n" + cut + "   1 ７六歩(77)\n" + cut},
      {"ki2", "手合割：平手\n\n" + cut + "▲７六歩\n" + cut},
      {"vqf", "手合割：平手\n\n|v香v桂v銀v金v玉v金v銀v桂v香|\n| ・v飛 ・ ・ ・ ・ ・v角 ・|\n"
              "|v歩v歩v歩v歩v歩v歩v歩v歩v歩|\n:\n:\n:\n| 歩 歩 歩 歩 歩 歩 歩 歩 歩|\n"
              "| ・ 角 ・ ・ ・ ・ ・ 飛 ・|\n| 香 桂 銀 金 玉 金 銀 桂 香|\n先手持駒：なし\n後手持駒：なし\n\n" +
              cut + "▲７六歩\n" + cut},
  };
  for (const auto& c : cases) {
    const std::string path = folder.Path(std::string("in.") + c.ext);
    testutil::WriteBytes(path, c.text);
    GameState state;
    ASSERT_TRUE(Open(state, path)) << c.ext;
    const KifuRecord& record = *state.record;
    ASSERT_EQ(record.root->next->child_count, 1) << c.ext;
    EXPECT_STREQ(record.root->comment.GetText(), "感想") << c.ext;
    EXPECT_STREQ(record.root->next->children[0]->comment.GetText(), "感想") << c.ext;
    int format = 0;
    ASSERT_TRUE(state.SaveFile(folder.Path("back.kif").c_str(), format));
    GameState back;
    ASSERT_TRUE(Open(back, folder.Path("back.kif")));
    EXPECT_EQ(testutil::DumpTree(*back.record), testutil::DumpTree(record)) << c.ext;
  }
}

TEST(RecordFileFuzz, DamagedFilesUnderEveryExtension) {
  ScratchDir folder("fuzz");
  std::vector<std::string> seeds = RandomRecordFiles(folder);
  for (const char* name : {"branch.bkf", "even_game.kif", "kyo_ochi.vqf", "nimai_game.kif",
                           "setup_game.kif", "tsume.kif"}) {
    seeds.push_back(testutil::ReadBytes(testutil::DataFile(name)));
  }
  for (const std::string& s : seeds) ASSERT_FALSE(s.empty());

  SplitMix64 rng(2024);
  int accepted = 0;
  int round_trips = 0;
  const int kInputs = 1200;
  for (int i = 0; i < kInputs; ++i) {
    const std::string text = i < static_cast<int>(seeds.size()) ? seeds[static_cast<size_t>(i)] : Mutate(seeds, rng);
    for (const char* ext : kExtensions) {
      const std::string path = folder.Path(std::string("in.") + ext);
      testutil::WriteBytes(path, std::string(ext) == "ckf" ? Encode(text) : text);
      GameState state;
      testutil::RecordingSink sink;
      state.record->SetListSink(&sink);
      if (!Open(state, path)) continue;
      ++accepted;
      const std::string what = std::string(ext) + " input " + std::to_string(i) + ":\n" + text;
      ASSERT_EQ(RecordProblem(*state.record), "") << what;
      // Round trips for a share of the inputs, to keep the run short.
      if (i % 4 != 0 && i >= static_cast<int>(seeds.size())) continue;
      state.record->SetListSink(nullptr);
      ++round_trips;
      CheckRoundTrips(state, folder, what);
      if (::testing::Test::HasFailure()) return;
    }
  }
  // The damage leaves many files readable, so the checks above did run.
  EXPECT_GT(accepted, kInputs);
  EXPECT_GT(round_trips, 100);
}

}  // namespace
