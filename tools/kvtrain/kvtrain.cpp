// kvtrain: the training problems and record collections.
//
//   kvtrain --write OUT_ROOT [--root SOURCES]
//       writes training/, data/tsume.dat, data/nintei.dat and kifu/ below
//       OUT_ROOT from the sources (data/ of the source tree by default).
//   kvtrain --check [--root SOURCES] [--budget NODES] [--only ID] [--complete]
//       writes the set into a scratch folder, reads it back and checks every
//       rule; one line per problem (result, length, nodes, time), the
//       failures naming the problem and the rule; status 1 on any failure.
//       --complete also fails on missing problems and collections.
//   kvtrain --compose --length N [--count K] [--seed S] [--tries T] [--budget NODES] [--nintei] [--trap]
//       prints composed mate problems as source files for review (--nintei:
//       certification problems with both kings; --trap: street-shogi
//       problems where a tempting first check fails, with notes on how each
//       other check fails).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/monotonic_clock.h"
#include "tools/kvtrain/train_check.h"
#include "tools/kvtrain/train_compose.h"
#include "tools/kvtrain/train_set.h"

#ifndef KVS_TRAIN_SOURCE_DIR
#define KVS_TRAIN_SOURCE_DIR "data"
#endif

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: kvtrain --write OUT_ROOT [--root SOURCES]\n"
               "       kvtrain --check [--root SOURCES] [--budget NODES] [--only ID] [--complete]\n"
               "       kvtrain --compose --length N [--count K] [--seed S] [--tries T] [--budget NODES] [--nintei]\n"
               "                         [--trap]\n");
  return 2;
}

bool Number(const char* text, uint64_t* out) {
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text, &end, 10);
  if (end == text || *end != '\0' || v == 0 || text[0] == '-') return false;
  *out = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string mode = argv[1];
  std::string root = KVS_TRAIN_SOURCE_DIR;
  std::string out_root;
  CheckOptions check;
  ComposeOptions compose;
  int i = 2;
  if (mode == "--write") {
    if (argc < 3) return Usage();
    out_root = argv[2];
    i = 3;
  } else if (mode != "--check" && mode != "--compose") {
    return Usage();
  }
  for (; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    uint64_t v = 0;
    if (a == "--root" && has_value) {
      root = argv[++i];
    } else if (a == "--only" && has_value) {
      check.only = argv[++i];
    } else if (a == "--complete") {
      check.complete = true;
    } else if (a == "--nintei") {
      compose.nintei = true;
    } else if (a == "--trap") {
      compose.trap = true;
    } else if ((a == "--budget" || a == "--length" || a == "--count" || a == "--seed" || a == "--tries") &&
               has_value) {
      if (!Number(argv[++i], &v)) {
        std::fprintf(stderr, "kvtrain: %s needs a positive number\n", a.c_str());
        return 2;
      }
      if (a == "--budget") check.budget = compose.budget = v;
      if (a == "--length") compose.length = static_cast<int>(v);
      if (a == "--count") compose.count = static_cast<int>(v);
      if (a == "--seed") compose.seed = static_cast<uint32_t>(v);
      if (a == "--tries") compose.tries = static_cast<int>(v);
    } else {
      return Usage();
    }
  }

  if (mode == "--write") {
    std::vector<std::string> errors;
    const bool ok = WriteTrainingData(root, out_root, &errors);
    for (const std::string& e : errors) std::fprintf(stderr, "kvtrain: %s\n", e.c_str());
    return ok ? 0 : 1;
  }
  if (mode == "--compose") {
    if (compose.length % 2 == 0) {
      std::fprintf(stderr, "kvtrain: --length must be odd\n");
      return 2;
    }
    return Compose(compose, stdout) > 0 ? 0 : 1;
  }
  check.root = root;
  const int64_t t0 = MonotonicMs();
  TrainChecker checker(check, stdout);
  const CheckReport report = checker.Run();
  std::printf("checked %d problems, %zu missing, %zu failures, %lld ms\n", report.checked, report.missing.size(),
              report.failures.size(), static_cast<long long>(MonotonicMs() - t0));
  for (const TrainFailure& f : report.failures) {
    std::printf("FAILED %s [%s] %s\n", f.problem.c_str(), f.rule.c_str(), f.detail.c_str());
  }
  return report.failures.empty() ? 0 : 1;
}
