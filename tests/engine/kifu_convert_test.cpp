// Piece, position and move conversions between the application and the
// engine, checked against the record library's rules over random games, and
// the per-move time budget by its table.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/engine_interface.h"
#include "engine/kifu_convert.h"
#include "engine/make_move.h"
#include "engine/engine_state.h"
#include "engine/search_records.h"
#include "records/kifu_position.h"
#include "records/sfen.h"
#include "tests/records/random_play.h"

namespace {

TEST(KifuConvert, PieceCodesMapBothWays) {
  struct Case {
    uint8_t kifu;
    EnginePieceCode engine;
  };
  const Case cases[] = {
      {0x01, 0x27}, {0x02, 0x26}, {0x03, 0x25}, {0x04, 0x24}, {0x05, 0x23}, {0x06, 0x22},
      {0x07, 0x21}, {0x08, 0x28}, {0x09, 0x37}, {0x0A, 0x36}, {0x0B, 0x35}, {0x0C, 0x34},
      {0x0E, 0x32}, {0x0F, 0x31}, {0x11, 0x47}, {0x18, 0x48}, {0x19, 0x57}, {0x1F, 0x51},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KifuToEnginePiece(c.kifu), c.engine) << int(c.kifu);
    EXPECT_EQ(EngineToKifuPiece(c.engine), c.kifu) << int(c.engine);
  }
  EXPECT_EQ(KifuToEnginePiece(0), 0);
  EXPECT_EQ(KifuToEnginePiece(0x0D), 0);
  EXPECT_EQ(KifuToEnginePiece(0x10), 0);
  // Every application code that names a piece comes back; every engine byte
  // that maps to a piece maps back to itself (one without owner bits, a piece
  // in hand, as the first player's).
  for (int kifu = 0; kifu < 32; ++kifu) {
    const EnginePieceCode e = KifuToEnginePiece(static_cast<uint8_t>(kifu));
    if (e != 0) {
      EXPECT_EQ(EngineToKifuPiece(e), kifu);
    }
  }
  for (int engine = 0; engine < 256; ++engine) {
    const uint8_t k = EngineToKifuPiece(static_cast<EnginePieceCode>(engine));
    if (k != 0) {
      const int owned = (engine & EKOMA_OWNERS) == 0 ? engine | EKOMA_SENTE : engine;
      EXPECT_EQ(KifuToEnginePiece(k), owned) << engine;
    }
  }
  EXPECT_EQ(EngineToKifuPiece(EKOMA_WALL), 0);
  EXPECT_EQ(EngineToKifuPiece(0x77), 0);  // both owner bits
  EXPECT_EQ(EngineToKifuPiece(0x87), 0);
  EXPECT_EQ(EngineToKifuPiece(0x13 | EKOMA_SENTE), 0);  // a promoted gold
}

HistoryMove HistoryOf(const KifuMove& m) {
  HistoryMove h;
  h.from_file = static_cast<uint8_t>(m.IsDrop() ? 0 : m.from_file);
  h.from_rank = static_cast<uint8_t>(m.from_rank);
  h.to_file = static_cast<uint8_t>(m.to_file);
  h.to_rank = static_cast<uint8_t>(m.to_rank);
  h.piece = m.piece.GetValue();
  h.captured = m.captured.GetValue();
  h.promote = static_cast<uint8_t>(m.promote);
  h.valid = 1;
  return h;
}

bool Import(const KifuPosition& kp, EnginePosition* p) {
  EngineBoardImage image;
  kp.ExportEngineBoard(image);
  return ImportPosition(p, &image, kp.teban) == 0;
}

// Over random games from the even start and from handicaps: every position
// imports; every game move imported on the position after it and taken back
// gives the position before it, byte for byte; its packed code decodes to the
// record's move, and so does the result move written from it.
TEST(KifuConvert, GameMovesRoundTripThroughTheEngine) {
  auto state = NewEngineState();
  const int starts[] = {TEAI_HIRATE, TEAI_KAKU, TEAI_HIKYO, TEAI_ROKUMAI};
  int moves_checked = 0, drops = 0, captures = 0, promotions = 0;
  for (int game = 0; game < 24; ++game) {
    KifuPosition kp;
    kp.SetInitial(starts[game % 4]);
    testutil::SplitMix64 rng(0x1234 + static_cast<uint64_t>(game));
    for (int ply = 0; ply < 120; ++ply) {
      const std::vector<KifuMove> legal = testutil::LegalMoves(kp);
      if (legal.empty()) break;
      // Prefer captures and drops now and then so that hands fill up.
      KifuMove m = legal[static_cast<size_t>(rng.Below(static_cast<int>(legal.size())))];
      for (const KifuMove& c : legal) {
        if ((!c.captured.IsEmpty() || c.IsDrop()) && rng.Below(3) == 0) {
          m = c;
          break;
        }
      }
      EnginePosition before, after, replayed;
      ASSERT_TRUE(Import(kp, &before));
      KifuPosition next = kp;
      ASSERT_EQ(next.MakeMove(m), 1);
      ASSERT_TRUE(Import(next, &after));

      const HistoryMove h = HistoryOf(m);
      EngineMove em;
      ASSERT_EQ(ImportMove(&after, &h, &em), 0);
      replayed = after;
      UndoMove(*state, &replayed, &em, 0);
      // Ids of pieces in hand may stand in another order after the undo;
      // the board, hands and side to move must agree with the fresh import.
      EngineSetup a, b;
      ReadEngineSetup(&replayed, &a);
      ReadEngineSetup(&before, &b);
      ASSERT_EQ(std::memcmp(&a, &b, sizeof(a)), 0) << "game " << game << " ply " << ply;

      int32_t out[5] = {-1, -1, -1, -1, -1};
      ASSERT_EQ(computer_yosoku_convert(PackMove(&em), out), 0);
      EXPECT_EQ(out[0], m.from_file);
      EXPECT_EQ(out[1], m.from_rank);
      EXPECT_EQ(out[2], m.to_file);
      EXPECT_EQ(out[3], m.to_rank);
      EXPECT_EQ(out[4], m.promote);

      ResultMove r;
      r.piece = 0xAB;
      ExportResultMove(&em, kp.teban, &r);
      EXPECT_EQ(r.from_file, m.from_file);
      EXPECT_EQ(r.from_rank, m.from_rank);
      EXPECT_EQ(r.to_file, m.to_file);
      EXPECT_EQ(r.to_rank, m.to_rank);
      EXPECT_EQ(r.promote, m.promote);
      EXPECT_EQ(r.piece, 0xAB);

      ++moves_checked;
      drops += m.IsDrop();
      captures += !m.captured.IsEmpty();
      promotions += m.promote != 0;
      kp = next;
    }
  }
  EXPECT_GT(moves_checked, 1000);
  EXPECT_GT(drops, 20);
  EXPECT_GT(captures, 100);
  EXPECT_GT(promotions, 20);
}

TEST(KifuConvert, ImportPositionRefusesWhatNoSetHolds) {
  KifuPosition kp;
  kp.SetInitial(TEAI_HIRATE);
  EngineBoardImage good;
  kp.ExportEngineBoard(good);
  EnginePosition p;
  ASSERT_EQ(ImportPosition(&p, &good, 0), 0);
  EXPECT_EQ(ImportPosition(&p, &good, 2), -1);

  EngineBoardImage image = good;
  image.bytes[EngineBoardImage::Square(5, 5)] = 0x08;  // a second first-player king
  EXPECT_EQ(ImportPosition(&p, &image, 0), -1);
  image = good;
  image.bytes[EngineBoardImage::Square(5, 5)] = 0x01;  // a nineteenth pawn
  EXPECT_EQ(ImportPosition(&p, &image, 0), -1);
  image = good;
  image.bytes[EngineBoardImage::Count(0, 1)] = 1;  // the same in hand
  EXPECT_EQ(ImportPosition(&p, &image, 0), -1);
  image = good;
  image.bytes[EngineBoardImage::Count(1, 7)] = 200;
  EXPECT_EQ(ImportPosition(&p, &image, 0), -1);
  image = good;
  image.bytes[EngineBoardImage::Square(5, 5)] = 0x0D;  // names no piece
  EXPECT_EQ(ImportPosition(&p, &image, 0), -1);
  image = good;
  image.bytes[EngineBoardImage::Square(5, 5)] = 0xFF;
  EXPECT_EQ(ImportPosition(&p, &image, 0), -1);
}

TEST(KifuConvert, ImportMoveRefusesEntriesThatDoNotFit) {
  KifuPosition kp;
  kp.SetInitial(TEAI_HIRATE);
  EnginePosition p;
  ASSERT_TRUE(Import(kp, &p));
  EngineMove m;
  const HistoryMove off_board{7, 7, 7, 10, 1, 0, 0, 1};
  EXPECT_EQ(ImportMove(&p, &off_board, &m), -1);
  const HistoryMove empty_target{7, 7, 7, 6, 1, 0, 0, 1};
  EXPECT_EQ(ImportMove(&p, &empty_target, &m), -1);
  const HistoryMove bad_drop{0, 8, 5, 5, 8, 0, 0, 1};
  EXPECT_EQ(ImportMove(&p, &bad_drop, &m), -1);
  const HistoryMove nothing_in_hand{7, 7, 7, 7, 1, 0x11, 0, 1};
  EXPECT_EQ(ImportMove(&p, &nothing_in_hand, &m), -1);
}

bool SameRecord(const KifuPosition& a, const KifuPosition& b) {
  return std::memcmp(a.board, b.board, sizeof(a.board)) == 0 &&
         std::memcmp(a.counts, b.counts, sizeof(a.counts)) == 0 && a.teban == b.teban && a.teaiwari == b.teaiwari;
}

// Record positions of random games, and mate problems without the
// attacker's king or with part of the set in the box: into an engine
// setup, through a built engine position and back, byte for byte.
TEST(KifuConvert, RecordPositionsThroughTheEngineAndBack) {
  std::vector<KifuPosition> positions;
  const char* problems[] = {
      "3k5/9/1L7/2+B6/9/9/9/9/9 b 2GP 1",
      "k1n6/1P7/1G7/3B5/9/9/9/9/9 b P2rb3g4s3n4l16p 1",
      "4k4/9/9/9/9/9/9/9/4K4 w 2r2b4g4s4n4l18p 1",
      "+R+B+S+N+L+P3/9/9/9/4k4/9/9/9/4K4 b - 1",
  };
  for (const char* text : problems) {
    KifuPosition kp;
    ASSERT_TRUE(ParseSfenPosition(text, SfenCheck::kProblem, &kp, nullptr, nullptr)) << text;
    positions.push_back(kp);
  }
  const int starts[] = {TEAI_HIRATE, TEAI_KYO, TEAI_NIMAI};
  for (int game = 0; game < 9; ++game) {
    KifuPosition kp;
    kp.SetInitial(starts[game % 3]);
    testutil::PlayRandomMoves(kp, 0x5EED + static_cast<uint64_t>(game), 40 + 15 * game);
    positions.push_back(kp);
  }
  for (const KifuPosition& kp : positions) {
    EngineSetup setup, read;
    KifuToEngineSetup(kp, &setup);
    EnginePosition p;
    ASSERT_EQ(BuildEnginePosition(&p, &setup), 0) << FormatSfenPosition(kp, 1);
    ReadEngineSetup(&p, &read);
    EXPECT_EQ(std::memcmp(&setup, &read, sizeof(setup)), 0) << FormatSfenPosition(kp, 1);
    EXPECT_TRUE(SameRecord(EngineToKifuPosition(read), kp)) << FormatSfenPosition(kp, 1);
  }
}

// Every legal record move of random games is found among the engine's
// generated moves (a non-promotion of a rook, bishop or pawn as its
// promoting twin), comes back as the same record move, and made on both
// sides leaves the same position.
TEST(KifuConvert, RecordMovesAndEngineMovesAgree) {
  auto state = NewEngineState();
  const int starts[] = {TEAI_HIRATE, TEAI_KAKU, TEAI_HISHA};
  int moves = 0, twins = 0, drops = 0;
  for (int game = 0; game < 12; ++game) {
    KifuPosition kp;
    kp.SetInitial(starts[game % 3]);
    testutil::SplitMix64 rng(0xC0DE + static_cast<uint64_t>(game));
    for (int ply = 0; ply < 100; ++ply) {
      const std::vector<KifuMove> legal = testutil::LegalMoves(kp);
      if (legal.empty()) break;
      EngineSetup setup;
      KifuToEngineSetup(kp, &setup);
      EnginePosition p;
      ASSERT_EQ(BuildEnginePosition(&p, &setup), 0);
      for (const KifuMove& k : legal) {
        EngineMove em;
        ASSERT_TRUE(KifuToEngineMove(&p, k, &em)) << FormatSfenPosition(kp, 1) << " " << FormatCoordinateMove(k);
        KifuMove back;
        ASSERT_TRUE(EngineToKifuMove(kp, em, &back));
        EXPECT_EQ(back, k) << FormatSfenPosition(kp, 1) << " " << FormatCoordinateMove(k);
        EnginePosition after = p;
        DoMove(*state, &after, &em, 0);
        KifuPosition next = kp;
        ASSERT_EQ(next.MakeMove(k), 1);
        EngineSetup made;
        ReadEngineSetup(&after, &made);
        EXPECT_TRUE(SameRecord(EngineToKifuPosition(made), next))
            << FormatSfenPosition(kp, 1) << " " << FormatCoordinateMove(k);
        ++moves;
        drops += k.IsDrop() ? 1 : 0;
        const int kind = k.piece.GetKind();
        const bool may_promote = !k.IsDrop() && kp.IsLegalMove(k, false) == 3;
        if (may_promote && k.promote == 0 && (kind == KOMA_FU || kind == KOMA_KA || kind == KOMA_HI)) ++twins;
      }
      kp.MakeMove(legal[static_cast<size_t>(rng.Below(static_cast<int>(legal.size())))]);
    }
  }
  EXPECT_GT(moves, 10000);
  EXPECT_GT(twins, 50);
  EXPECT_GT(drops, 500);
}

// Moves the position does not offer find no engine move; an engine move
// from an empty square or an empty hand finds no record move.
TEST(KifuConvert, MovesThePositionDoesNotOfferAreRefused) {
  KifuPosition kp;
  kp.SetInitial(TEAI_HIRATE);
  EngineSetup setup;
  KifuToEngineSetup(kp, &setup);
  EnginePosition p;
  ASSERT_EQ(BuildEnginePosition(&p, &setup), 0);
  const KifuMove refused[] = {
      KifuMove(5, 5, 5, 4, 0, 0, 0, SASHITE_NORMAL),                            // empty source
      KifuMove(8, 8, 2, 2, KOMA_KA, KOMA_KA | KOMA_GOTE, 0, SASHITE_NORMAL),    // blocked
      KifuMove(KIFU_SENTE_HAND, KOMA_HI, 5, 5, KOMA_HI, 0, 0, SASHITE_NORMAL),  // nothing in hand
      KifuMove(7, 7, 7, 6, KOMA_FU, 0, 1, SASHITE_NORMAL),                      // no promotion there
  };
  for (const KifuMove& k : refused) {
    EngineMove em;
    EXPECT_FALSE(KifuToEngineMove(&p, k, &em)) << FormatCoordinateMove(k);
  }
  EngineMove from_empty{};
  from_empty.from_x = 5;
  from_empty.from_y = 5;
  from_empty.to_x = 5;
  from_empty.to_y = 4;
  EngineMove rook_drop{};
  rook_drop.from_x = MOVE_DROP;
  rook_drop.my_koma = EKOMA_HI;
  rook_drop.to_x = 5;
  rook_drop.to_y = 5;
  KifuMove k;
  EXPECT_FALSE(EngineToKifuMove(kp, from_empty, &k));
  EXPECT_FALSE(EngineToKifuMove(kp, rook_drop, &k));
}

TEST(EngineInterface, PredictedReplyDecoding) {
  int32_t out[5] = {7, 7, 7, 7, 7};
  EXPECT_EQ(computer_yosoku_convert(PACKED_MOVE_NONE, out), -1);
  EXPECT_EQ(computer_yosoku_convert(-5, out), -1);
  EXPECT_EQ(out[0], 7);
  struct Case {
    PackedMove packed;
    int32_t want[5];
  };
  const Case cases[] = {
      // A second-player pawn drop on 5e: from file 12, from rank 1.
      {(0x47 << 16) | (5 << 12) | (5 << 8), {12, 1, 5, 5, 0}},
      // A first-player rook drop on 2b.
      {(0x21 << 16) | (2 << 12) | (2 << 8), {11, 7, 2, 2, 0}},
      // Bishop 8h takes on 2b and promotes.
      {(1 << 30) | (0x42 << 23) | (0x22 << 16) | (2 << 12) | (2 << 8) | (8 << 4) | 8, {8, 8, 2, 2, 1}},
      // 7g7f.
      {(0x27 << 16) | (6 << 12) | (7 << 8) | (7 << 4) | 7, {7, 7, 7, 6, 0}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(computer_yosoku_convert(c.packed, out), 0);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(out[i], c.want[i]) << c.packed << " field " << i;
  }
}

TEST(EngineInterface, MaxTimePerMoveByTable) {
  struct Case {
    int32_t mochi, byou, tesuu, stage, want;
  };
  const Case cases[] = {
      {0, 3000, 40, 3, 3000},        // no main time: the byo-yomi
      {0, 0, 40, 3, 0},
      {1000, 3000, 20, 0, 3000},     // the step is below the byo-yomi
      {150, 0, 120, 5, 110},         // the step would use it all: M - 40
      {90, 0, 30, 0, 90},            // under a second: all of it
      {150, 500, 30, 0, 650},        // with byo-yomi: M + Y
      {480001, 0, 101, 9, 48060},
      {480001, 0, 50, 0, 7260},
      {480001, 0, 50, 1, 9860},
      {480001, 0, 51, 0, 16060},
      {480000, 0, 20, 0, 3660},      // a threshold is not its own band
      {150000, 0, 150, 9, 6060},     // no 120000 band after move 100
      {150000, 0, 100, 9, 4060},
      {150000, 0, 30, 0, 1860},
      {200000, 0, 30, 2, 3760},
      {70000, 0, 60, 2, 2760},
      {40000, 0, 10, 0, 660},
      {25000, 0, 110, 0, 2560},
      {15000, 0, 60, 0, 860},
      {15000, 40000, 60, 0, 40000},  // never below the byo-yomi
      {6000, 0, 60, 0, 360},
      {5000, 0, 60, 0, 160},
      {4500, 0, 130, 0, 560},
      {3000, 0, 130, 0, 260},
      {2000, 0, 130, 0, 160},
      {9000, 0, 10, 4, 160},
  };
  for (const Case& c : cases) {
    ThinkParameters p;
    p.mochi = c.mochi;
    p.byou = c.byou;
    p.tesuu = c.tesuu;
    p.stage = c.stage;
    EXPECT_EQ(GetMaxTimePly(p), c.want) << c.mochi << " " << c.byou << " " << c.tesuu << " " << c.stage;
  }
}

}  // namespace
