/*
 * Turns stored bytes into text lines for reading and text into stored bytes for writing, over
 * stdio files. Input line reads pull single bytes through the virtual NextByte and hand a byte
 * read too far back to Unget, so a derived class supplies its own byte source and push-back store.
 * On output, numbers go through the virtual PutString, and plain text ends in WriteBytes, which
 * records a failure in failed_. That flag outlives the close and is cleared by the next open.
 */
#include "records/kifu_stream.h"

#include <unistd.h>

#include <cstring>
#include <string>

// ---- KifuInputStream ----

KifuInputStream::~KifuInputStream() { CloseFile(); }

int KifuInputStream::NextTextByte() {
  int c = NextByte();
  // A CR is dropped only when an LF follows. The bytes CR CR LF therefore come out as CR, then LF:
  // the second CR is pushed back and starts the next pair.
  if (c != '\r') return c;
  int next = NextByte();
  if (next == '\n') return '\n';
  // At the end of input next is -1, which Unget must not get: KifuFileInput would store it as byte
  // 255.
  if (next >= 0) Unget(next);
  return c;
}

int KifuInputStream::ReadLine(TextString& line) {
  line.Clear();
  std::string text;
  bool read_any = false;
  int c;
  while ((c = NextTextByte()) >= 0) {
    read_any = true;
    if (c != '\0') text.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  // A line holding just NUL bytes still counts as read: it answers 0 with an empty string.
  if (!read_any) return -1;
  line.Assign(text.c_str());
  return 0;
}

char* KifuInputStream::GetLine(char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return nullptr;
  int n = 0;
  // One slot stays reserved for the NUL, so a size of 1 reads nothing and answers null; the rest
  // of a longer line is left for the next call.
  while (n < size - 1) {
    int c = NextTextByte();
    if (c < 0) break;
    buffer[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buffer[n] = '\0';
  return n > 0 ? buffer : nullptr;
}

int KifuInputStream::OpenFile(const char* path) {
  CloseFile();
  if (path == nullptr) return -1;
  file_ = std::fopen(path, "rb");
  return file_ != nullptr ? 0 : -1;
}

int KifuInputStream::CloseFile() {
  if (file_ == nullptr) return 0;
  int result = std::fclose(file_);
  file_ = nullptr;
  return result == 0 ? 0 : -1;
}

// ---- KifuFileInput ----

KifuFileInput::~KifuFileInput() { Close(); }

int KifuFileInput::Open(const char* path) {
  pushed_count_ = 0;
  return OpenFile(path);
}

int KifuFileInput::Close() {
  pushed_count_ = 0;
  return CloseFile();
}

int KifuFileInput::NextByte() {
  if (file_ == nullptr) return -1;
  if (pushed_count_ > 0) return pushed_[--pushed_count_];
  int c = std::getc(file_);
  return c == EOF ? -1 : c;
}

int KifuFileInput::Read(void* buffer, int size) {
  if (file_ == nullptr || buffer == nullptr || size <= 0) return 0;
  unsigned char* out = static_cast<unsigned char*>(buffer);
  int n = 0;
  while (n < size && pushed_count_ > 0) out[n++] = pushed_[--pushed_count_];
  if (n < size) n += static_cast<int>(std::fread(out + n, 1, static_cast<size_t>(size - n), file_));
  return n;
}

int KifuFileInput::Unget(int byte) {
  if (file_ == nullptr || pushed_count_ >= kPushBackSize) return -1;
  pushed_[pushed_count_++] = static_cast<unsigned char>(byte);
  return byte & 0xFF;
}

void KifuFileInput::Rewind() {
  pushed_count_ = 0;
  if (file_ != nullptr) std::rewind(file_);
}

bool KifuFileInput::AtEnd() const {
  return file_ == nullptr || (pushed_count_ == 0 && std::feof(file_) != 0);
}

// ---- KifuOutputStream ----

KifuOutputStream::~KifuOutputStream() = default;

KifuOutputStream& KifuOutputStream::SetNumberStyle(int selector, int value) {
  if (selector == kSelectWidth) {
    width_ = value;
  } else if (selector == kSelectStyle) {
    number_style_ = value;
  }
  return *this;
}

int KifuOutputStream::PutNumber(int n) {
  if (number_style_ == kStyleKanji || number_style_ == kStyleZenkaku) {
    TextString text;
    if (number_style_ == kStyleKanji) {
      text.SetKanjiNumber(n);
    } else {
      text.SetZenkakuNumber(n);
    }
    return PutString(text.GetText());
  }
  char digits[16];
  std::snprintf(digits, sizeof digits, "%d", n);
  int length = static_cast<int>(std::strlen(digits));
  // The padding is written in pieces, so any width is safe.
  static const char kBlanks[] = "                                ";
  const int blanks_size = static_cast<int>(sizeof kBlanks) - 1;
  int total = 0;
  bool ok = true;
  // With a width of 5 and n of 42, pad starts at 3: the pointer into kBlanks is moved so that
  // three blanks remain before its NUL, and total ends at 5.
  for (int pad = width_ - length; pad > 0;) {
    int piece = pad < blanks_size ? pad : blanks_size;
    if (PutString(kBlanks + (blanks_size - piece)) < 0) ok = false;
    total += piece;
    pad -= piece;
  }
  if (PutString(digits) < 0) ok = false;
  total += length;
  return ok ? total : -1;
}

int KifuOutputStream::OpenFile(const char* path) {
  CloseFile();
  failed_ = false;
  if (path == nullptr) return -1;
  if (std::strcmp(path, "-") == 0) {
    file_ = stdout;
    owns_file_ = false;
  } else if (std::strcmp(path, "--") == 0) {
    file_ = stderr;
    owns_file_ = false;
  } else {
    file_ = std::fopen(path, "wb");
    owns_file_ = true;
  }
  return file_ != nullptr ? 0 : -1;
}

int KifuOutputStream::OpenDescriptor(int fd) {
  CloseFile();
  failed_ = false;
  if (fd < 0) return -1;
  file_ = fdopen(fd, "wb");
  if (file_ == nullptr) {
    ::close(fd);
    return -1;
  }
  owns_file_ = true;
  sync_on_close_ = true;
  return 0;
}

int KifuOutputStream::CloseFile() {
  if (file_ != nullptr) {
    // fflush hands the stdio buffer to the system first, since fsync covers only what the system
    // already holds; both need the file still open.
    if (sync_on_close_ &&
        (std::fflush(file_) != 0 || ::fsync(fileno(file_)) != 0)) {
      failed_ = true;
    }
    int result = owns_file_ ? std::fclose(file_) : std::fflush(file_);
    if (result != 0) failed_ = true;
    file_ = nullptr;
    owns_file_ = false;
    sync_on_close_ = false;
  }
  return failed_ ? -1 : 0;
}

bool KifuOutputStream::WriteBytes(const char* p, size_t n) {
  if (file_ == nullptr || std::fwrite(p, 1, n, file_) != n) {
    failed_ = true;
    return false;
  }
  return true;
}

// ---- KifuFileOutput ----

KifuFileOutput::~KifuFileOutput() { Close(); }

int KifuFileOutput::PutString(const char* s) {
  if (!IsOpen()) {
    MarkFailed();
    return -1;
  }
  if (s == nullptr) return 0;
  size_t length = std::strlen(s);
  bool ok = true;
  const char* p = s;
  while (const char* lf = std::strchr(p, '\n')) {
    // The returned length counts the bytes of s, not the added CRs: "a\nb" writes four bytes and
    // answers 3. After a failed piece the later ones are still tried, and ok keeps the failure.
    ok = WriteBytes(p, static_cast<size_t>(lf - p)) && WriteBytes("\r\n", 2) && ok;
    p = lf + 1;
  }
  ok = WriteBytes(p, std::strlen(p)) && ok;
  return ok ? static_cast<int>(length) : -1;
}

int KifuFileOutput::PutChar(int byte) {
  char c = static_cast<char>(byte);
  bool ok = c == '\n' ? WriteBytes("\r\n", 2) : WriteBytes(&c, 1);
  return ok ? (byte & 0xFF) : -1;
}
