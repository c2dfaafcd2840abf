// The settings file's load: the store reading and parsing the file, and the
// settings block reading every value of a user from it, on files as a
// player's use leaves them (one user, or three, with results).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/app_settings.h"
#include "platform/charset.h"
#include "platform/settings_file/settings_file_store.h"

namespace {

namespace fs = std::filesystem;
using kvs::platform::FileSettingsStore;

AppSettings Block(kvs::platform::SettingsStore* store) {
  AppSettings s(store);
  s.physicalMemory = [] { return uint64_t{1} << 32; };
  s.defaultKifuFolder = [] { return std::string("/opt/kvshogi/user/"); };
  return s;
}

// A settings file with one to three users, each with results of their own.
class SettingsFile {
 public:
  explicit SettingsFile(int users) {
    char folder[] = "/tmp/kvs-bench-settings-XXXXXX";
    if (mkdtemp(folder) == nullptr) std::abort();
    folder_ = folder;
    path_ = folder_ + "/settings.ini";
    FileSettingsStore store(path_);
    AppSettings s = Block(&store);
    s.Load();
    const char* const names[] = {"太郎", "花子", "ゲスト"};
    for (int u = 0; u < users; ++u) {
      const char* name = names[u];
      s.currentUser = name;
      s.users.push_back(name);
      s.KifuSpeed = 800;
      s.FontPoint = 12;
      for (int i = 0; i < AppSettings::kCertificateSlots; i += 3) s.certificates[i] = (2026 * 13 + 12) * 33 + 17;
      s.SaveUser();
    }
    if (s.Save() != 1) std::abort();
  }
  ~SettingsFile() { fs::remove_all(folder_); }
  const std::string& path() const { return path_; }

 private:
  std::string folder_;
  std::string path_;
};

const SettingsFile& File(int users) {
  static const SettingsFile one(1);
  static const SettingsFile three(3);
  return users == 1 ? one : three;
}

// A start: the store opened on the file and the last user's block loaded.
void BM_LoadSettings(benchmark::State& state) {
  const std::string& path = File(static_cast<int>(state.range(0))).path();
  for (auto _ : state) {
    FileSettingsStore store(path);
    AppSettings s = Block(&store);
    benchmark::DoNotOptimize(s.Load());
  }
  state.SetLabel(std::to_string(fs::file_size(path)) + " bytes");
}
BENCHMARK(BM_LoadSettings)->Arg(1)->Arg(3)->Unit(benchmark::kMicrosecond);

// The file read and parsed only.
void BM_OpenStore(benchmark::State& state) {
  const std::string& path = File(static_cast<int>(state.range(0))).path();
  for (auto _ : state) {
    FileSettingsStore store(path);
    benchmark::DoNotOptimize(&store);
  }
}
BENCHMARK(BM_OpenStore)->Arg(1)->Arg(3)->Unit(benchmark::kMicrosecond);

// A user switch: another user's block loaded from the open store.
void BM_SwitchUser(benchmark::State& state) {
  FileSettingsStore store(File(3).path());
  AppSettings s = Block(&store);
  s.Load();
  for (auto _ : state) benchmark::DoNotOptimize(s.LoadUser("花子"));
}
BENCHMARK(BM_SwitchUser)->Unit(benchmark::kMicrosecond);

// One conversion of a short text, as every value read makes several.
void BM_ConvertShortText(benchmark::State& state) {
  const std::string text = "KifuSpeed";
  for (auto _ : state) benchmark::DoNotOptimize(kvs::platform::Cp932ToUtf8(text));
}
BENCHMARK(BM_ConvertShortText);

}  // namespace

BENCHMARK_MAIN();
