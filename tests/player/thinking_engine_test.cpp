#include "player/thinking_engine.h"

#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/search_horizon.h"
#include "tools/kvthink/sfen_position.h"
#include "tools/kvthink/think_session.h"

using namespace kvs::kvthink;

namespace {

uint32_t NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                               static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

std::string BookPath(int level, int book) {
  char name[64];
  std::snprintf(name, sizeof name, "/joseki/f%d_%03d.jdb", level, book);
  std::string path = KVS_DATA_FOLDER;
  path += name;
  return path;
}

EngineGameRecord Game(bool book, int level = 3, int which = 0) {
  EngineGameRecord record;
  record.sdb_path = KVS_DATA_FOLDER;
  record.sdb_path += "/data/t2_0.sdb";
  if (book) record.book_path = BookPath(level, which);
  return record;
}

KifuPosition Sfen(const std::string& text) {
  KifuPosition p;
  int number = 0;
  std::string error;
  EXPECT_TRUE(ParseSfen(text, &p, &number, &error)) << text << ": " << error;
  return p;
}

// A request for the position reached by the moves from the start.
struct Request {
  std::vector<HistoryMove> history;
  ComputerRequest request;
  KifuPosition position;

  Request(const KifuPosition& start, const std::vector<KifuMove>& moves, int level, int byou) {
    position = start;
    for (const KifuMove& m : moves) EXPECT_EQ(position.MakeMove(m), 1);
    history = HistoryOf(moves);
    request.request_time = NowMs();
    request.byou = byou;
    request.tesuu = 1 + static_cast<int32_t>(moves.size());
    request.teban = position.teban;
    request.level = level;
    request.history = history.data();
    request.history_count = static_cast<int32_t>(moves.size());
    position.ExportEngineBoard(request.board);
  }
  KifuMove Answer() const { return ResultToMove(position, request.result_move); }
};

std::vector<KifuMove> RandomGame(uint32_t seed, int plies, const KifuPosition& start) {
  std::mt19937 random(seed);
  KifuPosition p = start;
  std::vector<KifuMove> moves;
  for (int i = 0; i < plies; ++i) {
    const std::vector<KifuMove> legal = LegalMoves(p);
    if (legal.empty()) break;
    const KifuMove& m = legal[random() % legal.size()];
    p.MakeMove(m);
    moves.push_back(m);
  }
  return moves;
}

// A gold dropped on the king's head, guarded by a pawn, mates.
constexpr char kHeadGold[] = "4k4/9/4P4/9/9/9/9/9/K8 b G2r2b3g4s4n4l17p 1";

class ThinkingEngineTest : public ::testing::Test {
 protected:
  void SetUp() override { engine.computer_init(EngineInitRecord{}); }
  ThinkingEngine engine;
};

}  // namespace

// From the even start and every handicap start, at every level, the engine
// answers a move that the record library's rules accept. (How long each
// level takes is measured by tools/selfplay, not here.)
TEST_F(ThinkingEngineTest, EveryStartAndLevelAnswersALegalMove) {
  const int starts[] = {TEAI_HIRATE, TEAI_KYO,    TEAI_KAKU,     TEAI_HISHA, TEAI_HIKYO,
                        TEAI_NIMAI,  TEAI_YONMAI, TEAI_ROKUMAI,  TEAI_HACHIMAI, TEAI_JUMAI};
  ASSERT_EQ(engine.GameInit(Game(false)), 0);
  int replies = 0;
  for (int code : starts) {
    KifuPosition start;
    start.SetInitial(code);
    // A few moves in, so that the history is replayed as well.
    const std::vector<KifuMove> moves = RandomGame(static_cast<uint32_t>(code), 6, start);
    for (int level = 0; level <= 5; ++level) {
      Request r(start, moves, level, 10);
      ASSERT_EQ(engine.computer_chuban(r.request), CHUBAN_OK) << code << " level " << level;
      EXPECT_TRUE(IsFullyLegal(r.position, r.Answer())) << code << " level " << level << " "
                                                        << FormatMove(r.Answer());
      EXPECT_EQ(engine.MaxSearchDepth(), MaxSearchDepthOfLevel(level));
      // A predicted reply decodes to a legal move of the position after the answer.
      if (r.request.result.yosoku != 0) {
        int32_t f[5];
        ASSERT_EQ(engine.computer_yosoku_convert(r.request.result.yosoku, f), 0);
        KifuPosition after = r.position;
        after.MakeMove(r.Answer());
        const ResultMove reply{static_cast<int8_t>(f[0]), static_cast<int8_t>(f[1]), static_cast<int8_t>(f[2]),
                               static_cast<int8_t>(f[3]), 0, 0, static_cast<int8_t>(f[4]), 0};
        ++replies;
        EXPECT_TRUE(IsFullyLegal(after, ResultToMove(after, reply))) << code << " level " << level;
      }
      EXPECT_NE(r.request.result.kind, THINK_BOOK);
    }
  }
  EXPECT_GT(replies, 0);
}

// Histories of random games built with the record library's rules replay on
// the engine's own move making; a think follows at the lowest level.
TEST_F(ThinkingEngineTest, RecordGamesReplayAsHistory) {
  ASSERT_EQ(engine.GameInit(Game(false)), 0);
  KifuPosition start;
  start.SetInitial(TEAI_HIRATE);
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    const std::vector<KifuMove> moves = RandomGame(seed, 150, start);
    Request r(start, moves, 0, 1);
    if (LegalMoves(r.position).empty()) continue;
    ASSERT_EQ(engine.computer_chuban(r.request), CHUBAN_OK) << seed;
    EXPECT_TRUE(IsFullyLegal(r.position, r.Answer())) << seed;
  }
}

// A board image the engine cannot hold and a history that does not lead to
// the board end the think with no move and leave the answer untouched; the
// next sound request is answered.
TEST_F(ThinkingEngineTest, RefusedImagesAndForeignHistoriesEndWithNoMove) {
  ASSERT_EQ(engine.GameInit(Game(false)), 0);
  KifuPosition start;
  start.SetInitial(TEAI_HIRATE);
  std::vector<KifuMove> moves;
  {
    KifuPosition p = start;
    for (const char* text : {"7g7f", "3c3d", "2g2f", "8c8d", "2f2e", "8d8e", "6i7h", "4a3b", "2e2d", "2c2d",
                             "2h2d", "P*2c"}) {
      KifuMove m;
      ASSERT_TRUE(ParseMove(p, text, &m, nullptr)) << text;
      p.MakeMove(m);
      moves.push_back(m);
    }
  }
  struct Case {
    const char* what;
    void (*spoil)(Request&);
  };
  const Case cases[] = {
      {"two kings of one side", [](Request& r) { r.request.board.bytes[EngineBoardImage::Square(5, 5)] = 8; }},
      {"a code that names no piece", [](Request& r) { r.request.board.bytes[EngineBoardImage::Square(5, 5)] = 13; }},
      {"nineteen pawns", [](Request& r) { r.request.board.bytes[EngineBoardImage::Count(0, 1)] = 19; }},
      {"a side to move other than 0 and 1", [](Request& r) { r.request.teban = 2; }},
      {"newest move to an empty square",
       [](Request& r) {
         r.history[0].to_file = 5;
         r.history[0].to_rank = 5;
       }},
      {"newest move with the other side's piece", [](Request& r) { r.history[0].piece ^= 0x10; }},
      {"newest drop taking a piece", [](Request& r) { r.history[0].captured = 0x07; }},
      {"a move taking what is not in hand", [](Request& r) { r.history[1].captured = 0x16; }},
      {"a move from an occupied square",
       [](Request& r) {
         r.history[1].from_file = 5;
         r.history[1].from_rank = 9;
       }},
      {"an older move of the wrong side", [](Request& r) { r.history[7].piece ^= 0x10; }},
      {"an older move promoting a gold",
       [](Request& r) {
         r.history[9].promote = 1;
         r.history[9].piece = 5;
       }},
  };
  for (const Case& c : cases) {
    Request r(start, moves, 0, 1);
    c.spoil(r);
    r.request.result_move = ResultMove{1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(engine.computer_chuban(r.request), CHUBAN_NOMOVE) << c.what;
    EXPECT_EQ(r.request.result_move, (ResultMove{1, 2, 3, 4, 5, 6, 7, 8})) << c.what;

    Request sound(start, moves, 0, 1);
    EXPECT_EQ(engine.computer_chuban(sound.request), CHUBAN_OK) << c.what;
    EXPECT_TRUE(IsFullyLegal(sound.position, sound.Answer())) << c.what;
  }
}

// The side to move can take the enemy king: a win without a move, scored
// from the first player's view, whatever the level or the book.
TEST_F(ThinkingEngineTest, ASideThatCanTakeTheKingWins) {
  ASSERT_EQ(engine.GameInit(Game(true)), 0);
  for (int side = 0; side < 2; ++side) {
    KifuPosition p;
    p.SetSquare(5, 1, KOMA_OU | KOMA_GOTE);
    p.SetSquare(5, 9, KOMA_OU);
    p.SetSquare(5, 5, side == 0 ? KOMA_HI : (KOMA_HI | KOMA_GOTE));
    p.teban = side;
    p.Recount();
    Request r(p, {}, 3, 10);
    r.request.result.yosoku = 77;
    EXPECT_EQ(engine.computer_chuban(r.request), CHUBAN_WIN);
    EXPECT_EQ(r.request.result.score, side == 0 ? 1000000 : -1000000);
    EXPECT_EQ(r.request.result.kind, THINK_END);
    EXPECT_EQ(r.request.result.yosoku, 0);
  }
}

// The book answers the start at level 3 and steers the strategy mask; level
// 0 uses it only in the first ten moves. A missing or damaged book file is
// no book and no failure.
TEST_F(ThinkingEngineTest, BookMovesAreLegalAndLevelZeroStopsUsingTheBook) {
  ASSERT_EQ(engine.GameInit(Game(true, 3, 0)), 0);
  ASSERT_TRUE(engine.BookLoaded());
  KifuPosition start;
  start.SetInitial(TEAI_HIRATE);
  Request first(start, {}, 3, 10);
  ASSERT_EQ(engine.computer_chuban(first.request), CHUBAN_OK);
  EXPECT_EQ(first.request.result.kind, THINK_BOOK);
  EXPECT_EQ(first.request.result.score, 0);
  EXPECT_TRUE(IsFullyLegal(first.position, first.Answer()));

  Request late(start, {}, 0, 10);
  late.request.tesuu = 11;
  ASSERT_EQ(engine.computer_chuban(late.request), CHUBAN_OK);
  EXPECT_NE(late.request.result.kind, THINK_BOOK);
  EXPECT_TRUE(IsFullyLegal(late.position, late.Answer()));

  // Handicap books answer the handicap starts (the upper side moves first).
  ASSERT_EQ(engine.GameInit(Game(true, 3, 1)), 0);
  KifuPosition handicap;
  handicap.SetInitial(TEAI_NIMAI);
  Request h(handicap, {}, 3, 10);
  ASSERT_EQ(engine.computer_chuban(h.request), CHUBAN_OK);
  EXPECT_EQ(h.request.result.kind, THINK_BOOK);
  EXPECT_TRUE(IsFullyLegal(h.position, h.Answer()));

  // A cut book file: refused, the game runs without a book.
  std::string cut = ::testing::TempDir();
  cut += "cut.jdb";
  {
    std::FILE* in = std::fopen(BookPath(3, 0).c_str(), "rb");
    ASSERT_NE(in, nullptr);
    std::FILE* out = std::fopen(cut.c_str(), "wb");
    char bytes[30];
    const size_t n = std::fread(bytes, 1, sizeof bytes, in);
    std::fwrite(bytes, 1, n, out);
    std::fclose(in);
    std::fclose(out);
  }
  EngineGameRecord damaged = Game(false);
  damaged.book_path = cut;
  EXPECT_EQ(engine.GameInit(damaged), 0);
  EXPECT_FALSE(engine.BookLoaded());
  damaged.book_path = cut;
  damaged.book_path += ".missing";
  EXPECT_EQ(engine.GameInit(damaged), 0);
  EXPECT_FALSE(engine.BookLoaded());
  EXPECT_EQ(engine.GameExit(), 1);
  EXPECT_EQ(engine.GameExit(), 1);
}

// A double-wing opening in which the second player's rook would take on 8f
// facing the first player's rook on 2f across an open rank (7g7f was never
// played): no level hands the rook over, from the book or from the search.
TEST_F(ThinkingEngineTest, NoLevelHandsOverTheRookInTheDoubleWingOpening) {
  KifuPosition start;
  start.SetInitial(TEAI_HIRATE);
  std::vector<KifuMove> moves;
  KifuPosition p = start;
  for (const char* text : {"2g2f", "8c8d", "2f2e", "8d8e", "6i7h", "4a3b", "2e2d", "2c2d", "2h2d", "P*2c", "2d2f",
                           "8e8f", "8g8f"}) {
    KifuMove m;
    std::string error;
    ASSERT_TRUE(ParseMove(p, text, &m, &error)) << text << ": " << error;
    p.MakeMove(m);
    moves.push_back(m);
  }
  for (int level = 1; level <= 5; ++level) {
    ASSERT_EQ(engine.GameInit(Game(true, level, 0)), 0);
    ASSERT_TRUE(engine.BookLoaded());
    Request r(start, moves, level, 30);
    ASSERT_EQ(engine.computer_chuban(r.request), CHUBAN_OK) << "level " << level;
    const KifuMove answer = r.Answer();
    ASSERT_TRUE(IsFullyLegal(r.position, answer)) << "level " << level;
    KifuPosition after = r.position;
    after.MakeMove(answer);
    for (const KifuMove& reply : LegalMoves(after)) {
      const int taken = after.GetSquare(reply.to_file, reply.to_rank).GetKind() & 7;
      EXPECT_FALSE(!reply.IsDrop() && taken == KOMA_HI)
          << "level " << level << ": " << FormatMove(answer) << " lets " << FormatMove(reply) << " take the rook";
    }
  }
}

// The mate pre-search runs from depth 3 on: at level 2 a mate in three is
// answered as a mate with its first move; the move mates by the rules.
TEST_F(ThinkingEngineTest, MatePreSearchAnswersAMateForEitherSide) {
  ASSERT_EQ(engine.GameInit(Game(false)), 0);
  for (int side = 0; side < 2; ++side) {
    // The head-gold mate, and its mirror for the second player.
    KifuPosition p = Sfen(kHeadGold);
    if (side == 1) {
      p.Flip();
      p.teban = 1;
    }
    Request r(p, {}, 2, 100);
    ASSERT_EQ(engine.computer_chuban(r.request), CHUBAN_OK) << side;
    EXPECT_EQ(r.request.result.kind, THINK_TSUME) << side;
    EXPECT_EQ(r.request.result.score, side == 0 ? 1000001 : -1000001);
    EXPECT_TRUE(IsFullyLegal(r.position, r.Answer())) << side;
    KifuPosition after = r.position;
    after.MakeMove(r.Answer());
    EXPECT_TRUE(LegalMoves(after).empty()) << side << " " << FormatMove(r.Answer());
  }
}

// A think whose deadline has passed when it starts (a request that waited
// longer than its time) answers a legal move at its first clock test, in the
// first iteration, whatever that iteration's grace; the mate pre-search and
// the root's mate probes are left out.
TEST_F(ThinkingEngineTest, APassedDeadlineCutsEvenTheFirstIteration) {
  ASSERT_EQ(engine.GameInit(Game(false)), 0);
  const char* const positions[] = {
      "l6nl/3g1kg2/2n1ppsp1/p1pp2p1p/1p5P1/P1PPS1P1P/1PS1PP3/2GK2R2/LN5NL b RBSbg 1",
      "ln1g3nl/1r1sgk1b1/p1pppsppp/1p3p3/7P1/2P6/PPSPPPP1P/1BG2S1R1/LN2KG1NL w - 1",
  };
  for (const char* sfen : positions) {
    Request r(Sfen(sfen), {}, 5, 100);
    r.request.request_time -= 2000;
    r.request.deadline = 100;
    ASSERT_EQ(engine.computer_chuban(r.request), CHUBAN_OK) << sfen;
    EXPECT_TRUE(IsFullyLegal(r.position, r.Answer())) << sfen << " " << FormatMove(r.Answer());
    EXPECT_EQ(engine.LastThink().depth, 2) << sfen;
  }
}

// The mate problem entry: solve, fetch the line move by move (each legal in
// turn, the last one mating), run past its end, forget it.
TEST_F(ThinkingEngineTest, MateProblemAnswersItsLineAndForgetsIt) {
  ASSERT_EQ(engine.GameInit(Game(false)), 0);
  const KifuPosition problem = Sfen("4k4/9/9/9/9/9/9/9/K8 b 2R 1");
  Request r(problem, {}, 0, 0);
  r.request.mochi = 1000;
  r.request.tesuu = 4;
  r.request.answer_index = -2;
  const int length = engine.computer_ptsume(r.request);
  ASSERT_GT(length, 0);
  EXPECT_EQ(length % 2, 1);
  KifuPosition p = problem;
  for (int i = 0; i < length; ++i) {
    r.request.answer_index = i;
    ASSERT_EQ(engine.computer_ptsume(r.request), 0);
    const KifuMove m = ResultToMove(p, r.request.result_move);
    ASSERT_TRUE(IsFullyLegal(p, m)) << i << " " << FormatMove(m);
    p.MakeMove(m);
  }
  EXPECT_TRUE(LegalMoves(p).empty());
  r.request.answer_index = length;
  EXPECT_EQ(engine.computer_ptsume(r.request), -1);
  r.request.answer_index = -1;
  EXPECT_EQ(engine.computer_ptsume(r.request), 0);
  r.request.answer_index = 0;
  EXPECT_EQ(engine.computer_ptsume(r.request), -1);

  // The side to move already attacks the king.
  KifuPosition attacking;
  attacking.SetSquare(5, 1, KOMA_OU | KOMA_GOTE);
  attacking.SetSquare(5, 5, KOMA_HI);
  attacking.Recount();
  Request illegal(attacking, {}, 0, 0);
  illegal.request.mochi = 100;
  illegal.request.tesuu = 1;
  illegal.request.answer_index = -2;
  EXPECT_EQ(engine.computer_ptsume(illegal.request), PTSUME_ILLEGAL);
}

// The dojo move: the attacker's mating move, and no move when there is none.
TEST_F(ThinkingEngineTest, DojoMoveMatesOrAnswersNoMove) {
  ASSERT_EQ(engine.GameInit(Game(false)), 0);
  Request mate(Sfen(kHeadGold), {}, 0, 0);
  mate.request.tesuu = 2;
  ASSERT_EQ(engine.computer_taisen(mate.request), 0);
  EXPECT_TRUE(IsFullyLegal(mate.position, mate.Answer()));
  KifuPosition after = mate.position;
  after.MakeMove(mate.Answer());
  EXPECT_TRUE(LegalMoves(after).empty()) << FormatMove(mate.Answer());
  Request none(Sfen("4k4/9/9/9/9/9/9/9/4K4 b P 1"), {}, 0, 0);
  none.request.tesuu = 2;
  EXPECT_EQ(engine.computer_taisen(none.request), CHUBAN_NOMOVE);
}

// A ponder search runs on a huge budget until the ponder hit gives it the
// move's real time; a stop ends a long think; a request withdrawn before the
// think starts is cancelled.
TEST_F(ThinkingEngineTest, PonderHitStopAndCancellation) {
  ASSERT_EQ(engine.GameInit(Game(false)), 0);
  KifuPosition start;
  start.SetInitial(TEAI_HIRATE);
  const std::vector<KifuMove> moves = RandomGame(11, 10, start);

  ComputerState shared;
  {
    Request ponder(start, moves, 5, 0);
    ponder.request.state = &shared;
    ponder.request.result.yosoku = 1;
    shared.computer_state.store(COMPSTATE_PONDER | COMPSTATE_REQUESTED);
    // The hit comes once the ponder searches, however long its set-up takes.
    std::atomic<bool> over{false};
    std::thread hit([&] {
      while (!over) {
        {
          std::lock_guard<std::mutex> lock(shared.computer_state_lock);
          if (shared.computer_state.load() == (COMPSTATE_PONDER | COMPSTATE_RUNNING)) {
            engine.computer_sakiyomi_continue(0, 20, 0, 11);
            shared.computer_state.store(COMPSTATE_THINK | COMPSTATE_RUNNING);
            return;
          }
        }
        usleep(5000);
      }
    });
    EXPECT_EQ(engine.computer_chuban(ponder.request), CHUBAN_OK);
    over = true;
    hit.join();
    EXPECT_TRUE(IsFullyLegal(ponder.position, ponder.Answer()));
  }
  {
    Request think(start, moves, 5, 100000);
    think.request.state = &shared;
    shared.computer_state.store(COMPSTATE_THINK | COMPSTATE_REQUESTED);
    // A stop during the set-up would be lost (the search stores its own
    // budget): it comes once the think searches, when its budget words are
    // in place. The first iteration still gives a move; the budget alone
    // would allow 1000 s.
    std::atomic<bool> over{false};
    std::thread stop([&] {
      while (!over && shared.computer_state.load() != (COMPSTATE_THINK | COMPSTATE_RUNNING)) usleep(1000);
      engine.computer_chuban_stop();
    });
    EXPECT_EQ(engine.computer_chuban(think.request), CHUBAN_OK);
    over = true;
    stop.join();
    EXPECT_EQ(shared.computer_state.load(), COMPSTATE_THINK | COMPSTATE_RUNNING);
    EXPECT_TRUE(IsFullyLegal(think.position, think.Answer()));
  }
  {
    Request withdrawn(start, moves, 3, 10);
    withdrawn.request.state = &shared;
    withdrawn.request.result.yosoku = 1;
    shared.computer_state.store(0);
    EXPECT_EQ(engine.computer_chuban(withdrawn.request), CHUBAN_CANCELLED);
  }
}

// The line protocol on the real engine: a game carried over move by move,
// malformed lines refused without effect, a new game started when the
// position no longer extends the last one.
TEST(ThinkSessionTest, GameCarriesOverAndMalformedLinesChangeNothing) {
  ThinkingEngine engine;
  SessionSettings settings;
  settings.data_folder = KVS_DATA_FOLDER;
  ThinkSession session(engine, settings, [&engine](int32_t* depth, int64_t* nodes) {
    *depth = engine.LastThink().depth;
    *nodes = engine.LastThink().nodes;
  });
  bool quit = false;
  EXPECT_EQ(session.Handle("setoption level 1", &quit), "");
  EXPECT_EQ(session.Handle("setoption byoyomi 100", &quit), "");
  std::string moves;
  KifuPosition p;
  p.SetInitial(TEAI_HIRATE);
  for (int ply = 0; ply < 8; ++ply) {
    std::string command = "position startpos";
    if (!moves.empty()) command += " moves" + moves;
    EXPECT_EQ(session.Handle(command, &quit), "");
    const std::string answer = session.Handle("go", &quit);
    ASSERT_EQ(answer.rfind("bestmove ", 0), 0u) << answer;
    EXPECT_NE(answer.find(" score "), std::string::npos);
    EXPECT_NE(answer.find(" depth "), std::string::npos);
    EXPECT_NE(answer.find(" nodes "), std::string::npos);
    EXPECT_NE(answer.find(" time "), std::string::npos);
    const std::string text = answer.substr(9, answer.find(' ', 9) - 9);
    KifuMove move;
    ASSERT_TRUE(ParseMove(p, text, &move, nullptr)) << answer;
    p.MakeMove(move);
    moves += ' ';
    moves += text;
  }
  std::string last = "position startpos moves";
  last += moves;
  EXPECT_EQ(session.Handle(last, &quit), "");
  EXPECT_EQ(session.GameStarts(), 1);

  const char* malformed[] = {"bogus", "go now", "setoption level 6", "setoption level -1", "setoption level x",
                             "setoption speed 3", "setoption byoyomi", "position", "position fen x",
                             "position startpos moves 7g7f 7g7f", "position startpos moves 1a1a",
                             "position sfen 9/9/9 b - 1", "position startpos 7g7f", "quit now"};
  for (const char* line : malformed) {
    const std::string answer = session.Handle(line, &quit);
    EXPECT_EQ(answer.rfind("error", 0), 0u) << line << " -> " << answer;
    EXPECT_FALSE(quit);
    EXPECT_EQ(session.Level(), 1);
    EXPECT_EQ(session.ByoyomiMs(), 100);
    EXPECT_EQ(session.MoveCount(), 8u) << line;
    EXPECT_TRUE(session.Current().Equals(p)) << line;
  }
  // A handicap start is a new game.
  EXPECT_EQ(session.Handle("position sfen lnsgkgsnl/9/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL w - 1", &quit), "");
  EXPECT_EQ(session.Handle("go", &quit).rfind("bestmove ", 0), 0u);
  EXPECT_EQ(session.GameStarts(), 2);
  EXPECT_EQ(session.Handle("quit", &quit), "");
  EXPECT_TRUE(quit);
}
