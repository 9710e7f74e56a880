// SPDX-License-Identifier: Apache-2.0
// Tests of the PPM page header scanner and the block reader, over in-memory
// streams: what a header may look like, where the stream stands afterwards,
// and how the end of the input reads.
#include "pages/ppmstream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using namespace qx::base;
using namespace qx::pages;

namespace {

// A read-only stream over a copy of `data`, which may hold any bytes.
class MemoryStream {
 public:
  // The stream reads straight from data_, so the string must stay in place and unchanged until the
  // stream is closed. When fmemopen fails, fp_ stays null and the test using the stream asserts on
  // that.
  explicit MemoryStream(std::string data) : data_(std::move(data)) {
    // fmemopen refuses a zero size on some C libraries; an empty stream is
    // then a stream of one byte that is read away first.
    if (data_.empty()) {
      data_ = "x";
      fp_ = ::fmemopen(data_.data(), data_.size(), "r");
      // Once the single byte is taken, the next read yields EOF, just as a real empty file would.
      if (fp_) std::fgetc(fp_);
    } else {
      fp_ = ::fmemopen(data_.data(), data_.size(), "r");
    }
  }
  // The stream is closed in the body, while data_ still exists, because members are destroyed
  // after the destructor's body has run.
  ~MemoryStream() {
    if (fp_) std::fclose(fp_);
  }
  // A copy would close the same FILE a second time, and its stream would still read from the first
  // object's buffer.
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;
  std::FILE* get() const { return fp_; }

 private:
  std::string data_;
  std::FILE* fp_ = nullptr;
};

class PpmHeaderTest : public testing::Test {};

constexpr int kAtEnd = EOF;  // "next byte" of a case whose stream is used up

struct HeaderCase {
  const char* behaviour;
  std::string input;
  // 0 for an accepted header, -1 for one refused or cut short, 1 when the input was at its end
  // before a header began.
  int result;
  int nextByte;  // the byte read right after the call, or kAtEnd
};

// Used both as a field, where its length does no harm, and as the tail of a magic, where
// "P6777..." must not pass for "P6" because later characters were dropped. It has to stay defined
// above the table, since objects of one file are initialised in order of definition.
const std::string kLongToken(200, '7');

// Exactly one white-space character ends a token, and a second one in a row reads as an empty
// token, which is refused. In "P6\n640  480" the first blank ends 640 and the second is consumed
// as the empty token, so the next byte is '4'. A wrong magic is refused as soon as its token ends:
// after "P5 " the next byte is '1'.
const HeaderCase kHeaderCases[] = {
    {"plain header leaves the stream at the first pixel byte", "P6\n640 480\n255\n\x01\x02", 0, 0x01},
    {"comment before the magic", "# made by a renderer\nP6\n640 480\n255\n\x05", 0, 0x05},
    {"comment between magic and width", "P6\n# c\n640 480\n255\nA", 0, 'A'},
    {"comment between width and height", "P6 640\n# c\n480 255\nB", 0, 'B'},
    {"comment between height and maximum", "P6 640 480\n# c\n255\nC", 0, 'C'},
    {"comments in a row", "#a\n#b\nP6 1 2 3\nD", 0, 'D'},
    {"carriage return ends a comment", "# c\rP6 1 2 3\nE", 0, 'E'},
    {"empty comment", "#\nP6 1 2 3\nF", 0, 'F'},
    {"'#' inside a token is a token character", "P6 640 480 25#5\nG", 0, 'G'},
    {"every C-locale space separates", "P6\t640\v480\f255\rH", 0, 'H'},
    {"non-numeric fields are accepted", "P6 abc def ghi\nI", 0, 'I'},
    {"byte 255 is a token character, not the end", "P6 \xff 480 255\nJ", 0, 'J'},
    {"a field longer than the kept characters", "P6 " + kLongToken + " 480 255\nK", 0, 'K'},
    {"maximum line ending CR LF: the LF is pixel data", "P6\n640 480\n255\r\n\x09", 0, '\n'},
    {"header with no pixel data after it", "P6 1 2 3\n", 0, kAtEnd},
    {"CR LF on a line before the last", "P6\r\n640 480\n255\nX", -1, '6'},
    {"two spaces in a row", "P6\n640  480\n255\nX", -1, '4'},
    {"blank line after a comment", "# c\n\nP6 1 2 3\nX", -1, 'P'},
    {"LF left before the magic", "\nP6 1 2 3\nX", -1, 'P'},
    {"space before the magic", " P6 1 2 3\nX", -1, 'P'},
    {"magic P5", "P5 1 2 3\nX", -1, '1'},
    {"magic in lower case", "p6 1 2 3\nX", -1, '1'},
    {"magic with a further character", "P6x 1 2 3\nX", -1, '1'},
    {"one-character magic", "P 1 2 3\nX", -1, '1'},
    {"over-long magic that begins with P6", "P6" + kLongToken + " 1 2 3\nX", -1, '1'},
    {"only a comment", "# nothing else\n", -1, kAtEnd},
    {"only a comment without line end", "# nothing else", -1, kAtEnd},
    {"input ends after the height", "P6\n640 480\n", -1, kAtEnd},
    {"input ends inside the maximum", "P6\n640 480\n255", -1, kAtEnd},
    {"input ends after the magic", "P6", -1, kAtEnd},
    {"empty input is the end of the pages", "", 1, kAtEnd},
};

// Pixel data is read from the same stream, so the scanner may not read ahead. The byte fetched
// after the call shows how far it went, also for the headers it refuses.
TEST_F(PpmHeaderTest, ScansOneHeaderAndStopsAfterItsLastWhitespace) {
  for (const HeaderCase& c : kHeaderCases) {
    SCOPED_TRACE(c.behaviour);
    MemoryStream stream(c.input);
    ASSERT_NE(stream.get(), nullptr);
    EXPECT_EQ(ReadPpmFileHeader(stream.get()), c.result);
    EXPECT_EQ(std::fgetc(stream.get()), c.nextByte);
  }
}

TEST_F(PpmHeaderTest, PagesFollowEachOtherAndTheEndReadsAsOne) {
  // Two 2x1 pages; the second page's header follows the pixel data directly.
  const std::string page1 = std::string("P6\n2 1\n255\n") + "\x01\x02\x03\x04\x05\x06";
  // The first four pixel bytes, 0x0a to 0x0d, are white space to a header scanner. They must come
  // back unchanged, which shows that nothing is skipped between the header and the pixels.
  const std::string page2 = std::string("# page 2\nP6\n2 1\n255\n") + "\x0a\x0b\x0c\x0d\x0e\x0f";
  MemoryStream stream(page1 + page2);
  ASSERT_NE(stream.get(), nullptr);
  unsigned char pixels[6];

  ASSERT_EQ(ReadPpmFileHeader(stream.get()), 0);
  ASSERT_EQ(ReadBlock(stream.get(), pixels, sizeof pixels), sizeof pixels);
  // A 2x1 page has two pixels of three bytes, so the last six bytes of the page string are its
  // pixel data.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(pixels), 6), page1.substr(page1.size() - 6));

  ASSERT_EQ(ReadPpmFileHeader(stream.get()), 0);
  ASSERT_EQ(ReadBlock(stream.get(), pixels, sizeof pixels), sizeof pixels);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(pixels), 6), page2.substr(page2.size() - 6));

  EXPECT_EQ(ReadPpmFileHeader(stream.get()), 1);
  EXPECT_EQ(ReadPpmFileHeader(stream.get()), 1);  // the end stays the end
}

// White space before a magic is refused, yet white space with nothing after it counts as the end
// of the pages. A lone "\n" therefore gives 1, while "\nP6 1 1 255\n" gives -1. A comment with no
// page after it gives -1 too.
TEST_F(PpmHeaderTest, WhiteSpaceAloneAfterTheLastPageIsTheEnd) {
  const struct {
    const char* behaviour;
    std::string after;
    int result;
  } cases[] = {
      {"a line feed", "\n", 1},
      {"any white space", "\r\n\t \v\f", 1},
      {"a line feed, then a page", "\nP6 1 1 255\n", -1},
      {"a comment", "# end\n", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.behaviour);
    MemoryStream stream(std::string("P6 1 1 255\n") + "\x01\x02\x03" + c.after);
    ASSERT_NE(stream.get(), nullptr);
    unsigned char pixel[3];
    ASSERT_EQ(ReadPpmFileHeader(stream.get()), 0);
    ASSERT_EQ(ReadBlock(stream.get(), pixel, sizeof pixel), sizeof pixel);
    EXPECT_EQ(ReadPpmFileHeader(stream.get()), c.result);
  }
}

// The scan succeeds in each of these rows; whether a field is a number shows in the optional
// alone. "12x" gives no value rather than 12, and a number too large for 64 bits stops at
// UINT64_MAX instead of wrapping round.
TEST_F(PpmHeaderTest, NumbersOfTheHeaderAreGiven) {
  const struct {
    const char* behaviour;
    std::string header;
    std::optional<std::uint64_t> width, height, maxValue;
  } cases[] = {
      {"decimal numbers", "P6\n640 480\n255\n", 640, 480, 255},
      {"words", "P6 abc 12x 255\n", std::nullopt, std::nullopt, 255},
      {"a number beyond 64 bits", "P6 99999999999999999999999 1 65535\n", UINT64_MAX, 1, 65535},
      {"a sign is no digit", "P6 -1 +2 255\n", std::nullopt, std::nullopt, 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.behaviour);
    MemoryStream stream(c.header);
    ASSERT_NE(stream.get(), nullptr);
    // Made anew for each case, so that a value left from the row before cannot pass for one just
    // read.
    PpmFields fields;
    ASSERT_EQ(ReadPpmFileHeader(stream.get(), &fields), 0);
    EXPECT_EQ(fields.width, c.width);
    EXPECT_EQ(fields.height, c.height);
    EXPECT_EQ(fields.maxValue, c.maxValue);
  }
}

class ReadBlockTest : public testing::Test {};

TEST_F(ReadBlockTest, ReadsWhatIsThereUpToTheSize) {
  struct Case {
    const char* behaviour;
    std::size_t available;
    std::size_t size;
    std::size_t read;
  };
  const Case cases[] = {
      {"whole block available", 100000, 100000, 100000},
      {"more available than asked", 5000, 4096, 4096},
      {"input falls short", 3000, 4096, 3000},
      {"nothing left", 0, 10, 0},
      {"zero size reads nothing", 10, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    std::string data(c.available, '\0');
    // The bytes run 1, 8, 15 and so on, modulo 256. As 7 is odd, all 256 values appear before the
    // pattern repeats, so data shifted by a few bytes would not compare equal.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + 1);
    MemoryStream stream(data);
    ASSERT_NE(stream.get(), nullptr);
    // The extra byte is a guard behind the block. It also gives the case of size zero a real
    // buffer to point to.
    std::vector<unsigned char> buffer(c.size + 1, 0xEE);
    // A short read is reported by its count: with 3000 bytes left and 4096 asked for, the result
    // is 3000.
    EXPECT_EQ(ReadBlock(stream.get(), buffer.data(), c.size), c.read);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data()), c.read), data.substr(0, c.read));
    EXPECT_EQ(buffer[c.size], 0xEE);  // nothing written past the size
  }
}

}  // namespace
