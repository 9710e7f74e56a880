// qxjobpages: walks a job made by the filter (PJL lines, "RaS2", page headers
// and compressed lines, trailer) and prints how many pages it holds.
//   qxjobpages <job file>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace {

// Reads the whole job into memory, finds the PJL line that starts the raster data, and steps from
// page header to page header. The compressed lines carry no total length, so SkipLines has to walk
// their runs, using the height and line size from the header, to find where the next page starts.
// No pixels are unpacked.
constexpr std::string_view kEnterLanguage = "@PJL ENTER LANGUAGE=PWGRASTER\n";
constexpr std::size_t kHeaderSize = 1796;

std::uint32_t BE32(std::string_view data, std::size_t offset) {
  // Plain char may be signed; without the unsigned step a byte of 128 or more would spread ones
  // over the higher bytes.
  auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(data[offset + i])); };
  return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

// Skips the compressed lines of one page; false when they are cut short.
bool SkipLines(std::string_view job, std::size_t& at, std::uint32_t height, std::uint32_t bytesPerLine,
               std::uint32_t pixelBytes) {
  for (std::uint32_t lines = 0; lines < height;) {
    if (at >= job.size()) return false;
    // The repeat byte is one less than the lines it stands for, so 255 counts as 256 lines.
    lines += static_cast<unsigned char>(job[at++]) + 1u;
    for (std::uint32_t done = 0; done < bytesPerLine;) {
      if (at >= job.size()) return false;
      unsigned count = static_cast<unsigned char>(job[at++]);
      std::uint32_t pixels = count < 128 ? 1 : 257 - count;
      // In RGB, a count of 200 means 257 - 200 = 57 literal pixels, 171 bytes to skip; a count of
      // 9 skips one pixel of 3 bytes that fills 30 bytes of the line.
      at += count < 128 ? pixelBytes : pixels * pixelBytes;
      done += (count < 128 ? count + 1 : pixels) * pixelBytes;
    }
  }
  // The skips above are not checked one by one, so a last run that is cut short shows only here.
  return at <= job.size();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: qxjobpages <job file>\n", stderr);
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::string_view job(data);
  std::size_t at = job.find(kEnterLanguage);
  // The iterators read the buffer directly and leave the stream's state alone, so a failed state
  // here comes from opening the file.
  if (!file || at == std::string_view::npos || job.substr(at + kEnterLanguage.size(), 4) != "RaS2") {
    std::fprintf(stderr, "%s: not a PWG Raster job\n", argv[1]);
    return 1;
  }
  at += kEnterLanguage.size() + 4;
  int pages = 0;
  // The size test comes first so that every header field read below lies inside the job; the
  // trailer, lacking the magic word, ends the loop.
  while (at + kHeaderSize <= job.size() && job.substr(at, 9) == "PwgRaster") {
    std::string_view header = job.substr(at, kHeaderSize);
    at += kHeaderSize;
    if (!SkipLines(job, at, BE32(header, 376), BE32(header, 392), BE32(header, 388) / 8)) {
      std::fprintf(stderr, "%s: page %d is cut short\n", argv[1], pages + 1);
      return 1;
    }
    ++pages;
  }
  std::printf("%s: %d page%s, %zu bytes\n", argv[1], pages, pages == 1 ? "" : "s", job.size());
  return 0;
}
