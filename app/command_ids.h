// Command numbers of the menus, the tool bar and the accelerators.
#pragma once

namespace cmd {

// File
constexpr int ID_FILE_NEW = 57600;
// These numbers have gaps, 57602 and 57605 among them, so a neighbour's number cannot be found by
// adding one.
constexpr int ID_FILE_OPEN = 57601;
constexpr int ID_FILE_SAVE = 57603;
constexpr int ID_FILE_SAVE_AS = 57604;
constexpr int ID_FILE_PRINT_SETUP = 57606;
constexpr int ID_FILE_PRINT = 57607;
constexpr int ID_FILE_PRINT_DIRECT = 57608;
constexpr int ID_FILE_PRINT_PREVIEW = 57609;
// The recent-file entries, the first and the count.
constexpr int ID_FILE_MRU_FILE1 = 57616;
// A count, not a command: the recent-file entries take 57616 to 57619, and a handler has to cover
// that whole range.
constexpr int ID_FILE_MRU_COUNT = 4;
constexpr int ID_SAVE_POSITION = 32828;
constexpr int ID_OPEN_MEISAKU_TSUME = 32849;
constexpr int ID_OPTIONS = 32817;
constexpr int ID_APP_EXIT = 57665;
// Game
constexpr int ID_NORMAL_GAME = 32794;
constexpr int ID_TSUME_DOJO = 32831;
constexpr int ID_DAIDO_DOJO = 32833;
constexpr int ID_NINTEI = 32835;
constexpr int ID_KIFU_VIEW = 32832;
constexpr int ID_ANALYZE_KIFU = 32830;
constexpr int ID_INTERRUPT = 32818;
constexpr int ID_RESUME = 32819;
constexpr int ID_RESIGN = 32820;
constexpr int ID_MATTA = 32821;
constexpr int ID_HINT = 32822;
constexpr int ID_PEEK = 32841;
// The two sides' queries are adjacent, but the defender query is 32864, so it needs a case of its
// own outside any range over this pair.
constexpr int ID_MATE_QUERY_SENTE = 32823;
constexpr int ID_MATE_QUERY_GOTE = 32824;
constexpr int ID_MATE_QUERY_DEFENDER = 32864;
constexpr int ID_JISHOGI_QUERY = 32865;
// Edit
constexpr int ID_BOARD_EDIT = 32771;
constexpr int ID_KIFU_EDIT = 32772;
constexpr int ID_END_EDIT = 32836;
// The seven replay commands run without a gap from 32805 to 32811, in the order first, rewind,
// previous, stop, next, forward, last.
constexpr int ID_KIFU_FIRST = 32805;
constexpr int ID_KIFU_REWIND = 32806;
constexpr int ID_KIFU_PREV = 32807;
constexpr int ID_KIFU_STOP = 32808;
constexpr int ID_KIFU_NEXT = 32809;
constexpr int ID_KIFU_FORWARD = 32810;
constexpr int ID_KIFU_LAST = 32811;
constexpr int ID_BRANCH_PREV = 32799;
constexpr int ID_BRANCH_NEXT = 32801;
constexpr int ID_BRANCH_SELECT = 32834;
constexpr int ID_MERGE_PREV = 32812;
constexpr int ID_MERGE_NEXT = 32813;
constexpr int ID_MERGE_SELECT = 32803;
constexpr int ID_INIT_HIRATE = 32774;  // ... 32782 eight-piece handicap
// Last of the nine consecutive starting positions, 32774 to 32782. The next number is already a
// hand-transfer command, and the mate-problem setup at 32787 lies outside the run, so a range test
// must end here.
constexpr int ID_INIT_HACHIMAI = 32782;
constexpr int ID_INIT_TSUME = 32787;
constexpr int ID_BOARD_TO_SENTE_HAND = 32783;
constexpr int ID_BOARD_TO_GOTE_HAND = 32784;
constexpr int ID_SENTE_HAND_TO_GOTE = 32785;
constexpr int ID_GOTE_HAND_TO_SENTE = 32786;
constexpr int ID_CHANGE_TURN = 32773;
constexpr int ID_FLIP_SIDES = 32804;
constexpr int ID_INSERT_SPECIAL_MOVE = 32814;
constexpr int ID_CHANGE_MOVE_TIME = 32825;
constexpr int ID_TRUNCATE_KIFU = 32788;
constexpr int ID_DELETE_KIFU = 32790;
constexpr int ID_EDIT_HEADER = 32789;
// View
constexpr int ID_SHOW_CERTIFICATES = 32845;
constexpr int ID_REVERSE_BOARD = 32827;
constexpr int ID_KIFU_WINDOW = 32815;
constexpr int ID_COMMENT_WINDOW = 32816;
constexpr int ID_REARRANGE_WINDOWS = 32826;
// Window commands of the accelerator table (no menu entries).
constexpr int ID_HOME_POSITION = 32868;
// The numbers do not follow the sizes: 1280x960 is 32843, while 1280x1024 is 32840 and 1600x1200
// is 32842. Map each command to its size explicitly, not by offset.
constexpr int ID_WINDOW_640X480 = 32837;
constexpr int ID_WINDOW_800X600 = 32838;
constexpr int ID_WINDOW_1024X768 = 32839;
constexpr int ID_WINDOW_1280X960 = 32843;
constexpr int ID_WINDOW_1280X1024 = 32840;
constexpr int ID_WINDOW_1600X1200 = 32842;
constexpr int ID_SNAPSHOT = 32792;
constexpr int ID_COMPUTER_RESIGN = 32791;
// Help
constexpr int ID_APP_ABOUT = 57664;
constexpr int ID_HELP_HTML = 32850;
constexpr int ID_PUBLISHER_WEB = 32851;
constexpr int ID_DEVELOPER_WEB = 32852;
constexpr int ID_MATCH_SERVICE_WEB = 32869;

// Status bar panes.
constexpr int ID_INDICATOR_MODE = 59143;
constexpr int ID_INDICATOR_TURN = 59144;
constexpr int ID_INDICATOR_THINKING = 59145;
constexpr int ID_INDICATOR_EVAL = 59146;

}  // namespace cmd
