/*
 * Checks how the text table of editions is turned into Edition rows: an "edition" line opens a row
 * and the key lines after it fill that row. One well-formed text covers the accepted forms, then a
 * list of malformed ones must each fail as a whole.
 */
#include "updater/editions.h"

#include <gtest/gtest.h>

namespace {

using namespace kvs::updater;

TEST(EditionTable, ReadsRowsAndRefusesMalformedLines) {
  std::vector<Edition> rows;
  std::string error;
  // The file is UTF-8; the program holds the title as CP932.
  const std::string title_utf8(reinterpret_cast<const char*>(u8"翠嶺将棋 二"));
  // Mixes CRLF and LF, a comment, a blank line and indented keys, all of which are accepted. Sums
  // may be hexadecimal or decimal: 0x10 reads as 16 and 20 as 20.
  ASSERT_TRUE(ParseEditionTable("# comment\r\n"
                                "edition " + title_utf8 + "\n"
                                "exe game2\nupdate game2.upd\npatch game2.pat\nbooks joseki\n"
                                "book joseki/a.jdb 0x10 20\n"
                                "\n  edition kvshogi\n exe kvshogi\n update kvshogi.upd\n",
                                &rows, &error))
      << error;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].title, "翠嶺将棋 二");
  EXPECT_EQ(rows[0].book_folder, "joseki");
  ASSERT_EQ(rows[0].books.size(), 1u);
  EXPECT_EQ(rows[0].books[0].old_sum, 16u);
  EXPECT_EQ(rows[0].books[0].new_sum, 20u);
  EXPECT_TRUE(rows[0].HasBookPatch());
  EXPECT_FALSE(rows[1].HasBookPatch());

  const char* bad[] = {
      "exe x\n",                                          // before any edition
      "edition a\nexe ../x\nupdate u\n",                  // not a plain name
      "edition a\nexe x\nupdate sub/u\n",
      "edition a\nexe x\nupdate u\nbook ../a 1 2\n",      // leaves the folder
      "edition a\nexe x\nupdate u\nbook a 1\n",           // a sum missing
      "edition a\nexe x\nupdate u\nbook a 1 99999999999\n",
      "edition a\nexe x\nupdate u\ncolour red\n",         // unknown key
      "edition a\nexe x\n",                               // no update file
  };
  // rows still holds the two good editions on the first pass, so a refused text must also clear
  // the caller's list.
  for (const char* text : bad) {
    EXPECT_FALSE(ParseEditionTable(text, &rows, &error)) << text;
    EXPECT_TRUE(rows.empty());
    EXPECT_NE(error, "");
  }
  EXPECT_FALSE(LoadEditionTable("/nonexistent/editions.txt", &rows, &error));
}

}  // namespace
