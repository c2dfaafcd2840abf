/*
 * Exercises a plain and an encoded stream class pair through real files, checking the bytes on
 * disk, the line and block reads, push-back, failure reports and number formatting. The fixture
 * gives a test its own directory, and its helpers write raw bytes, run them through an encoded
 * stream and read the result back. Expected encoded data comes from a small decoder and an
 * alphabet kept here, so an error shared by the library's encoder and decoder still shows. Tests
 * that cover both kinds run one loop over base class pointers or over a table of opening
 * functions. Output has to be closed or destroyed before its file is read back, since written
 * bytes may still be buffered.
 */
#include "records/kifu_stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The alphabet as the .ckf files in the project are written; pinned here on
// purpose, apart from the library's table.
const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Reference decoder: characters outside the alphabet are skipped, the rest
// are joined as 6-bit groups and every complete 8 bits is a byte.
std::string ReferenceDecode(const std::string& chars) {
  std::string out;
  // Only the low bits counted by count still matter. At most 6 are pending before a new group, so
  // the older bits that drift up and drop off the unsigned value do no harm.
  unsigned bits = 0;
  int count = 0;
  for (char c : chars) {
    size_t v = kAlphabet.find(c);
    if (c == '\0' || v == std::string::npos) continue;
    bits = (bits << 6) | static_cast<unsigned>(v);
    count += 6;
    // For "YQ" the values 24 and 16 join to 1552 with 12 bits counted; shifting right by 4 gives
    // 97, the letter a. The 4 bits left over never fill a byte and are dropped.
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return out;
}

std::string RandomBytes(size_t n, unsigned seed) {
  // The generator's sequence is fixed by the C++ standard, so one seed gives the same bytes on
  // each run and a failure can be repeated.
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

// Copies by length rather than up to a terminator, so a NUL kept inside a line would show up in a
// comparison.
std::string S(const TextString& t) { return std::string(t.GetText(), static_cast<size_t>(t.GetLength())); }

class StreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Process id and test name keep tests that run in parallel processes out of each other's
    // files. A directory left by an earlier process with the same id is cleared before use.
    dir_ = fs::temp_directory_path() /
           ("kvs_stream_" + std::to_string(::getpid()) + "_" + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  // Streams local to a test body are already destroyed here, because the framework runs this after
  // the body has returned.
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  static std::string ReadRaw(const std::string& path) {
    // Binary mode keeps CR and LF as stored. A file that can't be opened reads as an empty string,
    // so callers expecting empty content rely on their own checks of Open and Close.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static void WriteRaw(const std::string& path, const std::string& bytes) {
    // The local stream flushes and closes on return, so the file is complete before a caller opens
    // it.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  // Writes the bytes through an encoded output, byte by byte.
  std::string Encode(const std::string& bytes) {
    std::string path = Path("encode.ckf");
    KifuEncodedOutput out;
    EXPECT_EQ(out.Open(path.c_str()), 0);
    // The cast to unsigned char makes byte 0xFF compare as 255; as a signed char it would be -1,
    // which is the failure result.
    for (char c : bytes) EXPECT_EQ(out.PutChar(static_cast<unsigned char>(c)), static_cast<unsigned char>(c));
    // Close comes before the read because it completes the file, including a last group of one or
    // two bytes. The next call overwrites the same path.
    EXPECT_EQ(out.Close(), 0);
    return ReadRaw(path);
  }

  // Every byte GetByte delivers from an encoded file holding these characters.
  std::string DecodeAll(const std::string& chars) {
    // The file stays behind after the call, and some tests open it again to read the same
    // characters in another way.
    std::string path = Path("decode.ckf");
    WriteRaw(path, chars);
    KifuEncodedInput in;
    EXPECT_EQ(in.Open(path.c_str()), 0);
    std::string out;
    for (int c; (c = in.GetByte()) >= 0;) out.push_back(static_cast<char>(c));
    // The loop has already met the end once; asking again must still give -1 rather than start
    // over or return stale data.
    EXPECT_EQ(in.GetByte(), -1);
    EXPECT_TRUE(in.AtEnd());
    return out;
  }

  // Opens the bytes as a plain file and, encoded, as a .ckf file.
  void OpenBoth(const std::string& bytes, KifuFileInput& plain, KifuEncodedInput& encoded) {
    WriteRaw(Path("both.kif"), bytes);
    // Copies the encoded text to its own name, so a later Encode call can't overwrite a file that
    // is still open.
    WriteRaw(Path("both.ckf"), Encode(bytes));
    // ASSERT macros return from the function they stand in, which must be void; that is why the
    // streams are passed in by reference. A failure leaves only this helper, not the calling test.
    ASSERT_EQ(plain.Open(Path("both.kif").c_str()), 0);
    ASSERT_EQ(encoded.Open(Path("both.ckf").c_str()), 0);
  }

  fs::path dir_;
};

// ---- Encoded alphabet and encoding ----

TEST(KifuEncodedAlphabet, IsFixedAndPrintable) {
  EXPECT_EQ(std::string(KifuEncodedAlphabet), kAlphabet);
  for (int i = 0; i < 64; ++i) {
    char c = KifuEncodedAlphabet[i];
    EXPECT_TRUE(c > 0x20 && c < 0x7F) << i;
    // find gives the first position of a character, so getting i back for each index proves that
    // no character occurs twice.
    EXPECT_EQ(std::string(KifuEncodedAlphabet).find(c), static_cast<size_t>(i)) << "duplicate " << c;
  }
}

// A rest of one byte gives two characters and a rest of two gives three, with no padding. For "ab"
// the 16 bits split into 24, 22 and 8, the last filled up with two zero bits, which gives YWI.
// Cases with NUL bytes pass an explicit length, as the literal would otherwise end at the first
// one.
TEST_F(StreamTest, EncodedGroupsOfOneTwoAndThreeBytes) {
  struct Case {
    std::string bytes;
    std::string chars;
  } cases[] = {
      {"", ""},
      {"a", "YQ"},
      {"ab", "YWI"},
      {"abc", "YWJj"},
      {"abcd", "YWJjZA"},
      {std::string("\xFF\xFF\xFF", 3), "////"},
      {std::string("\x00\x00\x00\xFB", 4), "AAAA+w"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Encode(c.bytes), c.chars) << c.chars;
    EXPECT_EQ(DecodeAll(c.chars), c.bytes) << c.chars;
  }
}

TEST_F(StreamTest, EncodedStreamDecodesItsOwnOutputByteForByte) {
  // The sizes cover each remainder of 3 and both sides of 768 and 1536 bytes, which encode to 1024
  // and 2048 characters.
  for (size_t n : {0u, 1u, 2u, 3u, 4u, 5u, 767u, 768u, 769u, 770u, 1535u, 1536u, 1537u, 5000u}) {
    std::string bytes = RandomBytes(n, static_cast<unsigned>(n));
    std::string chars = Encode(bytes);
    // For 770 bytes this is 256 * 4 = 1024, plus 3 characters for the rest of 2, so 1027.
    EXPECT_EQ(chars.size(), n / 3 * 4 + (n % 3 == 0 ? 0 : n % 3 + 1)) << n;
    EXPECT_EQ(ReferenceDecode(chars), bytes) << n;
    EXPECT_EQ(DecodeAll(chars), bytes) << n;

    // Read in one block gives the same bytes.
    KifuEncodedInput in;
    ASSERT_EQ(in.Open(Path("decode.ckf").c_str()), 0);
    // Ten bytes more than the data, so Read has to stop at the end and return the short count. It
    // also keeps the block non-empty when n is 0.
    std::vector<char> block(n + 10);
    EXPECT_EQ(in.Read(block.data(), static_cast<int>(block.size())), static_cast<int>(n));
    EXPECT_EQ(std::string(block.data(), n), bytes);
  }
}

TEST_F(StreamTest, EncodedChunkOf1024CharactersAndRewind) {
  // 768 bytes are 256 whole groups, so the input ends exactly at 1024 characters with no partial
  // group. The second pass shows that Rewind clears the end state as well as the position.
  std::string bytes = RandomBytes(768, 7);
  std::string chars = Encode(bytes);
  ASSERT_EQ(chars.size(), 1024u);
  std::string path = Path("chunk.ckf");
  WriteRaw(path, chars);

  KifuEncodedInput in;
  ASSERT_EQ(in.Open(path.c_str()), 0);
  for (int pass = 0; pass < 2; ++pass) {
    std::string got;
    for (int c; (c = in.GetByte()) >= 0;) got.push_back(static_cast<char>(c));
    EXPECT_EQ(got, bytes) << pass;
    EXPECT_TRUE(in.AtEnd());
    in.Rewind();
    EXPECT_FALSE(in.AtEnd());
  }
}

// ---- Line round trips through both stream kinds ----

struct StreamKind {
  // Not only a trace label: the round trip test compares it with "plain" to choose what it expects
  // on disk.
  const char* name;
  std::function<std::unique_ptr<KifuOutputStream>(const std::string&)> open_output;
  std::function<std::unique_ptr<KifuInputStream>(const std::string&)> open_input;
};

template <typename Out>
std::unique_ptr<KifuOutputStream> OpenOutput(const std::string& path) {
  auto out = std::make_unique<Out>();
  // Open is called on the concrete type before the pointer is converted to the base. A failed open
  // records a test failure, yet the stream is still returned, so callers never get a null pointer.
  EXPECT_EQ(out->Open(path.c_str()), 0);
  return out;
}

template <typename In>
std::unique_ptr<KifuInputStream> OpenInput(const std::string& path) {
  auto in = std::make_unique<In>();
  EXPECT_EQ(in->Open(path.c_str()), 0);
  return in;
}

const StreamKind kKinds[] = {
    {"plain", OpenOutput<KifuFileOutput>, OpenInput<KifuFileInput>},
    {"encoded", OpenOutput<KifuEncodedOutput>, OpenInput<KifuEncodedInput>},
};

std::vector<std::string> ReadAllLines(KifuInputStream& in) {
  std::vector<std::string> lines;
  // Starts with text so that the check after the loop proves something even for input without
  // lines: the ReadLine call that fails has to clear the line.
  TextString line("left over");
  while (in.ReadLine(line) == 0) lines.push_back(S(line));
  EXPECT_TRUE(line.IsEmpty());
  EXPECT_TRUE(in.AtEnd());
  return lines;
}

TEST_F(StreamTest, LinesRoundTripThroughBothKinds) {
  // CP932 characters whose second byte is 0x5C, full-width digits, blank
  // lines, lines of 254 to 256 bytes around the old piece size, long lines,
  // and a last line without a line feed.
  const std::vector<std::string> lines = {
      "# ---- 分岐棋譜(BKF)形式棋譜ファイル\n",
      "表示十ソ能\\予\n",
      "\n",
      std::string(254, 'a') + "\n",
      std::string(255, 'b') + "\n",
      std::string(256, 'c') + "\n",
      std::string(600, 'x') + "\n",
      std::string(299, 'y') + "十" + std::string(300, 'z') + "\n",
      std::string(100000, 'q') + "\n",
      "   1 ７六歩(77)   ( 0:01/00:00:01)\n",
      "最後",
  };
  std::string text;
  for (const std::string& l : lines) text += l;

  for (const StreamKind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    std::string path = Path("lines");
    {
      auto out = kind.open_output(path);
      // The result counts the bytes passed in, not those stored: a lone line feed returns 1
      // although the plain file receives CR LF.
      for (const std::string& l : lines) EXPECT_EQ(out->PutString(l.c_str()), static_cast<int>(l.size()));
      EXPECT_FALSE(out->Failed());
    }  // destroying the stream closes it

    // On disk: plain text has CR LF line ends, encoded text keeps the bytes.
    std::string stored = ReadRaw(path);
    std::string expected_bytes;
    for (char c : text) {
      if (c == '\n' && std::string(kind.name) == "plain") expected_bytes += '\r';
      expected_bytes += c;
    }
    if (std::string(kind.name) == "plain") {
      EXPECT_EQ(stored, expected_bytes);
    } else {
      // Line feeds are encoded like other bytes, so the stored text is one unbroken run of
      // characters.
      EXPECT_EQ(stored.find_first_of("\r\n"), std::string::npos);
      EXPECT_EQ(ReferenceDecode(stored), expected_bytes);
    }

    auto in = kind.open_input(path);
    // The CRs added on disk are gone again after reading, so one list of lines serves both kinds.
    // The read after Rewind must give the same list.
    EXPECT_EQ(ReadAllLines(*in), lines);
    in->Rewind();
    EXPECT_EQ(ReadAllLines(*in), lines);
  }
}

TEST_F(StreamTest, EmptyInputHasNoLines) {
  WriteRaw(Path("empty"), "");
  for (const StreamKind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    // Opening a file of zero length succeeds, so the results below come from an open stream at its
    // end, not from a closed one.
    auto in = kind.open_input(Path("empty"));
    TextString line("x");
    EXPECT_EQ(in->ReadLine(line), -1);
    EXPECT_TRUE(line.IsEmpty());
    char buf[8] = "zzz";
    EXPECT_EQ(in->GetLine(buf, sizeof buf), nullptr);
    EXPECT_EQ(in->Read(buf, sizeof buf), 0);
    EXPECT_TRUE(in->AtEnd());
  }
  // An encoded file written without bytes is empty as well.
  EXPECT_EQ(Encode(""), "");
}

TEST_F(StreamTest, CrLfAndLfInputReadTheSame) {
  // Only a CR directly before LF belongs to the line end; other CRs stay.
  const std::string raw = "a\r\nb\nc\r\r\nd\re\n\r\n\rf\r";
  // Traced through the raw text: "c\r\r\n" loses one CR and keeps the other, "\r\n" becomes a
  // blank line, and the last piece has no line feed, so both of its CRs stay.
  const std::vector<std::string> expected = {"a\n", "b\n", "c\r\n", "d\re\n", "\n", "\rf\r"};
  KifuFileInput plain;
  KifuEncodedInput encoded;
  OpenBoth(raw, plain, encoded);
  EXPECT_EQ(ReadAllLines(plain), expected);

  // The encoded stream: line reads do the same, block reads keep the bytes.
  EXPECT_EQ(ReadAllLines(encoded), expected);
  encoded.Rewind();
  char block[64];
  ASSERT_EQ(encoded.Read(block, sizeof block), static_cast<int>(raw.size()));
  EXPECT_EQ(std::string(block, raw.size()), raw);

  // Block reads of a plain file keep the bytes too (binary records).
  plain.Rewind();
  ASSERT_EQ(plain.Read(block, sizeof block), static_cast<int>(raw.size()));
  EXPECT_EQ(std::string(block, raw.size()), raw);
}

TEST_F(StreamTest, GetLineStopsAtLineFeedSizeOrEnd) {
  KifuFileInput plain;
  KifuEncodedInput encoded;
  OpenBoth("abcdef\r\ngh\n\nxyz", plain, encoded);
  for (KifuInputStream* in : {static_cast<KifuInputStream*>(&plain), static_cast<KifuInputStream*>(&encoded)}) {
    char buf[5];
    // These two calls must not consume anything, because the first expected piece below still
    // starts at the first byte.
    EXPECT_EQ(in->GetLine(buf, 1), nullptr);  // no room for a byte
    EXPECT_EQ(in->GetLine(buf, 0), nullptr);
    // A buffer of 5 holds four bytes and the terminator, so "abcdef\r\n" comes back as "abcd" and
    // then "ef\n", with the CR dropped. The last piece ends at the end of input without a line
    // feed.
    const char* expected[] = {"abcd", "ef\n", "gh\n", "\n", "xyz"};
    for (const char* e : expected) {
      ASSERT_EQ(in->GetLine(buf, sizeof buf), buf);
      EXPECT_STREQ(buf, e);
    }
    EXPECT_EQ(in->GetLine(buf, sizeof buf), nullptr);
    EXPECT_STREQ(buf, "");
    EXPECT_TRUE(in->AtEnd());
  }
}

TEST_F(StreamTest, ReadLineDropsNulBytes) {
  // The explicit length of 8 keeps the bytes after the first NUL. The second line holds nothing
  // but a NUL and must still be returned, as a blank line.
  WriteRaw(Path("nul"), std::string("ab\0cd\n\0\n", 8));
  KifuFileInput in;
  ASSERT_EQ(in.Open(Path("nul").c_str()), 0);
  EXPECT_EQ(ReadAllLines(in), (std::vector<std::string>{"abcd\n", "\n"}));
}

// ---- Push-back ----

TEST_F(StreamTest, UngetAfterFirstByteOfFreshChunk) {
  // Two full runs of 768 bytes and a rest of 5, so the test can cross from one decoded chunk into
  // the next.
  std::string bytes = RandomBytes(768 * 2 + 5, 3);
  KifuEncodedInput encoded;
  KifuFileInput plain;
  OpenBoth(bytes, plain, encoded);

  for (KifuInputStream* in : {static_cast<KifuInputStream*>(&encoded), static_cast<KifuInputStream*>(&plain)}) {
    unsigned char b = 0;
    ASSERT_EQ(in->Read(&b, 1), 1);
    EXPECT_EQ(b, static_cast<unsigned char>(bytes[0]));
    // The pushed byte has to come back before bytes[1], which shows that push-back puts it ahead
    // of the unread data without losing any of it.
    EXPECT_EQ(in->Unget(0x5A), 0x5A);
    ASSERT_EQ(in->Read(&b, 1), 1);
    EXPECT_EQ(b, 0x5A);
    ASSERT_EQ(in->Read(&b, 1), 1);
    EXPECT_EQ(b, static_cast<unsigned char>(bytes[1]));
  }

  // In the encoded stream, the first byte of the second chunk leaves five
  // bytes of room in front: four pushed-back bytes fit, more do nothing.
  encoded.Rewind();
  std::vector<char> skip(768);
  // Takes exactly the first 768 bytes, so the GetByte that follows has to fetch the first byte of
  // new data.
  ASSERT_EQ(encoded.Read(skip.data(), 768), 768);
  ASSERT_EQ(encoded.GetByte(), static_cast<unsigned char>(bytes[768]));
  // These five calls are accepted and the sixth returns -1. The read below gives them back last
  // in, first out, then goes on at bytes[769], so the refused call changed nothing.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(encoded.Unget('A' + i), 'A' + i);
  EXPECT_EQ(encoded.Unget('Z'), -1);
  std::string got(5, '\0');
  ASSERT_EQ(encoded.Read(got.data(), 5), 5);
  EXPECT_EQ(got, "EDCBA");
  EXPECT_EQ(encoded.GetByte(), static_cast<unsigned char>(bytes[769]));

  // The plain stream holds a bounded number of pushed-back bytes as well.
  plain.Rewind();
  // The limit of 1000 only ends the loop if the stream never refuses; the count would then be 1000
  // and fail the upper check.
  int pushed = 0;
  while (plain.Unget('p') >= 0 && pushed < 1000) ++pushed;
  EXPECT_GT(pushed, 0);
  EXPECT_LT(pushed, 1000);
  // One byte more than was pushed, to see that the file's own first byte follows right after the
  // pushed ones.
  std::vector<char> back(static_cast<size_t>(pushed) + 1);
  ASSERT_EQ(plain.Read(back.data(), pushed + 1), pushed + 1);
  EXPECT_EQ(std::string(back.data(), static_cast<size_t>(pushed)), std::string(static_cast<size_t>(pushed), 'p'));
  EXPECT_EQ(back[static_cast<size_t>(pushed)], bytes[0]);
}

// ---- Truncated and garbled encoded input ----

TEST_F(StreamTest, TruncatedEncodedInputGivesTheCompleteBytes) {
  std::string text = "先手：人間\n後手：翠嶺\n" + std::string(1500, 'k') + "\n*表示\n";
  std::string chars = Encode(text);
  for (size_t cut = 0; cut <= chars.size(); ++cut) {
    std::string got = DecodeAll(chars.substr(0, cut));
    // Each character carries 6 bits, so cut characters give cut * 3 / 4 whole bytes, rounded down:
    // 5 give 3, 6 give 4 and 7 give 5. A lone character after a full group adds no byte.
    ASSERT_EQ(got, text.substr(0, cut * 3 / 4)) << cut;
  }
}

TEST_F(StreamTest, CharactersOutsideTheAlphabetAreSkipped) {
  std::string text = RandomBytes(3000, 11);
  std::string chars = Encode(text);
  // An editor's line end, blanks, padding and other strays anywhere.
  const std::string strays[] = {"\n", "\r\n", " ", "\t", "=", "*", std::string(1, '\0'), "\x80", "\xFF", "\x8F\x5C"};
  std::mt19937 rng(5);
  std::string garbled;
  for (char c : chars) {
    garbled += c;
    // Strays can land inside a group of four, so skipping must keep the bits collected so far.
    // None of them may contain an alphabet character, as that would shift the groups after it.
    if (rng() % 7 == 0) garbled += strays[rng() % std::size(strays)];
  }
  garbled += "\r\n";
  EXPECT_EQ(DecodeAll(garbled), text);
  EXPECT_EQ(DecodeAll(chars + "\n"), text);
}

TEST_F(StreamTest, RandomBytesAsEncodedInput) {
  for (unsigned seed = 0; seed < 20; ++seed) {
    std::string junk = RandomBytes(200 + seed * 397, seed);
    // Random input has no known original, so the reference decoder supplies the expected bytes.
    EXPECT_EQ(DecodeAll(junk), ReferenceDecode(junk)) << seed;

    KifuEncodedInput in;
    ASSERT_EQ(in.Open(Path("decode.ckf").c_str()), 0);
    TextString line;
    size_t total = 0;
    while (in.ReadLine(line) == 0) total += static_cast<size_t>(line.GetLength());
    // Only an upper bound, because line reads drop NULs and the CR before a line feed. The loop
    // ending at all is part of the check.
    EXPECT_LE(total, junk.size());
    EXPECT_TRUE(in.AtEnd());
  }
}

// ---- Closed streams, open failures and write failures ----

TEST_F(StreamTest, ClosedStreamsDoNothing) {
  KifuFileInput plain;
  KifuEncodedInput encoded;
  for (KifuInputStream* in : {static_cast<KifuInputStream*>(&plain), static_cast<KifuInputStream*>(&encoded)}) {
    TextString line("x");
    char buf[4] = "abc";
    EXPECT_EQ(in->ReadLine(line), -1);
    EXPECT_EQ(in->GetLine(buf, sizeof buf), nullptr);
    EXPECT_EQ(in->Read(buf, sizeof buf), 0);
    EXPECT_EQ(in->Unget('a'), -1);
    // Rewinding a stream that was never opened must leave it at its end.
    in->Rewind();
    EXPECT_TRUE(in->AtEnd());
  }
  EXPECT_EQ(encoded.GetByte(), -1);
  EXPECT_EQ(plain.Close(), 0);

  KifuFileOutput file_out;
  KifuEncodedOutput encoded_out;
  for (KifuOutputStream* out : {static_cast<KifuOutputStream*>(&file_out), static_cast<KifuOutputStream*>(&encoded_out)}) {
    // An unopened output has not failed yet; the first attempt to write sets the status.
    EXPECT_FALSE(out->Failed());
    EXPECT_EQ(out->PutString("abc"), -1);
    EXPECT_EQ(out->PutChar('a'), -1);
    EXPECT_EQ(out->PutNumber(5), -1);
    EXPECT_TRUE(out->Failed());  // nothing written is no success
  }
  // Closing an unopened output reports -1, while the input above reports 0.
  EXPECT_EQ(file_out.Close(), -1);
  EXPECT_EQ(encoded_out.PutByte('a'), -1);
  EXPECT_EQ(encoded_out.Close(), -1);
}

TEST_F(StreamTest, OpenFailuresLeaveTheStreamClosed) {
  // The parent directories don't exist, so the outputs can't create the file either.
  std::string missing = Path("no/such/dir/file.kif");
  KifuFileInput in;
  KifuEncodedInput encoded_in;
  KifuFileOutput out;
  KifuEncodedOutput encoded_out;
  EXPECT_EQ(in.Open(missing.c_str()), -1);
  EXPECT_EQ(encoded_in.Open(missing.c_str()), -1);
  EXPECT_EQ(out.Open(missing.c_str()), -1);
  EXPECT_EQ(encoded_out.Open(missing.c_str()), -1);
  EXPECT_EQ(in.Open(nullptr), -1);
  EXPECT_FALSE(in.IsOpen() || encoded_in.IsOpen() || out.IsOpen() || encoded_out.IsOpen());
  EXPECT_TRUE(in.AtEnd());
}

TEST_F(StreamTest, OutputStreamsReportFailedWrites) {
  // On Linux this device can be opened for writing, but writes to it fail as if the disk were
  // full.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // A short write sits in the buffer and fails when the file is closed; a
  // long one fails while it is written.
  for (bool encoded : {false, true}) {
    SCOPED_TRACE(encoded ? "encoded" : "plain");
    for (size_t size : {10u, 200000u}) {
      std::unique_ptr<KifuOutputStream> out =
          encoded ? OpenOutput<KifuEncodedOutput>("/dev/full") : OpenOutput<KifuFileOutput>("/dev/full");
      std::string text(size, 'w');
      int put = out->PutString(text.c_str());
      // The result for 10 bytes is left unchecked here, since the error may not appear before
      // Close.
      if (size > 10) {
        EXPECT_EQ(put, -1);
        EXPECT_TRUE(out->Failed());
      }
      // The pointer is cast back to the concrete type to call its Close, so the cast has to follow
      // the same flag that chose the opening function.
      int closed = encoded ? static_cast<KifuEncodedOutput*>(out.get())->Close()
                           : static_cast<KifuFileOutput*>(out.get())->Close();
      EXPECT_EQ(closed, -1) << size;
      EXPECT_TRUE(out->Failed());
    }
  }

  // A good file after a failed one: the status belongs to the current file.
  KifuFileOutput out;
  // Uses one object for both files: opening the second has to reset the failure left by the first.
  ASSERT_EQ(out.Open("/dev/full"), 0);
  out.PutString("x");
  EXPECT_EQ(out.Close(), -1);
  ASSERT_EQ(out.Open(Path("good.kif").c_str()), 0);
  EXPECT_FALSE(out.Failed());
  EXPECT_EQ(out.PutString("x\n"), 2);
  EXPECT_EQ(out.Close(), 0);
  EXPECT_EQ(ReadRaw(Path("good.kif")), "x\r\n");
}

TEST_F(StreamTest, StandardOutputAndErrorStayOpen) {
  ::testing::internal::CaptureStdout();
  {
    KifuFileOutput out;
    ASSERT_EQ(out.Open("-"), 0);
    // 5 is two CP932 characters of two bytes each plus the line feed; the added CR isn't counted.
    EXPECT_EQ(out.PutString("手数\n"), 5);
    EXPECT_EQ(out.PutChar('7'), '7');
    EXPECT_EQ(out.Close(), 0);
    EXPECT_FALSE(out.IsOpen());
  }
  {
    KifuEncodedOutput out;
    ASSERT_EQ(out.Open("-"), 0);
    EXPECT_EQ(out.PutString("ab"), 2);
    EXPECT_EQ(out.Close(), 0);
  }
  EXPECT_GE(std::fputs("|still open", stdout), 0);
  EXPECT_EQ(std::fflush(stdout), 0);
  // YWI is "ab" encoded, a partial group that has to be written although closing leaves standard
  // output open. The text after it proves that the handle still works.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "手数\r\n7YWI|still open");

  ::testing::internal::CaptureStderr();
  {
    KifuFileOutput out;
    ASSERT_EQ(out.Open("--"), 0);
    out.PutString("err\n");
  }  // closed by the destructor
  EXPECT_GE(std::fputs("|more", stderr), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "err\r\n|more");
}

// ---- Numbers ----

TEST_F(StreamTest, PutNumberStyles) {
  struct Case {
    // Goes in through index 1 of SetNumberStyle, the width through index 0. In style 0 the width
    // pads on the left and never cuts: 12345 in width 2 stays whole, and a negative width adds
    // nothing. Style 1 ignores it, as 10 in width 5 shows.
    int style;
    int width;
    int n;
    const char* text;
  } cases[] = {
      {0, 0, 7, "7"},
      {0, 3, 7, "  7"},
      {0, 4, -12, " -12"},
      {0, 2, 12345, "12345"},
      {0, -5, 7, "7"},
      {0, 40, 1, "                                       1"},
      {0, 0, -2147483647 - 1, "-2147483648"},
      {1, 0, 7, "七"},
      {1, 5, 10, "十"},
      {1, 0, 0, "〇"},
      {1, 0, 18, "十八"},
      {1, 0, -3, "－三"},
      {2, 0, 7, "７"},
      {2, 4, 12, "１２"},
      {2, 0, -5, "－５"},
      {3, 3, 7, "  7"},  // unknown style: decimal
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string path = Path("n.kif");
    KifuFileOutput out;
    ASSERT_EQ(out.Open(path.c_str()), 0);
    // Each call returns the stream itself, so calls can be chained.
    EXPECT_EQ(&out.SetNumberStyle(1, c.style).SetNumberStyle(0, c.width), &out);
    EXPECT_EQ(out.PutNumber(c.n), static_cast<int>(std::string(c.text).size()));
    ASSERT_EQ(out.Close(), 0);
    EXPECT_EQ(ReadRaw(path), c.text);
  }

  KifuFileOutput out;
  // Indexes 2 and -1 name no setting and must be ignored, leaving width 4 and style 2. The
  // settings can be made before a file is opened.
  out.SetNumberStyle(0, 4).SetNumberStyle(1, 2).SetNumberStyle(2, 9).SetNumberStyle(-1, 9);
  EXPECT_EQ(out.GetWidth(), 4);
  EXPECT_EQ(out.GetNumberStyle(), 2);
}

}  // namespace
