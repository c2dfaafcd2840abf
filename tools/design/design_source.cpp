/*
 * Reads the line-based design description into a DesignSource and turns one window size into the
 * layout numbers that the design file stores. The reader takes a keyword and its arguments from
 * each line, checks them on the spot and appends to the caller's object; counts that depend on the
 * whole file are checked after the last line. It does not clear that object first, so it needs a
 * fresh one, and after a failure the object holds whatever was read up to the bad line. The layout
 * step uses integer arithmetic on its size argument alone and keeps no state.
 */
#include "tools/design/design_source.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace kvs::design {

namespace {
// Length and digits are checked first, so the conversion cannot throw and the result stays within
// 0xFFFFFF. On failure *out is left untouched.
bool Colour(const std::string& token, std::uint32_t* out) {
  if (token.size() != 6 || token.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
  *out = static_cast<std::uint32_t>(std::stoul(token, nullptr, 16));
  return true;
}
}  // namespace

bool ReadDesignSource(const std::string& path, DesignSource* out, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot open " + path;
    return false;
  }
  std::string line;
  int lineNo = 0;
  // Captures lineNo by reference, so the message names the line being read at the time of the
  // call. It returns false, which lets callers write return fail(...).
  auto fail = [&](const std::string& what) {
    *error = path + ":" + std::to_string(lineNo) + ": " + what;
    return false;
  };
  while (std::getline(in, line)) {
    ++lineNo;
    // getline strips only the line feed; a file with CR LF ends would otherwise keep the carriage
    // return.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    std::string key;
    // Blank lines and lines whose first word starts with # are skipped. A # further along is an
    // ordinary argument, so a comment cannot follow a keyword.
    if (!(words >> key) || key[0] == '#') continue;
    std::vector<std::string> args;
    // Arguments are split at white space and there is no quoting, so a name, label or font family
    // cannot contain a space.
    for (std::string w; words >> w;) args.push_back(w);
    auto need = [&](std::size_t n) { return args.size() == n; };
    if (key == "size") {
      SizeSpec s;
      if (!need(5)) return fail("size needs five numbers");
      s.piece = std::stoi(args[0]);
      s.minWidth = std::stoi(args[1]);
      s.minHeight = std::stoi(args[2]);
      s.pictureWidth = std::stoi(args[3]);
      s.pictureHeight = std::stoi(args[4]);
      // The upper limit of 99 keeps the piece size to the two digits it takes in the bitmap file
      // names.
      if (s.piece < 16 || s.piece > 99 || s.pictureWidth < 16 || s.pictureHeight < 16) return fail("bad size");
      // Bitmap names are built from the piece size, so a second entry of the same size would
      // overwrite the first one's files.
      for (const SizeSpec& o : out->sizes)
        if (o.piece == s.piece) return fail("piece size listed twice");
      out->sizes.push_back(s);
    } else if (key == "background") {
      BackgroundSpec b;
      if (!need(6)) return fail("background needs a name and five colours");
      b.name = args[0];
      if (!Colour(args[1], &b.surround) || !Colour(args[2], &b.surroundLine) || !Colour(args[3], &b.wood) ||
          !Colour(args[4], &b.grain) || !Colour(args[5], &b.ink))
        return fail("bad colour");
      out->backgrounds.push_back(b);
    } else if (key == "pieceset") {
      if (!need(2)) return fail("pieceset needs a name and a font family");
      out->pieceSets.push_back({args[0], args[1]});
    } else if (key == "pieces") {
      if (!need(14)) return fail("pieces needs fourteen faces");
      // Replaces the whole list, so a repeated line wins over the earlier one; keywords such as
      // caption and grid append instead.
      out->pieceFaces = args;
    } else if (key == "goteking") {
      if (!need(1)) return fail("goteking needs one face");
      out->goteKing = args[0];
    } else if (key == "caption") {
      if (!need(1)) return fail("caption needs one text");
      out->captions.push_back(args[0]);
    } else if (key == "menu") {
      if (!need(2)) return fail("menu needs a width and a height");
      out->menuWidth = std::stoi(args[0]);
      out->menuHeight = std::stoi(args[1]);
    } else if (key == "menutitle") {
      if (!need(1)) return fail("menutitle needs one text");
      out->menuTitle = args[0];
    } else if (key == "menuitem") {
      if (!need(5)) return fail("menuitem needs four numbers and a label");
      out->menuItems.push_back({std::stoi(args[0]), std::stoi(args[1]), std::stoi(args[2]), std::stoi(args[3]), args[4]});
    } else if (key == "grid") {
      if (!need(1)) return fail("grid needs a scene");
      out->grids.push_back(args[0]);
    } else if (key == "certificate") {
      CertificateStyle c;
      if (!need(2) || !Colour(args[0], &c.frame) || !Colour(args[1], &c.seal)) return fail("certificate needs two colours");
      out->certificates.push_back(c);
    } else if (key == "filelabels") {
      if (!need(9)) return fail("filelabels needs nine labels");
      out->fileLabels = args;
    } else if (key == "ranklabels") {
      if (!need(9)) return fail("ranklabels needs nine labels");
      out->rankLabels = args;
    } else if (key == "icon") {
      // The name becomes the PNG's file name, hence the narrow character set here and the check
      // for duplicates below.
      if (!need(1) || !IsIconName(args[0])) return fail("icon needs a name of a-z, 0-9 and _");
      for (const IconSpec& o : out->icons)
        if (o.name == args[0]) return fail("icon listed twice");
      // Starts an icon without steps; the step lines that follow are added to it until the next
      // icon line.
      out->icons.push_back({args[0], {}});
    } else if (IsIconStep(key)) {
      // A step has no icon name of its own and goes to the last icon begun, so one must exist
      // already.
      if (out->icons.empty()) return fail(key + " outside an icon");
      IconStep step;
      std::string why;
      if (!ReadIconStep(key, args, &step, &why)) return fail(why);
      out->icons.back().steps.push_back(std::move(step));
    } else {
      return fail("unknown keyword " + key);
    }
  }
  lineNo = 0;
  if (out->sizes.empty() || out->sizes[0].piece != 32) return fail("the first size must be 32");
  if (out->backgrounds.empty() || out->pieceSets.empty()) return fail("no background or piece set");
  if (out->pieceFaces.size() != 14 || out->goteKing.empty()) return fail("piece faces missing");
  if (out->captions.size() != 5) return fail("five captions needed");
  if (out->menuItems.size() != 10 || out->menuWidth < 1 || out->menuHeight < 1) return fail("the menu needs ten items");
  if (out->grids.size() != 5 || out->certificates.size() != 3) return fail("five grids and three certificates needed");
  if (out->fileLabels.size() != 9 || out->rankLabels.size() != 9) return fail("board labels missing");
  // An icon line with no step after it would yield an empty picture, so it is refused by name.
  for (const IconSpec& icon : out->icons)
    if (icon.steps.empty()) {
      std::string what = "icon ";
      what += icon.name;
      what += " draws nothing";
      return fail(what);
    }
  return true;
}

// Derives the lengths from the piece size by integer division. A piece of 32 gives gap 2, label
// 16, squares of 34 x 36, columns 136 wide, rows of 14, clocks 46 high and a board of 306 x 324.
LayoutValues ComputeLayout(const SizeSpec& size) {
  const int a = size.piece;
  const int gap = std::max(2, a / 16), label = a / 2, pad = a / 4;
  const int sw = a * 17 / 16, sh = a * 9 / 8;
  const int column = 4 * a + a / 4;
  const int nameH = a * 5 / 8;
  const int row = a * 7 / 16;
  const int clockH = 3 * row + 2 * gap;
  const int boardW = 9 * sw, boardH = 9 * sh;
  // The wood band round the board holds the view's labels on every side,
  // as it turns the board; on the left as far as the picture's width leaves
  // room beside the clock panels' restored strip.
  const int leftBand =
      std::min(label, std::max(pad, size.pictureWidth - (2 * column + 2 * gap + label + boardW + 4)));
  // With piece 32 and a picture 640 wide, 38 pixels are left for the left band, which is capped at
  // 16. Then needW is 614, mx is 11, the board starts at 165 and the right column at 489, ending
  // at 625.
  const int needW = 2 * column + 2 * gap + leftBand + boardW + label;
  const int mx = std::max(0, (size.pictureWidth - needW - 4) / 2);
  const int leftCol = mx;
  const int bx = mx + column + gap + leftBand;
  const int rightCol = bx + boardW + label + gap;
  const int blockH = 2 * label + boardH;
  const int by = std::max(0, (size.pictureHeight - blockH) / 2) + label;
  const int colTop = gap, colBottom = size.pictureHeight - gap;
  const int upperHandY = colTop + nameH + gap + clockH + gap;
  // The pane takes the height that the fixed strips leave, so that the lower name strip ends
  // exactly on colBottom. With piece 32 and height 480 it is 174: the lower hand starts at 248,
  // the lower clock at 410, and the name at 458 ends at 478.
  const int paneH = colBottom - upperHandY - 5 * a - clockH - nameH - 3 * gap;
  const int lowerHandY = upperHandY + paneH + gap;
  const int lowerClockY = lowerHandY + 5 * a + gap;
  // The index is the number's place in the design file's %item entry, as the writer puts them out
  // in this order; moving one changes the file's meaning.
  LayoutValues v{};
  v[0] = a;
  v[1] = size.pictureWidth;
  v[2] = size.pictureHeight;
  v[3] = size.minWidth;
  v[4] = size.minHeight;
  v[5] = sw;
  v[6] = sh;
  v[7] = bx;
  v[8] = by;
  v[9] = rightCol;
  v[10] = lowerHandY;
  v[11] = leftCol;
  v[12] = upperHandY;
  v[13] = column;
  v[14] = 5 * a;
  v[15] = rightCol;
  v[16] = lowerClockY;
  v[17] = leftCol;
  v[18] = colTop + nameH + gap;
  v[19] = column;
  v[20] = clockH;
  v[21] = rightCol;
  v[22] = lowerClockY + clockH + gap;
  v[23] = leftCol;
  v[24] = colTop;
  v[25] = column;
  v[26] = nameH;
  v[27] = leftCol;
  v[28] = upperHandY + 5 * a + gap;
  v[29] = column;
  v[30] = paneH;
  v[31] = std::max(4, row * 3 / 7);
  v[32] = row * 3 / 4;
  v[33] = row * 9 / 14;
  v[34] = row * 3 / 4;
  v[35] = 3 * row;
  v[36] = row;
  // A plain surround of one edge strip on every side: the view cuts it off
  // when the client area is the window size's own, and repeats it when the
  // client area is larger, so the margins never repeat a stand or a panel.
  for (int i : {7, 9, 11, 15, 17, 21, 23, 27}) v[i] += kSurroundMargin;
  // These are the y positions, as the indices above are the x positions. Widths and heights are
  // not moved, and a position added to the table must join one of the two lists.
  for (int i : {8, 10, 12, 16, 18, 22, 24, 28}) v[i] += kSurroundMargin;
  // The picture grows by a margin on both sides, so 640 becomes 704; the minimum window size in
  // v[3] and v[4] stays as given.
  v[1] += 2 * kSurroundMargin;
  v[2] += 2 * kSurroundMargin;
  return v;
}

}  // namespace kvs::design
