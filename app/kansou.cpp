/*
 * Writes a review of a game between a human and the computer from the evaluations stored with the
 * computer's moves. ComposeKansou classifies the ending, turns the evaluations into a series seen
 * from the human's side, evens out runs in it, then weighs the human moves lying between two
 * scores and picks a phrase row by how far the score moved. KansouPhraseTable finds rows in the
 * flat phrase list and varies their wording; Fill puts in numbers and move texts. Move remarks go
 * both to the output and into the record's comments. Reading the record shifts the game's current
 * move, which WriteKansou puts back.
 */
#include "app/kansou.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/engine_interface.h"
#include "records/game_state.h"
#include "records/kifu_notation.h"
#include "records/kifu_record.h"
#include "records/kifu_tree.h"

// Rows 0-6, 7-13, 14-20: reactions to a resignation, a loss on time and a
// loss by perpetual check, by the computer's assessment. 21-35 and 36-50:
// remarks on a human move that lost or gained ground (five bases of three
// rows: expected nothing, the move itself, another move). 51-56: the human's
// attack mates the computer; 57-80: the human is being mated.
const char* const kKansouPhrases[KANSOU_ENTRY_COUNT] = {
    // 0
    "ええっ、私が投げたいくらいの局面だったと思うんですが…。\n",
    "ええっ、私の方がぼろぼろだったと思うんですが。\n",
    "ええっ、私が投げたいくらいの局面だと思いましたが。\n",
    nullptr,
    // 1
    "ええっ、私の方がはっきり苦しかったと思うんですが。\n",
    "ええっ、私の方がかなり苦しかったと思うんですが。\n",
    "ええっ、私の方がはっきり苦しかったと思うんですが。\n",
    nullptr,
    // 2
    "えっ、むしろ私の方が芳しくない局面だと思いましたが。\n",
    "えっ、私の方が少し苦しい局面だと思いましたが。\n",
    "えっ、私の方が芳しくない局面だと思いましたが。\n",
    nullptr,
    // 3
    "えっ、まだこれからの将棋だと思ってましたが。\n",
    "投了ですか？ まだこれからの将棋だと思ってましたが。\n",
    "えっ、まだこれからの将棋だと思ってましたが。\n",
    nullptr,
    // 4
    "私の方が少しいい程度で、まだまだ頑張れたんじゃないでしょうか。\n",
    "投了がお早いですねえ。私の方が少しいい程度かと思ったんですけど。\n",
    "私の方が少しいい程度で、まだまだ頑張れたんじゃないでしょうか。\n",
    nullptr,
    // 5
    "もう少し粘られるかとも思いました。\n",
    "もう少し粘れそうにも思いますが、ちょっと苦しいかもしれませんね。\n",
    "もう少し粘られるかと思いました。\n",
    nullptr,
    // 6
    "これだけ差がついてしまうと投了もやむなしですね。\n",
    nullptr,
    // 7
    "大差で勝っていたのにもったいないですね。\n",
    nullptr,
    // 8
    "せっかく勝っていたのにもったいないですね。\n",
    nullptr,
    // 9
    "リードしていたのにもったいないですね。\n",
    nullptr,
    // 10
    "これからの将棋なのにもったいないですね。\n",
    nullptr,
    // 11
    "まだまだ頑張れたでしょうにもったいないですね。\n",
    nullptr,
    // 12
    "もう少しやれたと思いますが…。\n",
    nullptr,
    // 13
    "ちょっと苦しかったかもしれませんね。\n",
    nullptr,
    // 14 (as row 7)
    "大差で勝っていたのにもったいないですね。\n",
    nullptr,
    // 15 (as row 8)
    "せっかく勝っていたのにもったいないですね。\n",
    nullptr,
    // 16 (as row 9)
    "リードしていたのにもったいないですね。\n",
    nullptr,
    // 17 (as row 10)
    "これからの将棋なのにもったいないですね。\n",
    nullptr,
    // 18 (as row 11)
    "まだまだ頑張れたでしょうにもったいないですね。\n",
    nullptr,
    // 19 (as row 12)
    "もう少しやれたと思いますが…。\n",
    nullptr,
    // 20 (as row 13)
    "ちょっと苦しかったかもしれませんね。\n",
    nullptr,
    // 21
    "%d手目%sとなってはもう負ける気がしませんでした。\n",
    "%d手目%sとなってはこれは勝ったなと感じました。\n",
    nullptr,
    // 22 (as row 21)
    "%d手目%sとなってはもう負ける気がしませんでした。\n",
    "%d手目%sとなってはこれは勝ったなと感じました。\n",
    nullptr,
    // 23
    "%d手目%sとなってはもう負ける気がしませんでした。%sの方が良かったかもしれません。\n",
    "%d手目%sとなってはこれは勝ったなと感じました。%sの方が良かったかもしれません。\n",
    nullptr,
    // 24
    "%d手目%sはちょっとまずいのではないでしょうか。\n",
    "%d手目%sはあまり筋が良くないと感じました。\n",
    nullptr,
    // 25
    "%d手目%sはどうかと思います。もっとも他の手も難しいところですが。\n",
    "%d手目%sしかないようでは、あなたが結構苦しいと思います。\n",
    nullptr,
    // 26
    "%d手目%sはどうかと思います。ここでは、%sくらいなら頑張れたと思いますが。\n",
    "%d手目%sよりは%sくらいの方がまだましだったかもしれません。\n",
    "%d手目%sでは%sとされたほうが難しいところがあったと思います。\n",
    nullptr,
    // 27
    "%d手目%sで形勢が私に傾いたと思います。\n",
    "%d手目%sでは急に私が良くなったと思いました。\n",
    nullptr,
    // 28
    "%d手目%sはどうかと思います。もっとも他の手も難しいですし、すでに私が有利だったのかもしれません。\n",
    "%d手目%sしかないようでは、すでにあなたが苦しい形勢に思えます。\n",
    nullptr,
    // 29
    "%d手目%sはどうかと思います。ここでは、%sならまだあなたが有利だったと思いました。\n",
    "%d手目%sよりは%sとしておけばリードを保てたのではないでしょうか。\n",
    "%d手目%sでは%sとされると私が苦しかったと思います。\n",
    nullptr,
    // 30
    "%d手目%sであなたのリードが縮まってしまいましたね。\n",
    "%d手目%sはいまいちな手ではないでしょうか。\n",
    nullptr,
    // 31
    "%d手目%s以外の手も難しいかもしれませんが、このあたりで少し私の方も面白くなってきました。\n",
    "%d手目%sは仕方ないところかもしれませんが、このあたりで私の方も幾分盛り返した感じもしました。\n",
    nullptr,
    // 32
    "%d手目%sは危ない手ではないでしょうか。ここでは%sくらいを考えていました。\n",
    "%d手目%sよりは%sくらいの方が無難だったように思いました。\n",
    "%d手目%sでは%sとされる手が嫌だったんですが。\n",
    nullptr,
    // 33 (as row 24)
    "%d手目%sはちょっとまずいのではないでしょうか。\n",
    "%d手目%sはあまり筋が良くないと感じました。\n",
    nullptr,
    // 34
    "%d手目%sはどうかと思います。もっとも他の手も難しいですし、流れが私に向いてきたのでしょう。\n",
    "%d手目%sしかないようでは、あなたもちょっと苦しい局面だったと思います。\n",
    nullptr,
    // 35
    "%d手目%sはどうかと思います。ここでは、%sくらいで私が苦しい局面だったと思います。\n",
    "%d手目%sと指すよりは%sであなたが十分のように思いました。\n",
    "%d手目%sでは%sとされるとはっきりと私がだめだと思いました。\n",
    nullptr,
    // 36
    "%d手目%sとされてはもう勝てる気がしませんでした。\n",
    "%d手目%sとされてはもう打つ手がないと思いました。\n",
    nullptr,
    // 37 (as row 36)
    "%d手目%sとされてはもう勝てる気がしませんでした。\n",
    "%d手目%sとされてはもう打つ手がないと思いました。\n",
    nullptr,
    // 38 (as row 36)
    "%d手目%sとされてはもう勝てる気がしませんでした。\n",
    "%d手目%sとされてはもう打つ手がないと思いました。\n",
    nullptr,
    // 39
    "%d手目%sでさらにあなたの形勢が良くなった気がしました。\n",
    "%d手目%sでリードを広げられた感じがしました。\n",
    nullptr,
    // 40
    "%d手目%sでさらにあなたの形勢が良くなったと思いました。\n",
    "%d手目%sでリードを広げられた感じがしました。\n",
    nullptr,
    // 41
    "%d手目%sでさらにあなたの形勢が良くなったと感じました。\n",
    "%d手目%sでリードを広げられた感じがしました。\n",
    nullptr,
    // 42
    "%d手目%sで形勢を逆転されてしまったと感じました。\n",
    "%d手目%sでいきなり不利になった気がしました。\n",
    nullptr,
    // 43
    "%d手目%sで形勢を逆転されたように思いました。\n",
    "%d手目%sでいきなり不利になった気がしました。\n",
    nullptr,
    // 44
    "%d手目%sで形勢をひっくり返されてしまった気がしました。\n",
    "%d手目%sでいきなり不利になった気がしました。\n",
    nullptr,
    // 45
    "%d手目%sは形勢を挽回する味のある手だと感じました。\n",
    "%d手目%sで差を詰められたと思いました。\n",
    nullptr,
    // 46
    "%d手目%sは形勢を挽回する味のある手だと思いました。\n",
    "%d手目%sで差を詰められたと思いました。\n",
    nullptr,
    // 47
    "%d手目%sは予想外な味のある手だと思いました。\n",
    "%d手目%sでは%sだと思っていたのですが、読みが甘かったようです。\n",
    nullptr,
    // 48
    "%d手目%sを見落としていました。これでかなりあなたに形勢を挽回されてしまいました。\n",
    "%d手目%sをうっかりしていました。これであなたに差を大きく詰められました。\n",
    nullptr,
    // 49
    "%d手目%sに気づいてはいたのですが、これでかなりあなたに形勢を挽回されてしまいました。\n",
    "%d手目%sはわかってはいたのですが、これであなたに差を大きく詰められました。\n",
    nullptr,
    // 50 (as row 48)
    "%d手目%sを見落としていました。これでかなりあなたに形勢を挽回されてしまいました。\n",
    "%d手目%sをうっかりしていました。これであなたに差を大きく詰められました。\n",
    nullptr,
    // 51
    "%d手目までは優勢だと思っていましたが%sとされてみると、実は私の玉がどうしようもないことに気付き、泣きたくなりました。\n",
    "%d手目までは有利だと思っていましたが%s以下、私の玉がどうしようもないことに突然気付き呆然としました。\n",
    nullptr,
    // 52
    "%d手目%sではまだまだだと思っていた局面が実は圧倒的不利だということに気付ましたが時既に遅く、そのまま一気に寄せられてしまいました。\n",
    nullptr,
    // 53
    "%d手目%s以下、一気に寄せられてしまいました。\n",
    nullptr,
    // 54 (as row 51)
    "%d手目までは優勢だと思っていましたが%sとされてみると、実は私の玉がどうしようもないことに気付き、泣きたくなりました。\n",
    "%d手目までは有利だと思っていましたが%s以下、私の玉がどうしようもないことに突然気付き呆然としました。\n",
    nullptr,
    // 55 (as row 52)
    "%d手目%sではまだまだだと思っていた局面が実は圧倒的不利だということに気付ましたが時既に遅く、そのまま一気に寄せられてしまいました。\n",
    nullptr,
    // 56
    "%d手目%s以下、どうしようもありませんでした。\n",
    nullptr,
    // 57
    "%d手目%sはちょっとまずかったですね。%sから一気にあなたの玉が寄せられてしまいました。\n",
    nullptr,
    // 58
    "%d手目%s以下は%sから一気にあなたの玉が寄せられてしまいましたね。\n",
    nullptr,
    // 59 (as row 58)
    "%d手目%s以下は%sから一気にあなたの玉が寄せられてしまいましたね。\n",
    nullptr,
    // 60
    "%d手目%sはちょっとまずかったですね。%sからはあなたの寄りまで一本道でした。\n",
    nullptr,
    // 61
    "%d手目%s以下は%sからあなたの寄りまで一本道でした。\n",
    nullptr,
    // 62 (as row 61)
    "%d手目%s以下は%sからあなたの寄りまで一本道でした。\n",
    nullptr,
    // 63
    "%d手目%sはちょっとまずかったですね。%sから一気にあなたの玉が寄せられてしまいました。%sとしていればなんでもなかったように思いましたが。\n",
    nullptr,
    // 64
    "%d手目%s以下は%sから一気にあなたの玉が寄せられてしまいましたね。%sとしていればまだまだだと思いましたが。\n",
    nullptr,
    // 65 (as row 58)
    "%d手目%s以下は%sから一気にあなたの玉が寄せられてしまいましたね。\n",
    nullptr,
    // 66
    "%d手目%sはちょっとまずかったですね。%sからはあなたの寄りまで一本道でした。%sとしていればなんでもなかったように思いましたが。\n",
    nullptr,
    // 67
    "%d手目%s以下は%sからあなたの寄りまで一本道でした。%sとしていればまだまだだと思いましたが。\n",
    nullptr,
    // 68 (as row 61)
    "%d手目%s以下は%sからあなたの寄りまで一本道でした。\n",
    nullptr,
    // 69
    "%d手目%sはちょっとまずかったですね。%sから一気にあなたの玉が詰まれてしまいました。\n",
    nullptr,
    // 70
    "%d手目%s以下は%sから一気にあなたの玉が詰まれてしまいましたね。\n",
    nullptr,
    // 71 (as row 70)
    "%d手目%s以下は%sから一気にあなたの玉が詰まれてしまいましたね。\n",
    nullptr,
    // 72
    "%d手目%sはちょっとまずかったですね。%sからはあなたの詰みまで一本道でした。\n",
    nullptr,
    // 73
    "%d手目%s以下は%sからあなたの詰みまで一本道でした。\n",
    nullptr,
    // 74 (as row 73)
    "%d手目%s以下は%sからあなたの詰みまで一本道でした。\n",
    nullptr,
    // 75
    "%d手目%sはちょっとまずかったですね。%sから一気にあなたの玉が詰まれてしまいました。%sとしていればなんでもなかったように思いましたが。\n",
    nullptr,
    // 76
    "%d手目%s以下は%sから一気にあなたの玉が詰まれてしまいましたね。%sとしていればまだまだだと思いましたが。\n",
    nullptr,
    // 77 (as row 70)
    "%d手目%s以下は%sから一気にあなたの玉が詰まれてしまいましたね。\n",
    nullptr,
    // 78
    "%d手目%sはちょっとまずかったですね。%sからはあなたの詰みまで一本道でした。%sとしていればなんでもなかったように思いましたが。\n",
    nullptr,
    // 79
    "%d手目%s以下は%sからあなたの詰みまで一本道でした。%sとしていればまだまだだと思いましたが。\n",
    nullptr,
    // 80 (as row 73)
    "%d手目%s以下は%sからあなたの詰みまで一本道でした。\n",
    nullptr,
};

namespace {

constexpr int32_t kNoScore = KifuAnalysis::kNoEvaluation;
constexpr int64_t kMateScore = 1000000;

constexpr const char* kLevelWords[6] = {"よちよち", "ビギナー", "初級", "中級", "上級", "マスター"};
// The order matters: the index is also the offset into the seven-row reaction groups, from the
// computer losing (0) to the computer winning (6).
constexpr const char* kAssessmentWords[7] = {"敗勢", "不利", "指しにくい", "互角", "指しやすい", "優勢", "勝勢"};
constexpr char kUnknownWord[] = "不明";
constexpr char kHeading[] = "感想のレベル：";
constexpr char kMoveCount[] = "%d手までで";

// The outcome sentence of each class; null where the game has no review.
constexpr const char* kOutcomes[11] = {
    "あなたが詰まれました。\n",
    "あなたが投了しました。\n%s",
    "あなたが時間切れにより負けました。\n%s",
    nullptr,
    nullptr,
    "あなたが連続王手の千日手により負けました。\n%s",
    "翠嶺将棋が詰まれました。\n",
    "翠嶺将棋が投了しました。\n",
    "翠嶺将棋が時間切れで負けました。\n",
    "千日手の引き分けでした。\n",
    nullptr,
};

// Fills a phrase: %d takes the number, each %s the next text (empty once
// they run out), %% a percent sign. Two-byte characters are copied whole.
std::string Fill(const char* format, int number, const std::string& s1 = {}, const std::string& s2 = {},
                 const std::string& s3 = {}) {
  const std::string* texts[3] = {&s1, &s2, &s3};
  int next = 0;
  std::string out;
  for (const char* p = format; *p != '\0';) {
    const int n = CharByteLength(p);
    if (n == 1 && p[0] == '%' && p[1] == 'd') {
      out += std::to_string(number);
      p += 2;
    } else if (n == 1 && p[0] == '%' && p[1] == 's') {
      // Texts are taken strictly in order, so a phrase with fewer %s than texts simply drops the
      // later ones.
      if (next < 3) out += *texts[next++];
      p += 2;
    } else if (n == 1 && p[0] == '%' && p[1] == '%') {
      out += '%';
      p += 2;
    } else {
      // A lone % or an unknown %x also lands here and is copied as it stands.
      out.append(p, static_cast<size_t>(n));
      p += n;
    }
  }
  return out;
}

// Puts the game's current move on the selected line's node at the ply.
KifuMoveNode* MoveTo(GameState& game, int ply) {
  KifuRecord* record = game.record;
  // A node must exist at the ply and its `next` must be set, for the last ply as well, since the
  // position is read through it.
  KifuMoveNode* node = record->GetNodeAtPly(record->root, ply);
  game.current = node;
  *game.position = node->next->position;
  return node;
}

// The selected move after the node, or none.
const KifuMoveNode* NextOnLine(const KifuRecord& record, KifuMoveNode* node) {
  KifuMoveNode* child = record.GetChild(node, -1);
  // GetChild answering the node itself counts as having no child.
  return child != node ? child : nullptr;
}

std::string TextOf(const KifuMoveNode* node) {
  if (node == nullptr) return {};
  const char* text = node->GetSharedText().GetText();
  return text != nullptr ? text : "";
}

// Swing thresholds by the kind of think stored with a move.
int Threshold(int32_t kind, int small, int middle, int large) { return kind <= 1 ? small : kind == 2 ? middle : large; }

void Comment(GameState& game, int ply, const std::string& text) {
  if (game.record->SetComment(ply, text.c_str())) game.modified = 1;
}

}  // namespace

void KansouPhraseTable::Build() {
  int at = 0;
  // Row numbers come only from the order of the list: a null closes a row and the next entry opens
  // the following one. Row 0 holds entries 0-2 with its null at 3, so row 1 starts at 4. Adding or
  // removing a null shifts every later row away from the numbers used in ComposeKansou.
  for (int row = 0; row < KANSOU_ROW_COUNT; ++row) {
    firstIndex_[row] = at;
    first_[row] = &kKansouPhrases[at];
    int count = 0;
    while (at < KANSOU_ENTRY_COUNT && kKansouPhrases[at] != nullptr) {
      ++count;
      ++at;
    }
    count_[row] = count;
    ++at;  // the row's closing entry
  }
  std::fill(std::begin(uses_), std::end(uses_), 0);
}

const char* KansouPhraseTable::Pick(int row, const std::function<int()>& random) {
  // An unknown or empty row gives an empty string, not null, so Fill can take the result as it is.
  if (row < 0 || row >= KANSOU_ROW_COUNT || count_[row] <= 0) return "";
  // Only the least used phrases of the row compete, so no wording comes back before the others in
  // its row have had a turn. Without a random source r is 0 and the phrases come in list order.
  const int first = firstIndex_[row];
  int fewest = uses_[first];
  for (int i = 1; i < count_[row]; ++i) fewest = std::min(fewest, uses_[first + i]);
  int c = 0;
  for (int i = 0; i < count_[row]; ++i) c += uses_[first + i] == fewest ? 1 : 0;
  const int r = random ? random() & 0x7FFF : 0;
  // Scales r, 0 to 32767, to a place among the c tied phrases. With c = 3 and r = 16384, 49152 /
  // 32768 gives 1, the second of them; the largest r gives 2, so n stays below c.
  int n = c * r / 32768;
  for (int i = 0; i < count_[row]; ++i) {
    if (uses_[first + i] != fewest) continue;
    if (n-- == 0) {
      ++uses_[first + i];
      return kKansouPhrases[first + i];
    }
  }
  return "";
}

const char* KansouPhraseTable::PickFromRange(int index, int base, const std::function<int()>& random) {
  // AssessmentWord answers -1 for a missing score, which ends here as an empty reaction.
  if (index < 0 || index > 6) return "";
  return Pick(base + index, random);
}

const char* KansouPhraseTable::PickResign(int index, const std::function<int()>& random) {
  return PickFromRange(index, 0, random);
}

const char* KansouPhraseTable::PickTimeUp(int index, const std::function<int()>& random) {
  return PickFromRange(index, 7, random);
}

const char* KansouPhraseTable::PickPerpetual(int index, const std::function<int()>& random) {
  return PickFromRange(index, 14, random);
}

int ClassifyGameResult(GameState& game, int human_side) {
  const int n = game.record->GetLineLength();
  const KifuMoveNode* node = MoveTo(game, n);
  // Odd plies belong to side 0 and even ones to side 1, so this tells whether the human was the
  // side at the final ply. For a mate, resignation or loss on time that side is the loser; for a
  // win by foul or by declaration it is the winner.
  const bool human = human_side != n % 2;
  switch (node->move.type) {
    case SASHITE_TSUMI: return human ? KANSOU_HUMAN_MATED : KANSOU_COMPUTER_MATED;
    case SASHITE_TORYO: return human ? KANSOU_HUMAN_RESIGNED : KANSOU_COMPUTER_RESIGNED;
    case SASHITE_KIREMAKE: return human ? KANSOU_HUMAN_TIME_UP : KANSOU_COMPUTER_TIME_UP;
    case SASHITE_HANSOKUGACHI: return human ? KANSOU_OTHER : KANSOU_HUMAN_FOUL;
    case SASHITE_KACHI: return human ? KANSOU_OTHER : KANSOU_COMPUTER_DECLARED;
    case SASHITE_SENNICHITE: return KANSOU_REPETITION;
    // These two types name the offending side themselves, so the ply plays no part.
    case SASHITE_SENNICHITE_GOTEOUTE: return human_side == 1 ? KANSOU_HUMAN_PERPETUAL : KANSOU_OTHER;
    case SASHITE_SENNICHITE_SENTEOUTE: return human_side == 0 ? KANSOU_HUMAN_PERPETUAL : KANSOU_OTHER;
    default: return KANSOU_OTHER;
  }
}

int AssessmentWord(int score, int side, std::string& out) {
  if (score == kNoScore) {
    out = kUnknownWord;
    return -1;
  }
  // Seen from `side`, widened so that the negation cannot overflow. The bands mirror each other:
  // -100 to 100 is even (3), 101 to 500 is 4 and -500 to -101 is 2. A score of 300 for side 1
  // becomes -300, hence 2.
  const int64_t v = side == 0 ? int64_t{score} : -int64_t{score};
  const int index = v > 1100 ? 6 : v > 500 ? 5 : v > 100 ? 4 : v > -101 ? 3 : v > -501 ? 2 : v > -1101 ? 1 : 0;
  out = kAssessmentWords[index];
  return index;
}

void ComposeKansou(GameState& game, int human_side, int level, std::string& out,
                   const std::function<int()>& random) {
  KansouPhraseTable phrases;
  // Fills the row index that Pick reads, and zeroes the use counts, so the rotation of wordings
  // covers one review.
  phrases.Build();
  out.clear();
  KifuRecord& record = *game.record;

  // The last ordinary move of the line.
  int k = record.GetLineLength();
  // The ending has a node of its own on the line, so k steps back over whatever is not an ordinary
  // move: a resignation at ply 81 leaves k at 80.
  const KifuMoveNode* last = MoveTo(game, k);
  while (k >= 1 && last->move.type != SASHITE_NORMAL) last = MoveTo(game, --k);
  if (k < 1) return;

  const int computer_side = 1 - human_side;
  // Only the computer's moves are used as a source of scores. When the human made the last
  // ordinary move the closing score is unknown and the outcome gets no reaction.
  const int32_t closing = (k - 1) % 2 == computer_side ? last->analysis.evaluation : kNoScore;
  // Goes back to the true end of the line, because the loop above has left the current move at k.
  const int result = ClassifyGameResult(game, human_side);
  std::string word;
  const int assessment = AssessmentWord(closing, computer_side, word);

  const char* outcome = result >= 0 && result <= 10 ? kOutcomes[result] : nullptr;
  // An ending without a sentence leaves `out` empty and the record's comments untouched.
  if (outcome == nullptr) return;
  const std::string heading = std::string(kHeading) + kLevelWords[std::clamp(level, 0, 5)];
  std::string reaction;
  if (result == KANSOU_HUMAN_RESIGNED) reaction = phrases.PickResign(assessment, random);
  if (result == KANSOU_HUMAN_TIME_UP) reaction = phrases.PickTimeUp(assessment, random);
  if (result == KANSOU_HUMAN_PERPETUAL) reaction = phrases.PickPerpetual(assessment, random);
  out = heading + "\n\n" + Fill(kMoveCount, k) + Fill(outcome, 0, reaction);
  Comment(game, 0, heading);
  // Level 0 stops after the heading and the outcome. Above that the level changes nothing but the
  // word in the heading.
  if (level <= 0) return;

  // One record per computer move, in the human's view, and the closing one.
  const int sign = 1 - 2 * human_side;
  // Record i is the computer's move i, counted from 0, and index m is the closing entry. With k =
  // 80 and the computer on side 1, plies 2 to 80 fill records 0 to 39, m is 40 and the size is 42.
  std::vector<int64_t> score(static_cast<size_t>((k + 1) / 2 + 2), kNoScore);
  std::vector<int32_t> kind(score.size(), 0);
  int m = 0;
  for (int p = computer_side + 1; p <= k; p += 2) {
    const int i = (p - 1) / 2;
    const KifuMoveNode* node = record.GetLineNode(p);
    if (node == nullptr) break;
    const int32_t stored = node->analysis.evaluation;
    // The no-score marker is kept out of the sign change so that the filling loops below still
    // recognise it.
    score[static_cast<size_t>(i)] = stored == kNoScore ? int64_t{kNoScore} : int64_t{stored} * sign;
    kind[static_cast<size_t>(i)] = node->analysis.kind;
    m = i + 1;
  }
  auto S = [&score](int i) -> int64_t& { return score[static_cast<size_t>(i)]; };
  // Only a mate, or the computer's resignation, gives the closing entry a score of its own.
  // Otherwise it is filled from the record before it.
  S(m) = result == KANSOU_HUMAN_MATED                                      ? -kMateScore
         : result == KANSOU_COMPUTER_MATED || result == KANSOU_COMPUTER_RESIGNED ? kMateScore
                                                                                 : int64_t{kNoScore};
  // A missing score takes the next one set, else the one before.
  for (int i = m - 1; i >= 0; --i)
    if (S(i) == kNoScore) S(i) = S(i + 1);
  // Picks up what the backward pass could not fill, the gaps with no later score. From none, 120,
  // none, none the backward pass makes 120, 120, none, none and this one 120 throughout. A game
  // without a single score becomes all zeros.
  for (int i = 0; i <= m; ++i)
    if (S(i) == kNoScore) S(i) = i == 0 ? 0 : S(i - 1);

  // A run of moves that takes the evaluation one way is credited, as a
  // whole, to the move that started it.
  if (m >= 3) {
    // The scores are changed in place, so later steps see the levelled values. Take 0, 250, 300,
    // 420, 100 with a swing of 200: the rise at record 1 runs on to 420, records 1 and 2 become
    // 420, and the whole gain falls on the first step while the next two show none. A step back of
    // up to 50 does not end a run. The closing entry stays outside runs, so its mate score is not
    // spread by them.
    for (int i = 1; i <= m - 2; ++i) {
      const int swing = Threshold(kind[static_cast<size_t>(i - 1)], 200, 300, 400);
      const int64_t d = S(i) - S(i - 1);
      if (d >= swing && !(S(i + 1) + 50 < S(i))) {
        int e = i + 1;
        while (e + 1 <= m - 1 && S(e + 1) >= S(e) - 50) ++e;
        for (int j = i; j < e; ++j) S(j) = S(e);
      } else if (d <= -swing && !(S(i + 1) - 50 > S(i))) {
        int e = i + 1;
        while (e + 1 <= m - 1 && S(e + 1) <= S(e) + 50) ++e;
        for (int j = i; j < e; ++j) S(j) = S(e);
      }
    }
  }

  // The lowest and highest score from each record to the last.
  std::vector<int64_t> lowest(score.size(), 0), highest(score.size(), 0);
  // Built from the back, and without the closing entry at m. These let the remarks below ask
  // whether an advantage held for the rest of the game.
  for (int i = m - 1; i >= 0; --i) {
    const size_t u = static_cast<size_t>(i);
    lowest[u] = i == m - 1 ? score[u] : std::min(score[u], lowest[u + 1]);
    highest[u] = i == m - 1 ? score[u] : std::max(score[u], highest[u + 1]);
  }

  for (int i = 1; i <= m - 1; ++i) {
    // P is the ply of the computer's record i, and the human move judged is the one just before
    // it. With the computer on side 1 and i = 1, move 3 is weighed by the scores of moves 2 and 4.
    // Record 0 has no earlier score to compare with, so the loop starts at 1.
    const int P = computer_side + 1 + 2 * i;
    const int ply = P - 1;
    // Q is the score after the human's move, R the one before it and G the change: from 150 to
    // -300 gives G = -450, ground lost by the human.
    const int64_t Q = S(i), L = lowest[static_cast<size_t>(i)], H = highest[static_cast<size_t>(i)];
    const int64_t R = S(i - 1), G = Q - R;

    KifuMoveNode* human = MoveTo(game, ply);
    const int32_t think = human->analysis.kind;
    const int T1 = Threshold(think, 200, 300, 400);
    const int T2 = Threshold(think, 500, 600, 800);
    const int T3 = Threshold(think, 1000, 1200, 1600);
    const std::string A = TextOf(human);
    const std::string B = TextOf(NextOnLine(record, human));

    // Whether the computer had expected this move, or another one.
    int c = 0;
    std::string C;
    // The computer's previous move carries the reply it expected from the human.
    const KifuMoveNode* before = MoveTo(game, P - 2);
    const int32_t predicted = before->analysis.predicted_reply;
    int32_t decoded[5] = {0, 0, 0, 0, 0};
    // Without a usable prediction c stays 0. Otherwise it becomes 1 when the human played the
    // expected move and 2 when not, and is later added to the base row.
    if (predicted != 0 && predicted != -2 && computer_yosoku_convert(predicted, decoded) == 0) {
      const KifuMove& played = human->move;
      if (decoded[0] == played.from_file && decoded[1] == played.from_rank && decoded[2] == played.to_file &&
          decoded[3] == played.to_rank && decoded[4] == played.promote) {
        c = 1;
      } else {
        c = 2;
        const KifuPosition& position = before->next->position;
        // The decoded move has only squares and promotion; CompleteMove must succeed on the
        // position it would be played from before its text can be written.
        KifuMove expected(decoded[0], decoded[1], decoded[2], decoded[3], 0, 0, decoded[4], SASHITE_NORMAL);
        if (position.CompleteMove(expected)) {
          TextString text;
          WriteMoveText(position, expected, before->move.to_file, before->move.to_rank, text);
          if (text.GetText() != nullptr) C = text.GetText();
        }
      }
    }
    // Returns to the human's move after the look at P - 2.
    MoveTo(game, ply);

    // The score is at mate from here to the last record, so the human's attack has decided the
    // game. The row depends on how the computer stood before: R = 50 gives 52, and with five or
    // more records left it becomes 55. The review ends at this move.
    if (Q == kMateScore && L == kMateScore) {
      int row = R < -200 ? 51 : R < 200 ? 52 : 53;
      if (m - i >= 5) row += 3;
      const std::string remark = Fill(phrases.Pick(row, random), ply, A);
      Comment(game, ply, remark);
      out += remark;
      break;
    }
    if (Q <= -kMateScore) {
      // The offsets add up to one row of 57-80. With R = 300, another move expected, six records
      // left and no score under -1000000, it is 57 + 6 + 3 = 66, whose three slots take A, B and
      // C.
      int row = R > 200 ? 57 : R > -200 ? 58 : 59;
      if (c == 2) row += 6;
      if (m - i >= 5) row += 3;
      // The comparison is strict: the closing value of a mated human is exactly -1000000, so only
      // a stored score beyond that selects the last twelve rows.
      if (L < -kMateScore) row += 12;
      const std::string remark = Fill(phrases.Pick(row, random), ply, A, B, C);
      Comment(game, ply, remark);
      out += remark;
      break;
    }
    // A game already decided before the move, and staying so to the last record, gets no remark.
    if ((R <= -1000 && H <= -1000) || (R >= 1000 && L >= 1000)) continue;

    int lost = -1;
    // The first match wins, so the order carries meaning. At the lowest thresholds (200, 500,
    // 1000) a fall from 300 to -300 passes over 21 and 24 and takes 27, an advantage turned over.
    // The -1 branch in the middle deliberately keeps the milder rows after it from applying to a
    // score already below -T2. Row 33 is left for falls from 1000 or more.
    if (R > -1000) {
      if (Q <= -1000 && H <= -1000) lost = 21;
      else if (R < 0 && G < -T1) lost = 24;
      else if (R > 0 && Q < 0 && G < -T2) lost = 27;
      else if (Q < -T2) lost = -1;
      else if (R < 1000 && G < -T2 && L < 200) lost = 30;
      else if (G < -T3 && L < 200) lost = 33;
    }
    int gained = -1;
    // The mirror for ground won. Row 48 is reached only from -1000 or worse, as a smaller deficit
    // with that gain has already taken 45: from -1500 to -300 is a gain of 1200, over the lowest
    // T3 of 1000.
    if (R < 1000) {
      if (Q >= 1000 && L >= 1000) gained = 36;
      else if (R > 0 && G > T1) gained = 39;
      else if (R < 0 && Q > 0 && G > T2) gained = 42;
      else if (Q > T2) gained = -1;
      else if (R > -1000 && G > T2) gained = 45;
      else if (G > T3) gained = 48;
    }
    std::string remarks;
    // A base in `lost` needs a fall and one in `gained` a rise, so at most one is set for a move.
    // These rows take the played move and the expected one, without the computer's answer B.
    for (int base : {lost, gained}) {
      if (base >= 0) remarks += Fill(phrases.Pick(base + c, random), ply, A, C);
    }
    if (remarks.empty()) continue;
    Comment(game, ply, remarks);
    out += remarks;
  }
}

void WriteKansou(GameState& game, int human_side, int level, std::string& out,
                 const std::function<int()>& random) {
  // Read before the review starts, since ComposeKansou leaves the current move wherever it last
  // looked.
  const int ply = game.current->next->ply;
  ComposeKansou(game, human_side, level, out, random);
  MoveTo(game, ply);
}
