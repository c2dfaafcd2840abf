// The composer of mate problems for the dojo.
#include "tools/kvtrain/train_compose.h"

#include <cstdlib>
#include <random>

#include "mate/tsume.h"
#include "platform/charset.h"
#include "records/game_state.h"
#include "records/legal_moves.h"

namespace {

// Pieces the composer draws: gote's guards and sente's attackers.
const int kGuardKinds[] = {KOMA_FU, KOMA_KY, KOMA_KE, KOMA_GI, KOMA_KI, KOMA_KI, KOMA_GI};
const int kAttackKinds[] = {KOMA_FU, KOMA_KY, KOMA_KE, KOMA_GI, KOMA_KI, KOMA_KA, KOMA_HI,
                            KOMA_KA + KOMA_PROMOTED, KOMA_HI + KOMA_PROMOTED, KOMA_FU + KOMA_PROMOTED};
const int kHandKinds[] = {KOMA_FU, KOMA_KY, KOMA_KE, KOMA_GI, KOMA_KI, KOMA_KI, KOMA_KA, KOMA_HI, KOMA_HI};

class Drawer {
 public:
  explicit Drawer(uint32_t seed) : rng_(seed) {}
  int Range(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  template <size_t N>
  int Pick(const int (&table)[N]) {
    return table[static_cast<size_t>(Range(0, static_cast<int>(N) - 1))];
  }

  // A sparse position: gote's king near the top edge, a few guards and
  // attackers around it, one to hand_max pieces in sente's hand.
  KifuPosition Draw(int hand_max = 2) {
    KifuPosition kp;
    const int kf = Range(1, 9), kr = Range(1, 3);
    kp.SetSquare(kf, kr, KOMA_OU | KOMA_GOTE);
    const auto place = [&](int kind, int side, int spread) {
      for (int attempt = 0; attempt < 8; ++attempt) {
        const int f = kf + Range(-spread, spread), r = kr + Range(-spread + 1, spread);
        if (!KifuPosition::IsSquare(f, r) || !kp.GetSquare(f, r).IsEmpty()) continue;
        kp.SetSquare(f, r, side == 0 ? kind : (kind | KOMA_GOTE));
        return;
      }
    };
    for (int i = Range(0, 3); i > 0; --i) place(Pick(kGuardKinds), 1, 1);
    for (int i = Range(1, 3); i > 0; --i) place(Pick(kAttackKinds), 0, 2);
    for (int i = Range(1, hand_max); i > 0; --i) {
      const int kind = Pick(kHandKinds);
      kp.counts[KIFU_GROUP_SENTE][kind] = static_cast<int8_t>(kp.counts[KIFU_GROUP_SENTE][kind] + 1);
    }
    kp.teban = 0;
    kp.Recount();
    GiveBoxToGote(&kp);
    return kp;
  }

  // The same with sente's king in the far corner and gote holding up to two
  // pieces; the rest stays in the box.
  KifuPosition DrawWithKings() {
    KifuPosition kp = Draw();
    int gote_file = 5;
    for (int f = 1; f <= 9; ++f) {
      for (int r = 1; r <= 3; ++r) {
        const KomaCode k = kp.GetSquare(f, r);
        if (!k.IsEmpty() && k.GetKind() == KOMA_OU) gote_file = f;
      }
    }
    const int file = gote_file <= 5 ? 9 : 1;
    if (!kp.GetSquare(file, 9).IsEmpty()) return kp;
    kp.SetSquare(file, 9, KOMA_OU);
    for (int kind = 1; kind <= 7; ++kind) kp.counts[KIFU_GROUP_GOTE][kind] = 0;
    for (int i = Range(0, 2); i > 0; --i) {
      const int kind = Pick(kGuardKinds);
      kp.counts[KIFU_GROUP_GOTE][kind] = static_cast<int8_t>(kp.counts[KIFU_GROUP_GOTE][kind] + 1);
    }
    kp.Recount();
    return kp;
  }

 private:
  std::mt19937 rng_;
};

}  // namespace

void GiveBoxToGote(KifuPosition* kp) {
  for (int kind = 1; kind <= 7; ++kind) {
    kp->counts[KIFU_GROUP_GOTE][kind] =
        static_cast<int8_t>(kp->counts[KIFU_GROUP_GOTE][kind] + kp->counts[KIFU_GROUP_BOX][kind]);
    kp->counts[KIFU_GROUP_BOX][kind] = 0;
  }
  kp->Recount();
}

std::string FormatProblemSource(const KifuPosition& start, const std::vector<KifuMove>& line, int minutes,
                                int grade, int goal) {
  static const char* const kGrades[] = {"なし", "初段", "二段", "三段", "四段", "五段", "六段"};
  GameState game;
  game.record->SetStartPosition(start);
  for (size_t i = 0; i < line.size(); ++i) {
    game.record->AddMoveAtPly(static_cast<int>(i), line[i], 0, nullptr, -1);
  }
  Scratch scratch;
  const std::string path = scratch.Path() + "/problem.kif";
  int format = KIFU_FORMAT_KIF;
  std::string text;
  if (!game.SaveFile(path.c_str(), format) || !ReadWholeFile(path, &text)) return "";
  std::string head = "#手数：" + std::to_string(line.size()) + "\n";
  std::string utf8;
  if (goal >= 0) {
    head += "#目標：";
    utf8 = kvs::platform::Cp932ToUtf8(head) + SquareName(goal) + "\n" + kvs::platform::Cp932ToUtf8(text);
  } else {
    head += "#目安：" + std::to_string(minutes) + "分\n";
    head += "#段位：" + std::string(kGrades[grade < 0 || grade > 6 ? 0 : grade]) + "\n";
    utf8 = kvs::platform::Cp932ToUtf8(head + text);
  }
  std::string out;
  for (char c : utf8) {
    if (c != '\r') out += c;
  }
  return out;
}

namespace {

// The problem is sound at the length: a mate of it and none shorter, the
// solver's line a mate line, no second solution, and the game's defence
// mated by the length. The line in *line.
bool Sound(TrainChecker& checker, const KifuPosition& kp, int length, bool nintei, std::vector<KifuMove>* line) {
  if (!kp.IsValid() || kp.InCheck(1) || kp.InCheck(0)) return false;
  if ((kp.teaiwari == TEAI_TSUME) != !nintei) return false;
  uint64_t nodes = 0;
  if (!checker.MateWithin(kp, length, nullptr, &nodes)) return false;
  if (length >= 3 && checker.MateWithin(kp, length - 2, nullptr, &nodes)) return false;
  const TrainChecker::Proof proof = checker.Prove(kp);
  if (proof.result != TSUME_SOLVED || proof.length != length || static_cast<int>(proof.line.size()) != length) {
    return false;
  }
  if (!CheckMateLine(kp, proof.line).empty()) return false;
  if (!checker.SecondSolution(kp, proof.line, length, &nodes).empty()) return false;
  int plies = 0;
  if (!nintei && !checker.PlayOut(kp, length, false, &nodes, &plies).empty()) return false;
  *line = proof.line;
  return true;
}

// Takes away every piece the problem does without (board pieces but the
// king, and sente's hand), one at a time, while it stays sound.
KifuPosition Trim(TrainChecker& checker, KifuPosition kp, int length, bool nintei, std::vector<KifuMove>* line) {
  for (bool changed = true; changed;) {
    changed = false;
    // Keeps the smaller position when it is still sound.
    auto try_fewer = [&](KifuPosition fewer) {
      fewer.Recount();
      if (!nintei) GiveBoxToGote(&fewer);
      std::vector<KifuMove> shorter_line;
      if (!Sound(checker, fewer, length, nintei, &shorter_line)) return;
      kp = fewer;
      *line = shorter_line;
      changed = true;
    };
    for (int square = 0; square < 121 && !changed; ++square) {
      const int file = square % 11, rank = square / 11;
      if (!KifuPosition::IsSquare(file, rank)) continue;
      const KomaCode k = kp.GetSquare(file, rank);
      if (k.IsEmpty() || k.GetKind() == KOMA_OU) continue;  // both kings stay
      KifuPosition fewer = kp;
      fewer.SetSquare(file, rank, 0);
      try_fewer(fewer);
    }
    for (int kind = 1; kind <= 7 && !changed; ++kind) {
      if (kp.counts[KIFU_GROUP_SENTE][kind] == 0) continue;
      KifuPosition fewer = kp;
      fewer.counts[KIFU_GROUP_SENTE][kind] = static_cast<int8_t>(fewer.counts[KIFU_GROUP_SENTE][kind] - 1);
      try_fewer(fewer);
    }
  }
  return kp;
}

bool SameLineMove(const KifuMove& a, const KifuMove& b) {
  return a.from_file == b.from_file && a.from_rank == b.from_rank && a.to_file == b.to_file &&
         a.to_rank == b.to_rank && (a.promote != 0) == (b.promote != 0);
}

// The check takes a piece or lands next to gote's king: the one a player
// tries first.
bool Tempting(const KifuPosition& kp, const KifuMove& m) {
  if (!kp.GetSquare(m.to_file, m.to_rank).IsEmpty()) return true;
  for (int f = 1; f <= 9; ++f) {
    for (int r = 1; r <= 9; ++r) {
      const KomaCode k = kp.GetSquare(f, r);
      if (!k.IsEmpty() && k.GetKind() == KOMA_OU && k.GetSide() == 1) {
        return std::abs(f - m.to_file) <= 1 && std::abs(r - m.to_rank) <= 1;
      }
    }
  }
  return false;
}

enum class CheckFate { kRefuted, kMates, kUnknown };

// What becomes of a check (gote to move in after): refuted by *reply with
// no mate behind it, mated on every reply (*longest: the longest proof from
// the check on), or unproven within the budget.
CheckFate FateOfCheck(TrainChecker& checker, const KifuPosition& after, KifuMove* reply, int* longest) {
  *longest = 1;
  bool unknown = false;
  for (const KifuMove& e : FullyLegalMoves(after)) {
    KifuPosition next = after;
    next.MakeMove(e);
    const TrainChecker::Proof proof = checker.Prove(next);
    if (proof.result == TSUME_NOMATE) {
      *reply = e;
      return CheckFate::kRefuted;
    }
    if (proof.result != TSUME_SOLVED) {
      unknown = true;
    } else if (proof.length + 2 > *longest) {
      *longest = proof.length + 2;
    }
  }
  return unknown ? CheckFate::kUnknown : CheckFate::kMates;
}

// Some tempting check other than the line's first move has no mate.
bool HasTrap(TrainChecker& checker, const KifuPosition& start, const KifuMove& first) {
  for (const KifuMove& m : FullyLegalMoves(start)) {
    if (SameLineMove(m, first) || !Tempting(start, m)) continue;
    KifuPosition after = start;
    after.MakeMove(m);
    if (!after.InCheck(1)) continue;
    KifuMove reply;
    int longest = 0;
    if (FateOfCheck(checker, after, &reply, &longest) == CheckFate::kRefuted) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> TrapNotes(TrainChecker& checker, const KifuPosition& start,
                                   const std::vector<KifuMove>& line) {
  std::vector<std::string> notes;
  KifuPosition kp = start;
  for (size_t i = 0; i < line.size(); ++i) {
    if (i % 2 == 0) {
      for (const KifuMove& m : FullyLegalMoves(kp)) {
        if (SameLineMove(m, line[i])) continue;
        KifuPosition after = kp;
        after.MakeMove(m);
        if (!after.InCheck(1)) continue;
        KifuMove reply;
        int longest = 0;
        std::string note = "# ply " + std::to_string(i + 1) + " " + MoveText(m);
        if (Tempting(kp, m)) note += " (tempting)";
        switch (FateOfCheck(checker, after, &reply, &longest)) {
          case CheckFate::kRefuted: note += ": " + MoveText(reply) + " and no mate"; break;
          case CheckFate::kMates: note += ": mates, " + std::to_string(longest) + " plies by the proofs"; break;
          case CheckFate::kUnknown: note += ": unproven"; break;
        }
        notes.push_back(note);
      }
    }
    kp.MakeMove(line[i]);
  }
  return notes;
}

int Compose(const ComposeOptions& options, std::FILE* out) {
  CheckOptions check;
  check.budget = options.budget;
  TrainChecker checker(check, out);
  Drawer drawer(options.seed);
  int found = 0;
  for (int attempt = 0; attempt < options.tries && found < options.count; ++attempt) {
    std::vector<KifuMove> line;
    // Long mates want more in hand.
    const KifuPosition drawn = options.nintei ? drawer.DrawWithKings() : drawer.Draw(options.length >= 11 ? 3 : 2);
    if (!Sound(checker, drawn, options.length, options.nintei, &line)) continue;
    const KifuPosition kp = Trim(checker, drawn, options.length, options.nintei, &line);
    if (options.trap && !HasTrap(checker, kp, line[0])) continue;
    int goal = -1;
    for (int square = 11; options.nintei && square <= 99; ++square) {
      const KomaCode k = square % 10 == 0 ? KomaCode(0) : kp.GetSquare(square / 10, square % 10);
      if (!k.IsEmpty() && k.GetKind() == KOMA_OU && k.GetSide() == 1) goal = square;
    }
    ++found;
    std::fprintf(out, "# ---- composed %d (seed %u, attempt %d)\n%s\n", found, options.seed, attempt,
                 FormatProblemSource(kp, line, 1, 0, goal).c_str());
    if (options.trap) {
      for (const std::string& note : TrapNotes(checker, kp, line)) std::fprintf(out, "%s\n", note.c_str());
    }
    std::fflush(out);
  }
  return found;
}
