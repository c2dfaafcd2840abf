// The opening book on the engine side: position keys against the record
// library's hash, the loader fed cut and garbled files, and the move choice
// by level weights, strategy masks and legality.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "engine/joseki.h"
#include "engine/make_move.h"
#include "engine/position_key.h"
#include "engine/strategy.h"
#include "records/kifu_position.h"
#include "tests/engine/engine_test_support.h"
#include "tests/engine/kifu_bridge.h"
#include "tests/records/random_play.h"

namespace {

using kvs::book::BookEntry;
using kvs::book::BookMove;
using namespace enginetest;

std::string TempPath(const std::string& name) { return testing::TempDir() + "/joseki_" + name; }

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  if (!bytes.empty()) {
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  }
  std::fclose(f);
}

std::vector<uint8_t> BookBytes(const std::vector<BookEntry>& entries, uint32_t nh) {
  kvs::book::BookImage image;
  std::string why;
  EXPECT_TRUE(kvs::book::BuildBookImage(entries, nh, &image, &why)) << why;
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(kvs::book::SerializeBook(image, &bytes, &why)) << why;
  return bytes;
}

uint16_t Code(int ff, int fr, int tf, int tr, int promote = 0, int level = 0) {
  uint16_t code = 0;
  EXPECT_TRUE(kvs::book::EncodeBookMove(BookMove{ff, fr, tf, tr, promote, level}, &code));
  return code;
}

EnginePosition PositionOf(const KifuPosition& kp) {
  EnginePosition p;
  EXPECT_TRUE(ImportKifuPosition(kp, &p));
  return p;
}

EnginePosition StartPosition() {
  KifuPosition kp;
  kp.SetInitial(TEAI_HIRATE);
  return PositionOf(kp);
}

BookEntry EntryOf(const EnginePosition& p, std::vector<uint16_t> codes, std::vector<uint32_t> attributes) {
  BookEntry e;
  JosekiKey(&p, &e.key0, &e.key1);
  e.codes = std::move(codes);
  e.attributes = std::move(attributes);
  return e;
}

struct BookFixture {
  JosekiBook* book = nullptr;
  ~BookFixture() { JosekiFree(book); }
  int Load(const std::vector<uint8_t>& bytes, const std::string& name) {
    const std::string path = TempPath(name);
    WriteBytes(path, bytes);
    JosekiFree(book);
    book = nullptr;
    const int result = JosekiInit(path.c_str(), &book);
    std::remove(path.c_str());
    return result;
  }
};

// The engine's key of every position met in random games, from the even
// start and the handicaps, equals the record library's position hash; the
// engine position is made move by move, so its piece ids differ from a fresh
// import's, and pieces in hand have no owner in their codes.
TEST(JosekiKey, AgreesWithTheRecordHashAlongRandomGames) {
  auto state = NewEngineState();
  const int starts[] = {TEAI_HIRATE, TEAI_KYO, TEAI_HISHA, TEAI_NIMAI, TEAI_ROKUMAI};
  int checked = 0;
  for (int game = 0; game < 20; ++game) {
    KifuPosition kp;
    kp.SetInitial(starts[game % 5]);
    EnginePosition p = PositionOf(kp);
    testutil::SplitMix64 rng(77 + static_cast<uint64_t>(game));
    for (int ply = 0; ply < 100; ++ply) {
      uint32_t want[2], k0, k1, f0, f1;
      kp.ComputeHash(want);
      JosekiKey(&p, &k0, &k1);
      ASSERT_EQ(k0, want[0]) << "game " << game << " ply " << ply;
      ASSERT_EQ(k1, want[1]) << "game " << game << " ply " << ply;
      const EnginePosition fresh = PositionOf(kp);
      JosekiKey(&fresh, &f0, &f1);
      ASSERT_EQ(f0, k0);
      ASSERT_EQ(f1, k1);
      ++checked;
      std::vector<KifuMove> legal = testutil::LegalMoves(kp);
      if (legal.empty()) break;
      KifuMove m = legal[static_cast<size_t>(rng.Below(static_cast<int>(legal.size())))];
      for (const KifuMove& c : legal) {
        if (!c.captured.IsEmpty() && rng.Below(2) == 0) m = c;
      }
      EngineMove em = m.IsDrop() ? MakeDrop(p, EngineCodeOf(static_cast<uint8_t>(m.from_rank)) & 0x0F, m.to_file, m.to_rank)
                                 : MakeBoardMove(p, m.from_file, m.from_rank, m.to_file, m.to_rank, m.promote);
      DoMove(*state, &p, &em, 0);
      ASSERT_EQ(kp.MakeMove(m), 1);
    }
  }
  EXPECT_GT(checked, 1500);
}

// Random positions of one set (promoted pieces, full hands, either side to
// move): the key equals the record hash, and the position with colours
// exchanged, the board turned and the other side to move has the same key.
TEST(JosekiKey, RandomPositionsAndTheirMirrorImages) {
  std::mt19937 rng(2024);
  for (int i = 0; i < 400; ++i) {
    const EngineSetup setup = RandomSetup(rng, false);
    EnginePosition p;
    ASSERT_EQ(BuildEnginePosition(&p, &setup), 0);
    uint32_t want[2], k0, k1, m0, m1;
    KifuPositionOf(setup).ComputeHash(want);
    JosekiKey(&p, &k0, &k1);
    EXPECT_EQ(k0, want[0]);
    EXPECT_EQ(k1, want[1]);

    EngineSetup mirror = EmptySetup(1 - setup.teban);
    for (int f = 1; f <= 9; ++f) {
      for (int r = 1; r <= 9; ++r) {
        const uint8_t c = setup.board[f][r];
        mirror.board[10 - f][10 - r] = c == 0 ? 0 : static_cast<uint8_t>(c ^ 0x60);
      }
    }
    for (int kind = 1; kind <= 7; ++kind) {
      mirror.hands[0][kind] = setup.hands[1][kind];
      mirror.hands[1][kind] = setup.hands[0][kind];
    }
    EnginePosition q;
    ASSERT_EQ(BuildEnginePosition(&q, &mirror), 0);
    JosekiKey(&q, &m0, &m1);
    EXPECT_EQ(m0, k0);
    EXPECT_EQ(m1, k1);
  }
}

// Positions of random games and their moves, written as a book.
struct GameBook {
  std::vector<EnginePosition> positions;
  std::vector<BookEntry> entries;
};

GameBook MakeGameBook(int games) {
  GameBook out;
  std::map<std::pair<uint32_t, uint32_t>, size_t> seen;
  for (int game = 0; game < games; ++game) {
    KifuPosition kp;
    kp.SetInitial(TEAI_HIRATE);
    testutil::SplitMix64 rng(500 + static_cast<uint64_t>(game));
    for (int ply = 0; ply < 30; ++ply) {
      const std::vector<KifuMove> legal = testutil::LegalMoves(kp);
      const int n = 1 + rng.Below(4);
      EnginePosition p = PositionOf(kp);
      BookEntry e = EntryOf(p, {}, {});
      if (seen.count({e.key0, e.key1}) != 0) {
        kp.MakeMove(legal[0]);
        continue;
      }
      for (int i = 0; i < n; ++i) {
        const KifuMove& m = legal[static_cast<size_t>(rng.Below(static_cast<int>(legal.size())))];
        e.codes.push_back(static_cast<uint16_t>(i * 97 + game));  // only compared, never played
        e.attributes.push_back(static_cast<uint32_t>(rng.Next()));
        (void)m;
      }
      seen[{e.key0, e.key1}] = out.entries.size();
      out.entries.push_back(e);
      out.positions.push_back(p);
      kp.MakeMove(legal[static_cast<size_t>(rng.Below(static_cast<int>(legal.size())))]);
    }
  }
  return out;
}

// Each position either is not found or is found with exactly its moves.
void ExpectLookupsSound(JosekiBook* book, const GameBook& gb, int* found_count) {
  *found_count = 0;
  for (size_t i = 0; i < gb.positions.size(); ++i) {
    uint16_t* codes = nullptr;
    uint32_t* attributes = nullptr;
    const int n = JosekiLookup(book, &gb.positions[i], &codes, &attributes);
    if (n == 0) continue;
    ++*found_count;
    const BookEntry& e = gb.entries[i];
    ASSERT_EQ(static_cast<size_t>(n), e.codes.size());
    for (int m = 0; m < n; ++m) {
      EXPECT_EQ(codes[m], e.codes[static_cast<size_t>(m)]);
      EXPECT_EQ(attributes[m], e.attributes[static_cast<size_t>(m)]);
    }
  }
}

TEST(JosekiInit, WholeBookIsFoundInBothVersions) {
  const GameBook gb = MakeGameBook(12);
  const std::vector<uint8_t> bytes = BookBytes(gb.entries, 101);
  BookFixture f;
  ASSERT_EQ(f.Load(bytes, "whole"), JOSEKI_LOADED);
  int found = 0;
  ExpectLookupsSound(f.book, gb, &found);
  EXPECT_EQ(static_cast<size_t>(found), gb.positions.size());

  // The same content with 16-bit counts and bucket starts.
  kvs::book::BookImage image;
  ASSERT_TRUE(kvs::book::BuildBookImage(gb.entries, 101, &image));
  std::vector<uint8_t> v2(kvs::book::kMagic2, kvs::book::kMagic2 + 8);
  kvs::book::PutLE16(&v2, static_cast<uint16_t>(image.nh));
  kvs::book::PutLE16(&v2, static_cast<uint16_t>(image.nk));
  kvs::book::PutLE16(&v2, static_cast<uint16_t>(image.ns));
  for (const auto& b : image.buckets) {
    kvs::book::PutLE16(&v2, static_cast<uint16_t>(b.start));
    kvs::book::PutLE16(&v2, static_cast<uint16_t>(b.count));
  }
  v2.insert(v2.end(), bytes.begin() + static_cast<long>(20 + 6 * image.nh), bytes.end());
  ASSERT_EQ(f.Load(v2, "v2"), JOSEKI_LOADED);
  EXPECT_EQ(f.book->image.version, 2);
  ExpectLookupsSound(f.book, gb, &found);
  EXPECT_EQ(static_cast<size_t>(found), gb.positions.size());
}

TEST(JosekiInit, RefusesWhatIsNoBook) {
  BookFixture f;
  EXPECT_EQ(JosekiInit(TempPath("missing").c_str(), &f.book), JOSEKI_CANNOT_OPEN);
  EXPECT_EQ(f.book, nullptr);
  EXPECT_EQ(f.Load({}, "empty"), JOSEKI_NOT_BOOK);
  EXPECT_EQ(f.Load({'J', 'o', 'S', 'e', 'K', 'i', '4', 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                   "magic"),
            JOSEKI_NOT_BOOK);
  EXPECT_EQ(f.book, nullptr);

  const GameBook gb = MakeGameBook(2);
  std::vector<uint8_t> bytes = BookBytes(gb.entries, 7);
  // No buckets: nothing may divide by nh.
  std::vector<uint8_t> cut = bytes;
  std::memset(cut.data() + 8, 0, 4);
  EXPECT_EQ(f.Load(cut, "nh0"), JOSEKI_NOT_BOOK);
  // A bucket range past the declared records.
  cut = bytes;
  cut[20 + 4] = 0xFF;
  cut[20 + 5] = 0x7F;
  EXPECT_EQ(f.Load(cut, "range"), JOSEKI_NOT_BOOK);
  // A bucket table larger than the file.
  cut = bytes;
  cut[11] = 0x10;
  EXPECT_EQ(f.Load(cut, "nh"), JOSEKI_NOT_BOOK);
  // More moves in the records than ns declares.
  cut = bytes;
  cut[16] = 1;
  cut[17] = cut[18] = cut[19] = 0;
  EXPECT_EQ(f.Load(cut, "ns"), JOSEKI_NOT_BOOK);
}

// Cut at every length and garbled at random: the loader refuses the file or
// keeps a sound prefix of it; no lookup then reads out of bounds or answers
// another position's moves.
TEST(JosekiInit, CutAndGarbledFilesLoadSoundlyOrNotAtAll) {
  const GameBook gb = MakeGameBook(3);
  const std::vector<uint8_t> bytes = BookBytes(gb.entries, 13);
  BookFixture f;
  int loaded = 0, full = 0;
  std::vector<size_t> sizes;
  for (size_t size = 0; size < bytes.size(); size += 3) sizes.push_back(size);
  sizes.push_back(bytes.size());
  for (size_t size : sizes) {
    const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(size));
    const int r = f.Load(cut, "cut");
    if (r != JOSEKI_LOADED) {
      EXPECT_EQ(r, JOSEKI_NOT_BOOK);
      continue;
    }
    ++loaded;
    int found = 0;
    ExpectLookupsSound(f.book, gb, &found);
    if (static_cast<size_t>(found) == gb.positions.size()) ++full;
  }
  EXPECT_GT(loaded, 50);
  EXPECT_GE(full, 1);

  std::mt19937 rng(99);
  auto state = NewEngineState();
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> garbled = bytes;
    const int flips = 1 + static_cast<int>(rng() % 6);
    for (int i = 0; i < flips; ++i) {
      // Mostly the header and the bucket table, where counts live.
      const size_t limit = rng() % 2 == 0 ? std::min<size_t>(garbled.size(), 20 + 6 * 13) : garbled.size();
      garbled[rng() % limit] ^= static_cast<uint8_t>(1u << (rng() % 8));
    }
    if (f.Load(garbled, "garbled") != JOSEKI_LOADED) continue;
    EnginePosition any = StartPosition();
    for (const EnginePosition& p : gb.positions) {
      uint16_t* codes = nullptr;
      uint32_t* attributes = nullptr;
      const int n = JosekiLookup(f.book, &p, &codes, &attributes);
      const auto& image = f.book->image;
      if (n > 0) {
        ASSERT_GE(codes, image.codes.data());
        ASSERT_LE(codes + n, image.codes.data() + image.codes.size());
      }
    }
    EngineMove move;
    JosekiChoose(*state, f.book, &any, JosekiLevelWeights[0], &move, nullptr, SENKEI_MASK_ANY);
  }
}

// A record standing after a smaller one in its bucket is not found: the scan
// stops at the first record below the key.
TEST(JosekiLookup, ScanStopsAtTheFirstSmallerRecord) {
  const GameBook gb = MakeGameBook(4);
  kvs::book::BookImage image;
  ASSERT_TRUE(kvs::book::BuildBookImage(gb.entries, 1, &image));
  ASSERT_GE(image.records.size(), 3u);
  std::swap(image.records[0], image.records[1]);
  std::swap(image.records[0].first, image.records[1].first);
  // Write by hand: the serializer refuses a broken order.
  std::vector<uint8_t> bytes(kvs::book::kMagic3, kvs::book::kMagic3 + 8);
  kvs::book::PutLE32(&bytes, 1);
  kvs::book::PutLE32(&bytes, image.nk);
  kvs::book::PutLE32(&bytes, image.ns);
  kvs::book::PutLE32(&bytes, 0);
  kvs::book::PutLE16(&bytes, static_cast<uint16_t>(image.nk));
  for (size_t i = 0; i < image.records.size(); ++i) {
    const auto& r = image.records[i];
    kvs::book::PutLE32(&bytes, r.key0);
    kvs::book::PutLE32(&bytes, r.key1);
    bytes.push_back(static_cast<uint8_t>(r.count));
    for (uint32_t m = 0; m < r.count; ++m) {
      kvs::book::PutLE16(&bytes, 0);
      kvs::book::PutLE32(&bytes, 0);
    }
  }
  BookFixture f;
  ASSERT_EQ(f.Load(bytes, "order"), JOSEKI_LOADED);
  int found = 0, swapped = 0;
  for (const EnginePosition& p : gb.positions) {
    uint32_t k0, k1;
    JosekiKey(&p, &k0, &k1);
    const int n = JosekiLookup(f.book, &p, nullptr, nullptr);
    if (k0 == image.records[0].key0 && k1 == image.records[0].key1) {
      EXPECT_GT(n, 0);  // the smaller record, now first, is found
      ++swapped;
    } else if (k0 == image.records[1].key0 && k1 == image.records[1].key1) {
      EXPECT_EQ(n, 0);  // the larger one stands after it: the scan stops first
      ++swapped;
    }
    found += n > 0;
  }
  EXPECT_EQ(swapped, 2);
  EXPECT_GT(found, 0);
}

// --- Choice ---------------------------------------------------------------

std::map<int, int> DrawMany(JosekiBook* book, const EnginePosition& p, const int weights[4], uint32_t mask,
                            int draws, std::map<uint32_t, int>* attributes = nullptr) {
  auto state = NewEngineState();
  SetRandomSeed(*state, 12345);
  std::map<int, int> counts;
  for (int i = 0; i < draws; ++i) {
    EngineMove m;
    uint32_t attribute = 0xDEADBEEF;
    if (JosekiChoose(*state, book, &p, weights, &m, &attribute, mask) == 0) {
      ++counts[-1];
      continue;
    }
    ++counts[m.from_x * 1000 + m.from_y * 100 + m.to_x * 10 + m.to_y];
    if (attributes != nullptr) ++(*attributes)[attribute];
  }
  return counts;
}

TEST(JosekiChoose, LevelWeightsSetHowOftenEachMoveIsPlayed) {
  const EnginePosition start = StartPosition();
  BookFixture f;
  ASSERT_EQ(f.Load(BookBytes({EntryOf(start,
                                      {Code(7, 7, 7, 6, 0, 0), Code(2, 7, 2, 6, 0, 1), Code(5, 7, 5, 6, 0, 2),
                                       Code(1, 7, 1, 6, 0, 3)},
                                      {1, 1, 1, 1})},
                             5),
                   "levels"),
            JOSEKI_LOADED);
  for (int which = 0; which < 2; ++which) {
    const int* w = JosekiLevelWeights[which];
    const int draws = 31000;
    std::map<int, int> c = DrawMany(f.book, start, w, SENKEI_MASK_ANY, draws);
    const double total = w[0] + w[1] + w[2];
    EXPECT_EQ(c[-1], 0);
    EXPECT_EQ(c[1716], 0);  // level 3: never
    EXPECT_NEAR(c[7776] / double(draws), w[0] / total, 0.02);
    EXPECT_NEAR(c[2726] / double(draws), w[1] / total, 0.02);
    EXPECT_NEAR(c[5756] / double(draws), w[2] / total, 0.01);
    EXPECT_GT(c[5756], 0);
  }
  // A record whose moves are all level 3 offers nothing.
  ASSERT_EQ(f.Load(BookBytes({EntryOf(start, {Code(7, 7, 7, 6, 0, 3)}, {1})}, 5), "level3"), JOSEKI_LOADED);
  EngineMove m;
  auto state = NewEngineState();
  EXPECT_EQ(JosekiChoose(*state, f.book, &start, JosekiLevelWeights[0], &m, nullptr, SENKEI_MASK_ANY), 0);
  // Not in the book.
  KifuPosition kp;
  kp.SetInitial(TEAI_KAKU);
  const EnginePosition other = PositionOf(kp);
  EXPECT_EQ(JosekiChoose(*state, f.book, &other, JosekiLevelWeights[0], &m, nullptr, SENKEI_MASK_ANY), 0);
}

TEST(JosekiChoose, StrategyMasksSelectTheEligibleMoves) {
  const EnginePosition start = StartPosition();
  // 7g7f static rook and yagura-only, 2g2f static rook, 6g6f ranging rook.
  const uint32_t yagura = JOSEKI_YAGURA_ONLY | 0x1;
  const std::vector<uint8_t> bytes =
      BookBytes({EntryOf(start, {Code(7, 7, 7, 6), Code(2, 7, 2, 6), Code(6, 7, 6, 6)}, {yagura, 0x2, 0x4})}, 3);
  BookFixture f;
  struct Case {
    uint32_t mask;
    std::vector<int> allowed;
  };
  const Case cases[] = {
      {SENKEI_MASK_ANY, {7776, 2726, 6766}},
      {JOSEKI_YAGURA_ONLY, {7776}},
      {JOSEKI_YAGURA_ONLY | 0x4, {7776}},
      {0x2, {2726}},
      {0x1, {7776}},  // the yagura mark counts as strategy 1
      {0x6, {2726, 6766}},
      {0x100, {7776, 2726, 6766}},  // nothing shares a bit: all
  };
  for (const Case& c : cases) {
    ASSERT_EQ(f.Load(bytes, "mask"), JOSEKI_LOADED);
    std::map<uint32_t, int> attributes;
    std::map<int, int> counts = DrawMany(f.book, start, JosekiLevelWeights[0], c.mask, 600, &attributes);
    EXPECT_EQ(counts[-1], 0);
    int seen = 0;
    for (int key : c.allowed) {
      EXPECT_GT(counts[key], 0) << std::hex << c.mask << " " << std::dec << key;
      seen += counts[key];
    }
    EXPECT_EQ(seen, 600) << std::hex << c.mask;
    for (const auto& [attribute, n] : attributes) EXPECT_EQ(attribute & JOSEKI_YAGURA_ONLY, 0u);
    if (c.mask == JOSEKI_YAGURA_ONLY) {
      EXPECT_EQ(attributes[0x1], 600);
    }
    // With every strategy allowed the book is left as it was; any other mask
    // marks the yagura move as strategy 1 in place.
    EXPECT_EQ(f.book->image.attributes[0], c.mask == SENKEI_MASK_ANY ? yagura : (yagura | 1));
  }
}

// Second player to move: the book stores the board turned, and a drop may be
// numbered the application's way.
TEST(JosekiChoose, SecondPlayerMovesAndDropsAreFound) {
  const EngineSetup setup = SetupOf({{51, G(EKOMA_OU)}, {59, S(EKOMA_OU)}, {33, G(EKOMA_FU)}, {77, S(EKOMA_FU)}},
                                    {{1, EKOMA_KA}, {1, EKOMA_FU}}, 1);
  EnginePosition p;
  ASSERT_EQ(BuildEnginePosition(&p, &setup), 0);
  struct Case {
    uint16_t code;
    int from_x, from_y, to_x, to_y;
    EnginePieceCode kind;
  };
  const Case cases[] = {
      {Code(7, 7, 7, 6), 3, 3, 3, 4, 0},         // 3c3d seen from the second player
      {Code(0, EKOMA_KA, 5, 5), 0, 0, 5, 5, EKOMA_KA},  // bishop drop, engine kind
      {Code(0, 6, 2, 2), 0, 0, 8, 8, EKOMA_KA},  // bishop drop, application kind 6
      {Code(0, 1, 1, 8), 0, 0, 9, 2, EKOMA_FU},  // pawn drop, application kind 1
  };
  BookFixture f;
  for (const Case& c : cases) {
    ASSERT_EQ(f.Load(BookBytes({EntryOf(p, {c.code}, {1})}, 3), "gote"), JOSEKI_LOADED);
    auto state = NewEngineState();
    EngineMove m;
    ASSERT_EQ(JosekiChoose(*state, f.book, &p, JosekiLevelWeights[1], &m, nullptr, SENKEI_MASK_ANY), 1) << c.code;
    EXPECT_EQ(m.from_x, c.from_x);
    EXPECT_EQ(m.from_y, c.from_y);
    EXPECT_EQ(m.to_x, c.to_x);
    EXPECT_EQ(m.to_y, c.to_y);
    if (c.from_x == 0) {
      EXPECT_EQ(EngineBaseKind(m.my_koma), c.kind);
    } else {
      EXPECT_EQ(m.my_number, p.ban[c.from_x][c.from_y]);
    }
  }
}

// Book moves that cannot be played in the position are never chosen: a move
// that is not there at all, a pinned piece leaving its line, a pawn drop that
// mates; the playable one in the same record still is.
TEST(JosekiChoose, IllegalBookMovesAreNeverPlayed) {
  // First player: king 5i, gold 5h pinned by the rook on 5a; silver 3b and
  // gold 2c round the second player's king on 1a; a pawn in hand.
  const EngineSetup setup = SetupOf({{59, S(EKOMA_OU)}, {58, S(EKOMA_KI)}, {51, G(EKOMA_HI)}, {11, G(EKOMA_OU)},
                                     {32, S(EKOMA_GI)}, {23, S(EKOMA_KI)}, {97, S(EKOMA_FU)}},
                                    {{0, EKOMA_FU}}, 0);
  EnginePosition p;
  ASSERT_EQ(BuildEnginePosition(&p, &setup), 0);
  const uint16_t pinned = Code(5, 8, 4, 8);
  const uint16_t pawn_mate = Code(0, EKOMA_FU, 1, 2);
  const uint16_t absent = Code(8, 8, 2, 2, 1);
  const uint16_t good = Code(9, 7, 9, 6);
  BookFixture f;
  ASSERT_EQ(f.Load(BookBytes({EntryOf(p, {pinned, pawn_mate, absent}, {1, 1, 1})}, 3), "illegal"), JOSEKI_LOADED);
  std::map<int, int> c = DrawMany(f.book, p, JosekiLevelWeights[0], SENKEI_MASK_ANY, 50);
  EXPECT_EQ(c[-1], 50);
  ASSERT_EQ(f.Load(BookBytes({EntryOf(p, {pinned, pawn_mate, absent, good}, {1, 1, 1, 1})}, 3), "legal"),
            JOSEKI_LOADED);
  c = DrawMany(f.book, p, JosekiLevelWeights[0], SENKEI_MASK_ANY, 50);
  EXPECT_EQ(c[9796], 50);
}

}  // namespace
