// The clock words the line protocol hands the engine, seen through an engine
// that only records its requests.
#include "tools/kvthink/think_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kvs::kvthink;

namespace {

class RecordingEngine : public EngineEntryPoints {
 public:
  int computer_init(const EngineInitRecord&) override { return 1; }
  int GameInit(const EngineGameRecord&) override { return 0; }
  int GameExit() override { return 1; }
  int computer_exit() override { return 1; }
  int computer_measure_speed() override { return 0; }
  int computer_chuban(ComputerRequest& request) override {
    requests.push_back(request);
    return CHUBAN_NOMOVE;
  }
  int computer_taisen(ComputerRequest&) override { return CHUBAN_NOMOVE; }
  int computer_ptsume(ComputerRequest&) override { return PTSUME_NOMATE; }
  int computer_yosoku_convert(int32_t, int32_t[5]) const override { return -1; }
  int computer_chuban_stop() override { return 1; }
  int computer_tsume_stop() override { return 1; }
  int computer_sakiyomi_continue(int32_t, int32_t, int32_t, int32_t) override { return 1; }

  std::vector<ComputerRequest> requests;
};

}  // namespace

// The engine gets the clock less the answer margin (100 ms, half the time
// when that is less), taken off the byo-yomi first, and must answer by
// then; the time it is handed is never more than the clock allows.
TEST(ThinkSessionClock, TheEngineIsHandedTheClockLessTheMargin) {
  struct Case {
    int32_t maintime_ms;
    int32_t byoyomi_ms;
    int32_t mochi;  // 10 ms units handed to the engine
    int32_t byou;
  };
  const Case cases[] = {
      {0, 1000, 0, 90},      {0, 300, 0, 20},       {0, 100, 0, 5},       {0, 3600000, 0, 359990},
      {5000, 1000, 500, 90}, {5000, 50, 495, 0},    {12345, 0, 1224, 0},  {30, 0, 1, 0},
      {0, 0, 0, 0},          {0, 9, 0, 0},          {36000000, 3600000, 3600000, 359990},
  };
  for (const Case& c : cases) {
    RecordingEngine engine;
    ThinkSession session(engine, SessionSettings{}, nullptr);
    bool quit = false;
    EXPECT_EQ(session.Handle("setoption maintime " + std::to_string(c.maintime_ms), &quit), "");
    EXPECT_EQ(session.Handle("setoption byoyomi " + std::to_string(c.byoyomi_ms), &quit), "");
    EXPECT_EQ(session.Handle("position startpos moves 7g7f", &quit), "");
    EXPECT_EQ(session.Handle("go", &quit).rfind("bestmove resign", 0), 0u);
    ASSERT_EQ(engine.requests.size(), 1u);
    const ComputerRequest& r = engine.requests[0];
    const std::string what = std::to_string(c.maintime_ms) + " + " + std::to_string(c.byoyomi_ms);
    EXPECT_EQ(r.mochi, c.mochi) << what;
    EXPECT_EQ(r.byou, c.byou) << what;
    EXPECT_EQ(r.kouryo, 0) << what;
    EXPECT_EQ(r.deadline, c.mochi + c.byou) << what;
  }
}
