#!/usr/bin/env python3
"""Writes the game fixtures of the KI2, VQF and CSA tests as CP932 text with
CR LF line ends: whole KIF games (an even game, a two-piece handicap and a
set-up position; drops, promotions and 同 moves in each) and a VQF file.

Run from this folder; the fixtures are committed.
"""

from make_fixtures import move, write

COLUMNS = "手数----指手---------消費時間--"


def game(header, moves, first_side=0):
    """Header lines, the column line and numbered move lines. moves holds
    (text, seconds) pairs and lines of its own (str) such as comments; the
    running totals follow the side that moved."""
    lines = list(header) + [COLUMNS]
    totals = [0, 0]
    number = 0
    for item in moves:
        if isinstance(item, str):
            lines.append(item)
            continue
        if isinstance(item[0], int):  # (number, text, seconds): a variation
            number, text, seconds = item
        else:
            number += 1
            text, seconds = item
        side = (number - 1 + first_side) % 2
        totals[side] += seconds
        lines.append(move(number, text, seconds, totals[side]))
    return lines


EVEN = game([
    "対局日：2024/06/01",
    "棋戦：研究会",
    "手合割：平手",
    "先手：甲野",
    "後手：乙山",
], [
    ("７六歩(77)", 3), ("３四歩(33)", 5), ("２六歩(27)", 2), ("８四歩(83)", 7),
    ("２五歩(26)", 4), ("８五歩(84)", 6), ("７八金(69)", 12), ("３二金(41)", 9),
    ("２四歩(25)", 30), ("同　歩(23)", 4), ("同　飛(28)", 2), ("８六歩(85)", 61),
    "*飛車先の交換",
    ("同　歩(87)", 5), ("同　飛(82)", 3), ("３四飛(24)", 45), ("３三角(22)", 20),
    ("８七歩打", 8), ("８二飛(86)", 6), ("３三角成(88)", 15), ("同　桂(21)", 2),
    ("同　飛成(34)", 1), ("同　金(32)", 3), ("４五角打", 120), ("２八飛打", 40),
    ("２三角成(45)", 33), ("２九飛成(28)", 9), ("投了", 5),
    (25, "６八玉(59)", 10), (26, "投了", 0),
])

NIMAI = game([
    "表題：二枚落ち",
    "手合割：二枚落ち",
    "下手：丙",
    "上手：丁",
], [
    ("６二銀(71)", 1), ("７六歩(77)", 2), ("５四歩(53)", 3), ("２六歩(27)", 4),
    ("５三銀(62)", 5), ("２五歩(26)", 6), ("４四歩(43)", 7), ("２四歩(25)", 8),
    ("同　歩(23)", 9), ("同　飛(28)", 10), ("２三歩打", 11), ("２六飛(24)", 12),
    ("３二金(41)", 13), ("１六歩(17)", 14), ("１四歩(13)", 15), ("２四歩打", 16),
    ("同　歩(23)", 17), ("同　飛(26)", 18), ("２三歩打", 19), ("２三飛成(24)", 20),
    ("同　金(32)", 21), ("２四歩打", 22), ("同　金(23)", 23), ("５八金(49)", 24),
    ("２八飛打", 25), ("４八銀(39)", 26), ("２九飛成(28)", 27), ("反則勝ち", 0),
], first_side=1)

SETUP = game([
    "手合割：その他",
    "後手の持駒：歩二　",
    "  ９ ８ ７ ６ ５ ４ ３ ２ １",
    "+---------------------------+",
    "| ・ ・ ・v金v玉v金 ・ ・ ・|一",
    "| ・ ・ ・ ・ ・ ・ ・ ・ ・|二",
    "| ・ ・ ・v歩v歩v歩 ・ ・ ・|三",
    "| ・ ・ ・ ・ ・ ・ ・ ・ ・|四",
    "| ・ ・ ・ ・ ・ ・ ・ ・ ・|五",
    "| ・ ・ ・ ・ ・ ・ ・ ・ ・|六",
    "| ・ ・ ・ ・ ・ ・ ・ ・ ・|七",
    "| ・ ・ ・ ・ ・ ・ ・ ・ ・|八",
    "| ・ ・ ・ ・ 玉 ・ ・ ・ ・|九",
    "+---------------------------+",
    "先手の持駒：金　銀　",
    "先手番",
], [
    ("５二金打", 10), ("同　金(41)", 20), ("４二銀打", 30), ("同　金(52)", 40),
    ("千日手", 0),
])

KYO_VQF = [
    "# 香落ちの研究",
    "開始日付：2024/03/01",
    "表題：香落ち研究",
    "棋戦：練習",
    "場所：大阪",
    "手合割：香落ち",
    "下手：山田",
    "上手：佐藤",
    "上手番",
    "",
    ":*.26B62.",
    "| ・v飛 ・ ・ ・ ・ ・v角 ・|二",
    ":&&&&&&&&&",
    ":",
    "#",
    ":         ",
    "| ・ ・ ・ ・ ・ ・ ・ ・ ・|六",
    ":$$$$$$$$$",
    "| ・ 角 ・ ・ ・ ・ ・ 飛 ・|八",
    ":(,04@40,(",
    "下手持駒：なし",
    "上手持駒：なし",
    "",
    "*序盤",
    "△３四歩",
    "▲７六歩",
    "|MAKE",
    "△４四歩( 0:05)",
    "▲２六歩",
    "*居飛車",
    "▲９九玉",
    "△３三角",
    "▲２五歩",
    "変化：4手",
    "|▲４八銀",
    "||△４二飛",
    "||▲６八玉",
    "||投了",
]

if __name__ == "__main__":
    write("even_game.kif", EVEN)
    write("nimai_game.kif", NIMAI)
    write("setup_game.kif", SETUP)
    write("kyo_ochi.vqf", KYO_VQF)
