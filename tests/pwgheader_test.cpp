// Tests of the PWG Raster page header: every byte of the colour and gray
// headers, the widening of the job's 16-bit fields, and what the page
// operation writes and counts.
#include "pwgheader.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Mfunc.h"
#include "compress.h"
#include "output.h"
#include "qxfiletool.h"
#include "qxresource.h"
#include "send.h"
#include "testutil.h"

namespace {

namespace fs = qxtest::fs;

struct Field {
  std::size_t offset;
  std::uint32_t value;
};

// A header that is zero but for the two names and the given numbers.
PwgHeader HeaderWith(const std::vector<Field>& fields) {
  PwgHeader header{};
  std::memcpy(header.data(), "PwgRaster", 9);
  std::memcpy(header.data() + 128, "auto", 4);
  for (const Field& field : fields) {
    for (int i = 0; i < 4; ++i) {
      header[field.offset + i] = static_cast<unsigned char>(field.value >> (24 - 8 * i));
    }
  }
  return header;
}

PjpInfo Job(std::int16_t colorMode) {
  PjpInfo job{};
  job.nColorMode = colorMode;
  job.nPaperWidth = 595;
  job.nPaperHeight = 842;
  job.nRasterWidth = 200;
  job.nRasterHeight = 300;
  job.nBytesPerLine = 600;
  job.nResolution = 2;  // the header says 300 dpi whatever the quality
  job.nDuplex = 2;      // duplex reaches the printer only through PJL
  job.nNumCopies = 3;
  job.pszSkipBlank = "OFF";
  return job;
}

// Offset of the first byte where two headers differ, for readable failures.
std::string FirstDifference(const PwgHeader& actual, const PwgHeader& expected) {
  for (std::size_t i = 0; i < actual.size(); ++i) {
    if (actual[i] != expected[i]) {
      return "byte " + std::to_string(i) + " is " + std::to_string(actual[i]) + ", expected " +
             std::to_string(expected[i]);
    }
  }
  return "same";
}

class PwgHeaderTest : public testing::Test {};

TEST_F(PwgHeaderTest, EveryByteOfColourAndGrayHeaders) {
  struct Case {
    const char* behaviour;
    std::int16_t colorMode;
    std::vector<Field> fields;
  };
  const Case cases[] = {
      {"colour (FullColor)", 1,
       {{276, 300}, {280, 300}, {352, 595}, {356, 842}, {372, 200}, {376, 300}, {384, 8},
        {388, 24}, {392, 600}, {400, 19}, {420, 3}}},
      {"colour (Auto) is colour too", 2,
       {{276, 300}, {280, 300}, {352, 595}, {356, 842}, {372, 200}, {376, 300}, {384, 8},
        {388, 24}, {392, 600}, {400, 19}, {420, 3}}},
      {"gray (Mono)", 0,
       {{276, 300}, {280, 300}, {352, 595}, {356, 842}, {372, 200}, {376, 300}, {384, 8},
        {388, 8}, {392, 200}, {400, 18}, {420, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    PwgHeader header = BuildPwgHeader(Job(c.colorMode));
    PwgHeader expected = HeaderWith(c.fields);
    EXPECT_EQ(header, expected) << FirstDifference(header, expected);
    // The names end in NUL bytes, and 300 is written as 0, 0, 1, 44.
    EXPECT_EQ(header[9], 0);
    EXPECT_EQ(header[132], 0);
    EXPECT_EQ(std::vector<unsigned char>(header.begin() + 276, header.begin() + 280),
              (std::vector<unsigned char>{0, 0, 1, 44}));
  }
}

TEST_F(PwgHeaderTest, SixteenBitFieldsAreWidenedWithTheirSign) {
  PjpInfo job{};
  job.nColorMode = 0;
  job.nPaperWidth = -1;
  job.nPaperHeight = -32768;
  job.nRasterWidth = -2;
  job.nRasterHeight = 32767;
  PwgHeader gray = BuildPwgHeader(job);
  PwgHeader expected = HeaderWith({{276, 300}, {280, 300}, {352, 0xFFFFFFFF}, {356, 0xFFFF8000},
                                   {372, 0xFFFFFFFE}, {376, 32767}, {384, 8}, {388, 8},
                                   {392, 0xFFFFFFFE}, {400, 18}, {420, 1}});
  EXPECT_EQ(gray, expected) << FirstDifference(gray, expected);
}

TEST_F(PwgHeaderTest, BytesPerLineGivesItsLow32Bits) {
  PjpInfo job = Job(1);
  job.nBytesPerLine = 0x123456789;
  PwgHeader header = BuildPwgHeader(job);
  EXPECT_EQ(std::vector<unsigned char>(header.begin() + 392, header.begin() + 396),
            (std::vector<unsigned char>{0x23, 0x45, 0x67, 0x89}));
}

// Points file descriptor 1 at a file while alive, so that what the output
// operations write can be read back; the output buffer is written out first.
class CapturedStdout {
 public:
  explicit CapturedStdout(fs::path path) : path_(std::move(path)) {
    FlushOutput();
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDOUT_FILENO);
    ::close(fd);
  }
  ~CapturedStdout() { Stop(); }
  CapturedStdout(const CapturedStdout&) = delete;
  CapturedStdout& operator=(const CapturedStdout&) = delete;

  std::string Stop() {
    if (saved_ >= 0) {
      FlushOutput();
      ::dup2(saved_, STDOUT_FILENO);
      ::close(saved_);
      saved_ = -1;
    }
    return qxtest::ReadFile(path_);
  }

 private:
  fs::path path_;
  int saved_ = -1;
};

class MBeginPageTest : public testing::Test {
 protected:
  void SetUp() override {
    RetryOutput();
    send_.pPDev = &pdev_;
  }
  void TearDown() override {
    DestroyBandBuf();
    RetryOutput();
  }

  std::string BeginPage(PjpInfo& job) {
    CapturedStdout out(dir_.path() / "out");
    MBeginPage(&job, &send_);
    return out.Stop();
  }

  static std::string Bytes(const PwgHeader& header) {
    return std::string(reinterpret_cast<const char*>(header.data()), header.size());
  }

  qxtest::TempDir dir_;
  PDevInfo pdev_{};
  SendInfo send_{};
};

TEST_F(MBeginPageTest, WritesTheHeaderAndCountsThePage) {
  PjpInfo job = Job(1);
  pdev_.nPageCount = 4;
  EXPECT_EQ(BeginPage(job), Bytes(BuildPwgHeader(job)));
  EXPECT_EQ(pdev_.nPageCount, 5);
  PjpInfo gray = Job(0);
  EXPECT_EQ(BeginPage(gray), Bytes(BuildPwgHeader(gray)));
  EXPECT_EQ(pdev_.nPageCount, 6);
}

TEST_F(MBeginPageTest, BlankPageSkippedGetsNoHeaderAndNoCount) {
  PjpInfo job = Job(1);
  job.pszSkipBlank = "ON";
  job.nRasterWidth = 4;
  job.nRasterHeight = 2;
  job.nBytesPerLine = 12;
  ASSERT_EQ(CreateBandBuf(12, 2), 0);
  std::memset(Planes[0], 255, 24);
  pdev_.nPageCount = 1;

  EXPECT_EQ(BeginPage(job), "");
  EXPECT_EQ(pdev_.nPageCount, 1);

  Planes[0][23] = 254;
  EXPECT_EQ(BeginPage(job), Bytes(BuildPwgHeader(job)));
  EXPECT_EQ(pdev_.nPageCount, 2);
}

TEST_F(MBeginPageTest, FailedHeaderWriteIsNotCounted) {
  PjpInfo job = Job(1);
  pdev_.nPageCount = 7;
  {
    CapturedStdout out(dir_.path() / "out");
    // Standard output that refuses writes: a descriptor open for reading.
    int readOnly = ::open(dir_.path().c_str(), O_RDONLY);
    ASSERT_GE(readOnly, 0);
    ::dup2(readOnly, STDOUT_FILENO);
    ::close(readOnly);
    std::vector<char> large(1 << 20, 'x');  // too large to wait in the buffer
    ASSERT_EQ(pswrite(large.data(), large.size()), 0);
    EXPECT_EQ(MBeginPage(&job, &send_), 0);
  }
  EXPECT_EQ(pdev_.nPageCount, 7);
}

}  // namespace
