/*
 * Checks that KifuRecord::ReadKvs turns .kvs files into a correct move tree or refuses them. Most
 * cases build a KvsFile in memory, turn it into bytes, pass these through a scratch file to the
 * reader, and inspect the selected line of the tree. The stored position is the one after the
 * played moves, so the reader has to work back to the start and then forward through all records.
 * Counts, stored position and records must therefore agree, and many cases break that agreement.
 * Single move records and the writing calls are tested at the end.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "records/kifu_record.h"
#include "records/kifu_vqk.h"
#include "tests/records/kvs_fixture.h"
#include "tests/records/kif_test_util.h"

namespace {

using testutil::KvsFile;
using testutil::KvsRecord;

// Returns the result of ReadKvs, which the tests expect to be 0 for success and -1 for a refused
// file. The open is checked with EXPECT because the ASSERT macros cannot be used in a function
// that returns a value.
int ReadKvsBytes(KifuRecord& record, const std::string& bytes) {
  testutil::ScratchDir folder("kvs_read");
  const std::string path = folder.Path("game.kvs");
  testutil::WriteBytes(path, bytes);
  KifuFileInput in;
  EXPECT_EQ(in.Open(path.c_str()), 0);
  return record.ReadKvs(in, false);
}

// Follows child_selected from the node after the root until a node has no children, so a game
// without moves gives an empty line. The pointers lead into the record's tree and are good only
// while it stands.
std::vector<KifuMoveNode*> SelectedLine(const KifuRecord& record) {
  std::vector<KifuMoveNode*> line;
  for (KifuPositionNode* at = record.root->next; at != nullptr && at->child_count > 0;) {
    KifuMoveNode* m = at->children[at->child_selected];
    line.push_back(m);
    at = m->next;
  }
  return line;
}

KifuPosition EvenStart() {
  KifuPosition p;
  p.SetInitial(TEAI_HIRATE);
  return p;
}

// 76歩 34歩 22角成 同銀 45角打.
std::vector<KifuMove> GameMoves() {
  const int g = KOMA_GOTE;
  return {
      KifuMove(7, 7, 7, 6, KOMA_FU, 0, 0, 0),
      KifuMove(3, 3, 3, 4, g | KOMA_FU, 0, 0, 0),
      KifuMove(8, 8, 2, 2, KOMA_KA, g | KOMA_KA, 1, 0),
      KifuMove(3, 1, 2, 2, g | KOMA_GI, KOMA_KA | KOMA_PROMOTED, 0, 0),
      KifuMove(KIFU_SENTE_HAND, KOMA_KA, 4, 5, KOMA_KA, 0, 0, 0),
  };
}

// The game above stored after `played` moves, with all its moves.
KvsFile GameFile(int played) {
  // The stored position advances only through the first `played` moves, while the records keep all
  // five. With played 3 it is the position after 22角成; the seconds are 10, 20, 30, 40 and 50 in
  // any case.
  KvsFile file;
  file.sente_player = 1;
  file.gote_player = 0;
  file.stored = EvenStart();
  const std::vector<KifuMove> moves = GameMoves();
  for (size_t i = 0; i < moves.size(); ++i) {
    if (static_cast<int>(i) < played) {
      EXPECT_EQ(file.stored.MakeMove(moves[i]), 1) << i;
    }
    file.records.push_back({moves[i], 0, 10 * static_cast<int>(i + 1)});
  }
  file.played = played;
  return file;
}

TEST(KvsRead, ThreeOfFiveMovesPlayed) {
  const KvsFile file = GameFile(3);
  KifuRecord record;
  ASSERT_EQ(ReadKvsBytes(record, file.Bytes()), 0);
  EXPECT_TRUE(record.names[0].Equals("翠嶺将棋"));
  EXPECT_TRUE(record.names[1].Equals("人間"));
  // The file holds the position after three moves, so an equal start here means that all three
  // were taken back correctly.
  EXPECT_TRUE(record.root->next->position.Equals(EvenStart()));
  const std::vector<KifuMoveNode*> line = SelectedLine(record);
  ASSERT_EQ(line.size(), 5u);
  const std::vector<KifuMove> moves = GameMoves();
  for (size_t i = 0; i < line.size(); ++i) {
    EXPECT_EQ(line[i]->move, moves[i]) << i;
    EXPECT_EQ(line[i]->seconds, 10 * static_cast<int>(i + 1));
    EXPECT_EQ(line[i]->next->ply, static_cast<int>(i + 1));
  }
  EXPECT_TRUE(line[2]->next->position.Equals(file.stored));
  EXPECT_TRUE(testutil::CheckTree(record) == "");
  // The root position is in the table under its key.
  EXPECT_EQ(record.table->FindNode(record.root->next), record.root->next);
}

TEST(KvsRead, PlayedCountsFromNoneToAll) {
  // At 0 nothing is taken back and the five moves are played forward from the stored position; at
  // 5 each of them has to be taken back first.
  for (int played = 0; played <= 5; ++played) {
    const KvsFile file = GameFile(played);
    KifuRecord record;
    ASSERT_EQ(ReadKvsBytes(record, file.Bytes()), 0) << played;
    EXPECT_TRUE(record.root->next->position.Equals(EvenStart())) << played;
    EXPECT_EQ(SelectedLine(record).size(), 5u);
  }
  // Played and total 0: the stored position is the start, without moves.
  KvsFile file = GameFile(3);
  file.records.clear();
  file.played = 0;
  file.stored.teaiwari = TEAI_SONOTA;
  KifuRecord record;
  ASSERT_EQ(ReadKvsBytes(record, file.Bytes()), 0);
  EXPECT_TRUE(record.root->next->position.Equals(file.stored));
  EXPECT_EQ(record.root->next->position.teaiwari, TEAI_SONOTA);
  EXPECT_EQ(record.root->next->child_count, 0);
  EXPECT_TRUE(record.names[0].Equals("翠嶺将棋"));
}

TEST(KvsRead, EndCodesGiveMoveTypes) {
  // Indexed by end code; entry 0 is a filler because the loop starts at 1.
  const int types[10] = {-1,
                         SASHITE_TORYO,
                         SASHITE_CHUDAN,
                         SASHITE_MATTA,
                         SASHITE_KACHI,
                         SASHITE_KIREMAKE,
                         SASHITE_HANSOKUMAKE,
                         SASHITE_MAKE,
                         SASHITE_SENNICHITE,
                         SASHITE_SENNICHITE_SENTEOUTE};
  for (int code = 1; code <= 9; ++code) {
    for (int side = 0; side < 2; ++side) {
      KvsFile file = GameFile(2);
      file.records.resize(2);
      // The squares of a special record are ignored.
      file.records.push_back({KifuMove(5, 5, 5, 5, (side << 4) | KOMA_OU, 3, 1, 0), code, 7});
      KifuRecord record;
      ASSERT_EQ(ReadKvsBytes(record, file.Bytes()), 0) << code;
      const std::vector<KifuMoveNode*> line = SelectedLine(record);
      ASSERT_EQ(line.size(), 3u);
      int expected = types[code];
      // Code 9 alone depends on the side: with side 1 the piece is KOMA_OU with bit 4 set, and the
      // type changes.
      if (code == 9 && side == 1) expected = SASHITE_SENNICHITE_GOTEOUTE;
      EXPECT_EQ(line[2]->move.type, expected) << code;
      // Only the piece with its side survives: the squares 5,5, the capture 3 and the promote flag
      // 1 must come back as 0.
      EXPECT_EQ(line[2]->move, KifuMove(0, 0, 0, 0, (side << 4) | KOMA_OU, 0, 0, expected));
      EXPECT_EQ(line[2]->seconds, 7);
    }
  }
  // A special record as the last one played (and the last of all).
  KvsFile file = GameFile(2);
  file.records.resize(2);
  file.records.push_back({KifuMove(0, 0, 0, 0, KOMA_OU, 0, 0, 0), 1, 0});
  // A special move leaves the board alone, so the stored position is still the one after two moves
  // although three records count as played.
  file.played = 3;
  KifuRecord record;
  ASSERT_EQ(ReadKvsBytes(record, file.Bytes()), 0);
  EXPECT_TRUE(record.root->next->position.Equals(EvenStart()));
  EXPECT_EQ(SelectedLine(record).back()->move.type, SASHITE_TORYO);
}

TEST(KvsRead, DefectsRefuseTheFileAndKeepTheRecord) {
  KifuRecord record;
  const KvsFile good = GameFile(3);
  ASSERT_EQ(ReadKvsBytes(record, good.Bytes()), 0);
  // The same record is used for each refusal. The good file filled it, so five moves and the old
  // name after a failed read show that nothing was replaced halfway.
  auto expect_refused = [&record](const std::string& bytes, const std::string& what) {
    EXPECT_EQ(ReadKvsBytes(record, bytes), -1) << what;
    EXPECT_EQ(SelectedLine(record).size(), 5u) << what;
    EXPECT_TRUE(record.names[0].Equals("翠嶺将棋")) << what;
  };

  // Cut anywhere, inside the header or inside the move records.
  const std::string bytes = good.Bytes();
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    expect_refused(bytes.substr(0, cut), "cut " + std::to_string(cut));
  }

  struct Change {
    const char* what;
    void (*apply)(KvsFile&);
  };
  // For example, one pawn in hand makes 19 with the 18 on the board. The move 43 to 44 cannot be
  // taken back, because the stored position has gote's pawn on 34 and nothing on 44. teban 0 does
  // not fit, as gote is to move after three moves.
  const Change changes[] = {
      {"negative played", [](KvsFile& f) { f.played = -1; }},
      {"total below played", [](KvsFile& f) { f.total = 2; }},
      {"count beyond the records", [](KvsFile& f) { f.total = 0x7FFFFFFF; }},
      {"board byte 13", [](KvsFile& f) { f.stored.SetSquare(5, 5, 13); }},
      {"board byte 0x40", [](KvsFile& f) { f.stored.SetSquare(5, 5, 0x40); }},
      {"board byte 16", [](KvsFile& f) { f.stored.SetSquare(5, 5, 16); }},
      {"king in a hand", [](KvsFile& f) { f.stored.counts[0][KOMA_OU] = 1; }},
      {"too many pawns", [](KvsFile& f) { f.stored.counts[0][KOMA_FU] = 1; }},
      {"count beyond any set", [](KvsFile& f) { f.stored.counts[2][KOMA_FU] = 100; }},
      {"side to move does not fit", [](KvsFile& f) { f.stored.teban = 0; }},
      {"taken-back move that was never made",
       [](KvsFile& f) { f.records[1].move = KifuMove(4, 3, 4, 4, KOMA_GOTE | KOMA_FU, 0, 0, 0); }},
      {"illegal replayed move", [](KvsFile& f) {
         // A pawn two squares on: it can be taken back but not replayed.
         f.stored.SetSquare(7, 6, 0);
         f.stored.SetSquare(7, 5, KOMA_FU);
         f.records[0].move = KifuMove(7, 7, 7, 5, KOMA_FU, 0, 0, 0);
       }},
      {"illegal later move", [](KvsFile& f) { f.records[3].move.to_file = 1; }},
      {"later move by the wrong side", [](KvsFile& f) {
         f.records[3].move = KifuMove(2, 7, 2, 6, KOMA_FU, 0, 0, 0);
       }},
      {"special move not last", [](KvsFile& f) { f.records[3].end_code = 1; }},
      {"special move played before the end", [](KvsFile& f) {
         f.records[2].end_code = 1;
         // Rebuilt after two moves because a special record changes no square; the position then
         // fits, and the trouble is the records that follow the special one.
         f.stored = EvenStart();
         f.stored.MakeMove(f.records[0].move);
         f.stored.MakeMove(f.records[1].move);
       }},
      // The bishop may promote on 22: only the flag's value is wrong.
      {"promote flag 2", [](KvsFile& f) { f.records[2].move.promote = 2; }},
      {"drop from the wrong hand", [](KvsFile& f) { f.records[4].move.from_file = KIFU_GOTE_HAND; }},
      {"drop of a king", [](KvsFile& f) {
         f.records[4].move.from_rank = KOMA_OU;
         f.records[4].move.piece = KOMA_OU;
       }},
  };
  for (const Change& c : changes) {
    KvsFile file = GameFile(3);
    c.apply(file);
    expect_refused(file.Bytes(), c.what);
  }
}

// Squares and codes from outside the board in the records that are taken
// back and in those that are replayed: refused without touching memory
// outside the board (the sanitizers watch), or read into a consistent tree.
TEST(KvsRead, GarbledMoveRecords) {
  const int values[] = {0, 9, 10, 11, 12, 13, 14, 31, 32, 0x7F, 0x80, 0xEE, 0xFF};
  for (int index = 0; index < 5; ++index) {
    for (int field = 0; field < 7; ++field) {
      for (int v : values) {
        std::string bytes = GameFile(3).Bytes();
        // The move records start at byte 238 and take 16 bytes each, so index 4 and field 6 give
        // byte 238 + 64 + 6 = 308.
        bytes[238 + 16 * static_cast<size_t>(index) + static_cast<size_t>(field)] = static_cast<char>(v);
        KifuRecord record;
        EXPECT_TRUE(ReadKvsBytes(record, bytes) != 0 || testutil::CheckTree(record) == "");
      }
    }
  }
  // The fixed seed repeats the same files on each run. Each has 0 to 5 played moves and 1 to 4
  // bytes overwritten, with the header left as it was.
  std::mt19937 rng(20240611);
  for (int round = 0; round < 300; ++round) {
    std::string bytes = GameFile(static_cast<int>(rng() % 6)).Bytes();
    const int flips = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < flips; ++i) {
      bytes[238 + rng() % (bytes.size() - 238)] = static_cast<char>(rng() & 0xFF);
    }
    KifuRecord record;
    EXPECT_TRUE(ReadKvsBytes(record, bytes) != 0 || testutil::CheckTree(record) == "");
  }
}

TEST(KvsMoveRecord, FieldsAndSeconds) {
  testutil::ScratchDir folder("kvs");
  KvsFile file;
  file.records.push_back({KifuMove(12, 3, 4, 5, KOMA_GOTE | KOMA_KE, 0, 0, 0), 0, 65535});
  file.records.push_back({KifuMove(1, 2, 3, 4, 5, 6, 7, 0), 42, 1});
  const std::string path = folder.Path("moves.kvs");
  // Without the header the file is two whole records and five more bytes, too few for a third.
  testutil::WriteBytes(path, file.Bytes().substr(238) + std::string(5, '\0'));
  KifuFileInput in;
  ASSERT_EQ(in.Open(path.c_str()), 0);
  KifuMove m;
  // ReadKvsMove returns the seconds and fills m without judging the move. 65535 must come back as
  // a positive number, not as -1, which means failure.
  EXPECT_EQ(ReadKvsMove(in, m), 65535);
  EXPECT_EQ(m, KifuMove(12, 3, 4, 5, KOMA_GOTE | KOMA_KE, 0, 0, 0));
  EXPECT_EQ(ReadKvsMove(in, m), 1);
  EXPECT_EQ(m, KifuMove(1, 2, 3, 4, 5, 6, 7, SASHITE_NORMAL));  // unknown end code
  EXPECT_EQ(ReadKvsMove(in, m), -1);  // five bytes left
}

TEST(KvsWrite, NoWriter) {
  testutil::ScratchDir folder("kvs");
  KifuRecord record;
  KifuFileOutput out;
  const std::string path = folder.Path("x.kvs");
  ASSERT_EQ(out.Open(path.c_str()), 0);
  EXPECT_EQ(record.WriteKvs(out), -1);
  EXPECT_EQ(record.WriteKvsPosition(out, record.root->next->position), -1);
  EXPECT_EQ(out.Close(), 0);
  // Read only after Close, so that buffered output would show up here too.
  EXPECT_EQ(testutil::ReadBytes(path), "");
}

}  // namespace
