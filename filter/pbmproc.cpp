// PPM page header scanner and the block reader of the pixel data.
#include "pbmproc.h"

#include <cerrno>
#include <cstring>

#include "cancel.h"

namespace {

bool IsHeaderSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// getc that goes on after a signal interrupted the read, unless the signal
// asked to cancel the job.
int GetChar(std::FILE* fp) {
  while (true) {
    int c = std::getc(fp);
    if (c != EOF || !std::ferror(fp) || std::feof(fp)) return c;
    if (errno != EINTR || CancelRequested()) return EOF;
    std::clearerr(fp);
  }
}

class HeaderToken {
 public:
  void Add(char c) {
    // Characters past the limit are counted but not stored, so a token of any length fits and an
    // overlong one still fails the length test in IsMagic.
    if (length_ < kPpmTokenMax) text_[length_] = c;
    ++length_;
  }
  bool Empty() const { return length_ == 0; }
  bool IsMagic() const { return length_ == 2 && std::memcmp(text_, "P6", 2) == 0; }
  void Clear() { length_ = 0; }

 private:
  char text_[kPpmTokenMax];
  std::size_t length_ = 0;
};

}  // namespace

int ReadPpmFileHeader(std::FILE* fp) {
  enum Field { kMagic, kWidth, kHeight, kMaxValue };
  int field = kMagic;
  HeaderToken token;
  bool inComment = false;
  bool seenInput = false;

  while (true) {
    int c = GetChar(fp);
    // Input that ends before its first byte is a normal end; after even one comment byte it is a
    // malformed header.
    if (c == EOF) return seenInput ? kHeaderBad : kHeaderEnd;
    seenInput = true;
    if (inComment) {
      inComment = c != '\r' && c != '\n';
    } else if (c == '#' && token.Empty()) {
      inComment = true;
    } else if (IsHeaderSpace(c)) {
      // Whitespace must end a token, so a second one in a row is refused: "P6\n\n" gives
      // kHeaderBad.
      if (token.Empty()) return kHeaderBad;
      if (field == kMagic && !token.IsMagic()) return kHeaderBad;
      // Returning on this one whitespace character leaves the pixels unread, even a first pixel
      // byte that looks like whitespace.
      if (field == kMaxValue) return kHeaderPage;
      ++field;
      token.Clear();
    } else {
      token.Add(static_cast<char>(c));
    }
  }
}

std::size_t ReadBlock(std::FILE* fp, void* buffer, std::size_t size) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    // The count grows before the error is examined, so a retry resumes behind the bytes an
    // interrupted read already delivered.
    done += std::fread(bytes + done, 1, size - done, fp);
    if (done == size || std::feof(fp) || !std::ferror(fp)) break;
    if (errno != EINTR || CancelRequested()) break;
    std::clearerr(fp);
  }
  return done;
}
