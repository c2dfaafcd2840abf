// Input and output streams of the record readers and writers: plain text
// files, and the encoded stream of .ckf files in which every three bytes of
// record text are stored as four characters of KifuEncodedAlphabet.
//
// Text files behave as files opened in Windows text mode: every line feed
// written becomes CR LF, and the line reads (ReadLine, GetLine) deliver a
// CR LF line end as a single line feed, so LF and CR LF files read the same.
// Block reads (Read, GetByte) deliver the bytes as stored.
//
// File names are taken as given bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "records/text_string.h"

// The 64 characters of the encoded stream, one for each 6-bit value 0 to 63,
// in order. This is the base64 alphabet: a .ckf file is its record text in
// base64 without padding or line breaks. Every .ckf file the program reads or
// writes depends on this table; it must never change.
extern const char KifuEncodedAlphabet[65];

class KifuInputStream {
 public:
  KifuInputStream() = default;
  KifuInputStream(const KifuInputStream&) = delete;
  KifuInputStream& operator=(const KifuInputStream&) = delete;
  virtual ~KifuInputStream();

  // One whole line, its line feed included (a line of any length). 0, or -1
  // at the end of input when nothing was read. NUL bytes are dropped, since
  // the string cannot hold them.
  virtual int ReadLine(TextString& line);
  // At most size - 1 bytes up to and including a line feed, NUL-terminated.
  // The buffer, or null when no byte was read.
  virtual char* GetLine(char* buffer, int size);
  // Up to size bytes as stored; the count read.
  virtual int Read(void* buffer, int size) = 0;
  // Pushes one byte back so that the next read returns it: the byte, or -1
  // when it cannot be pushed back (closed stream, no room).
  virtual int Unget(int byte) = 0;
  // Back to the start of the input.
  virtual void Rewind() = 0;
  // True when nothing more can be read.
  virtual bool AtEnd() const = 0;

  bool IsOpen() const { return file_ != nullptr; }

 protected:
  // The next byte as stored (0 to 255), or -1 at the end or when closed.
  virtual int NextByte() = 0;
  // Opens the file for reading (closing one still open): 0 or -1.
  int OpenFile(const char* path);
  // Closes the file when open: 0, or -1 when closing failed.
  int CloseFile();

  std::FILE* file_ = nullptr;

 private:
  // NextByte with a CR LF pair read as LF.
  int NextTextByte();
};

// A plain text file.
class KifuFileInput : public KifuInputStream {
 public:
  KifuFileInput() = default;
  ~KifuFileInput() override;

  // 0, or -1 when the file cannot be opened (the stream is then closed).
  int Open(const char* path);
  // Closes the file when open: 0, or -1 when closing failed.
  int Close();

  int Read(void* buffer, int size) override;
  int Unget(int byte) override;
  void Rewind() override;
  bool AtEnd() const override;

 protected:
  int NextByte() override;

 private:
  static constexpr int kPushBackSize = 64;

  unsigned char pushed_[kPushBackSize] = {};  // pushed-back bytes, last on top
  int pushed_count_ = 0;
};

// The encoded input of .ckf files. Characters outside the alphabet (line
// breaks or blanks an editor added) are skipped.
class KifuEncodedInput : public KifuInputStream {
 public:
  static constexpr int kBufferSize = 772;
  static constexpr int kChunkChars = 1024;  // alphabet characters decoded at a time

  KifuEncodedInput() = default;
  ~KifuEncodedInput() override;

  int Open(const char* path);
  int Close();

  // The next decoded byte (0 to 255), -1 at the end.
  int GetByte();

  int Read(void* buffer, int size) override;
  int Unget(int byte) override;
  void Rewind() override;
  bool AtEnd() const override;

 protected:
  int NextByte() override { return GetByte(); }

 private:
  // Decoded bytes end at the last index; the bytes before the read index are
  // free for pushed-back bytes. kBufferSize means empty.
  unsigned char buffer_[kBufferSize] = {};
  int index_ = kBufferSize;
};

// Output of strings, bytes and numbers. Every write is checked: a write that
// fails, a write to a closed stream, or a failing close makes Failed() true
// until the next Open, and Close then answers -1.
class KifuOutputStream {
 public:
  // SetNumberStyle selectors and number styles.
  static constexpr int kSelectWidth = 0;
  static constexpr int kSelectStyle = 1;
  static constexpr int kStyleDecimal = 0;
  static constexpr int kStyleKanji = 1;
  static constexpr int kStyleZenkaku = 2;

  KifuOutputStream() = default;
  KifuOutputStream(const KifuOutputStream&) = delete;
  KifuOutputStream& operator=(const KifuOutputStream&) = delete;
  virtual ~KifuOutputStream();

  // Writes the bytes: the string's length, or -1 when closed or a write failed.
  virtual int PutString(const char* s) = 0;
  // Writes one byte: the byte (0 to 255), or -1 when closed or the write failed.
  virtual int PutChar(int byte) = 0;
  // Writes n in the current style: kanji numerals or full-width digits
  // (width ignored), else decimal digits right-aligned in the width when the
  // width is above 0. The answer is that of PutString.
  virtual int PutNumber(int n);

  // Selector 0 sets the width, 1 the number style; others change nothing.
  KifuOutputStream& SetNumberStyle(int selector, int value);
  int GetWidth() const { return width_; }
  int GetNumberStyle() const { return number_style_; }

  bool IsOpen() const { return file_ != nullptr; }
  bool Failed() const { return failed_; }

 protected:
  // "-" is the standard output, "--" the standard error, any other name is
  // created or truncated. 0, or -1 when the file cannot be created.
  int OpenFile(const char* path);
  // Takes over a file descriptor open for writing; the close flushes the
  // data to the disk (fsync) before closing it. 0, or -1 (the descriptor
  // is then closed) when it cannot be used.
  int OpenDescriptor(int fd);
  // Closes the file (the standard streams are flushed, never closed); 0 when
  // every write and the close succeeded since the open, else -1.
  int CloseFile();
  // Writes n bytes as they are; false (and Failed) when not all were written.
  bool WriteBytes(const char* p, size_t n);
  void MarkFailed() { failed_ = true; }

 private:
  std::FILE* file_ = nullptr;
  bool owns_file_ = false;
  bool sync_on_close_ = false;
  bool failed_ = false;
  int32_t width_ = 0;
  int32_t number_style_ = kStyleDecimal;
};

// A plain text file: every line feed is written as CR LF.
class KifuFileOutput : public KifuOutputStream {
 public:
  KifuFileOutput() = default;
  ~KifuFileOutput() override;

  int Open(const char* path) { return OpenFile(path); }
  int OpenFd(int fd) { return OpenDescriptor(fd); }
  int Close() { return CloseFile(); }

  int PutString(const char* s) override;
  int PutChar(int byte) override;
};

// The encoded output of .ckf files. It must be closed to write its last one
// or two bytes; no line break is ever written.
class KifuEncodedOutput : public KifuOutputStream {
 public:
  KifuEncodedOutput() = default;
  ~KifuEncodedOutput() override;

  int Open(const char* path);
  int OpenFd(int fd);
  // Writes the pending bytes, then closes; 0, or -1 when anything failed.
  int Close();
  // Adds a byte to the pending group; a full group of three is written as
  // four characters. The byte, or -1 when closed or the write failed.
  int PutByte(int byte);

  int PutString(const char* s) override;
  int PutChar(int byte) override;

 private:
  unsigned char pending_[3] = {};
  int pending_count_ = 0;
};
