#!/usr/bin/env python3
"""Writes the KIF test fixtures as CP932 text with CR LF line ends.

Run from this folder; the fixtures are committed, so this only needs to run
again after a fixture is changed here.
"""


def move(number, text, seconds, total):
    """A move line: number in four columns, the text padded to 13 bytes, the
    time of the move and the running total of the side that moved."""
    pad = " " * max(0, 13 - len(text.encode("cp932")))
    return "%4d %s%s(%2d:%02d/%02d:%02d:%02d) " % (
        number, text, pad, seconds // 60, seconds % 60,
        total // 3600, total // 60 % 60, total % 60)


SEP = "#--separator--"

BRANCH = [
    "# ---- 分岐棋譜(BKF)形式棋譜ファイル",
    "# ----   saved by 翠嶺将棋４",
    "対局日：2024/05/01",
    "表題：二枚落ち研究",
    "棋戦：練習対局",
    "場所：東京",
    "手合割：二枚落ち",
    "下手：山田",
    "上手：佐藤",
    "手数----指手---------消費時間--",
    "*二枚落ち定跡の研究",
    move(1, "６二銀(71)", 10, 10),
    "*上手の定跡",
    move(2, "７六歩(77)", 5, 5),
    move(3, "５四歩(53)", 6005, 6015),
    "#% label kyoku1",
    move(4, "２六歩(27)", 30, 35),
    move(5, "５三銀(62)", 20, 6035),
    move(6, "２五歩(26)", 7, 42),
    move(7, "４四歩(43)", 60, 6095),
    move(8, "２四歩(25)", 15, 57),
    move(9, "同　歩(23)", 2, 6097),
    move(10, "同　飛(28)", 3, 60),
    "*飛車先を",
    "*交換した",
    move(11, "投了", 3, 6100),
    "*まで10手で下手の勝ち",
    SEP,
    move(11, "２三歩打", 9, 6106),
    move(12, "２八飛(24)", 4, 64),
    SEP,
    move(4, "５六歩(57)", 12, 17),
    SEP,
    move(1, "５四歩(53)", 4, 4),
    move(2, "７六歩(77)", 2, 2),
    move(3, "６二銀(71)", 1, 5),
    "#% goto kyoku1",
    SEP,
]

# A mate problem as people write it: the attacker's hand only, the
# defender's left out, comments and blank lines in the header.
TSUME = [
    "# 詰将棋の例",
    "表題：三手詰",
    "作者：無名",
    "",
    "後手の持駒：",
    "  ９ ８ ７ ６ ５ ４ ３ ２ １",
    "+---------------------------+",
    "| ・ ・ ・ ・ ・ ・v玉v桂v香|一",
    "| ・ ・ ・ ・ ・ ・ ・ ・ ・|二",
    "| ・ ・ ・ ・ ・ ・v歩 ・v歩|三",
    "| ・ ・ ・ ・ ・ ・ ・ ・ ・|四",
    "| ・ ・ ・ ・ ・ ・ ・ 桂 ・|五",
    "| ・ ・ ・ ・ ・ ・ ・ ・ ・|六",
    "| ・ ・ ・ ・ ・ ・ ・ ・ ・|七",
    "| ・ ・ ・ ・ ・ ・ ・ ・ ・|八",
    "| ・ ・ ・ ・ ・ ・ ・ ・ ・|九",
    "+---------------------------+",
    "先手の持駒：金　銀二　",
    "*銀を捨てて",
    "*金で詰み",
    "手数----指手---------消費時間--",
    move(1, "４二銀打", 0, 0),
    move(2, "同　玉(31)", 0, 0),
    move(3, "３三桂(25)", 0, 0),
]


def write(name, lines):
    with open(name, "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode("cp932"))


if __name__ == "__main__":
    write("branch.bkf", BRANCH)
    write("tsume.kif", TSUME)
