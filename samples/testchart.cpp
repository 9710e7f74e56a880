// SPDX-License-Identifier: Apache-2.0
// qxtestchart: writes a document of PPM page images, the input the filter
// takes from the renderer.
//   qxtestchart <output.ppm> <width> <height> <kind>[*count][,<kind>[*count]...]
// Kinds: text, chart, photo, noise, white. Example for A4 at 300 dpi:
//   qxtestchart sample.ppm 2480 3508 chart,white,photo
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "pagegen.h"

namespace {

int Usage() {
  std::fputs("usage: qxtestchart <output.ppm> <width> <height> <kind>[*count][,...]\n"
             "kinds: text chart photo noise white\n", stderr);
  return 2;
}

bool WritePage(std::FILE* out, const pagegen::Page& page) {
  std::string header = pagegen::PpmHeader(page);
  return std::fwrite(header.data(), 1, header.size(), out) == header.size() &&
         std::fwrite(page.rgb.data(), 1, page.rgb.size(), out) == page.rgb.size();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return Usage();
  int width = std::atoi(argv[2]);
  int height = std::atoi(argv[3]);
  if (width <= 0 || height <= 0) return Usage();
  std::FILE* out = std::fopen(argv[1], "wb");
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  std::stringstream list(argv[4]);
  std::string item;
  std::uint32_t seed = 1;
  int pages = 0;
  bool ok = true;
  while (ok && std::getline(list, item, ',')) {
    std::size_t star = item.find('*');
    int count = star == std::string::npos ? 1 : std::atoi(item.c_str() + star + 1);
    pagegen::Kind kind;
    if (!pagegen::ParseKind(item.substr(0, star), &kind) || count < 1) {
      std::fclose(out);
      return Usage();
    }
    for (int i = 0; ok && i < count; ++i, ++pages) {
      ok = WritePage(out, pagegen::Generate(kind, width, height, seed++));
    }
  }
  if (std::fclose(out) != 0 || !ok) {
    std::perror(argv[1]);
    return 1;
  }
  std::printf("%s: %d pages of %d x %d pixels\n", argv[1], pages, width, height);
  return 0;
}
