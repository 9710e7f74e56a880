// SPDX-License-Identifier: Apache-2.0
// The printers' icons as the tests know them: the program's own, as the
// build drew them from printer_app/icon.svg, and PAPPL's stock images, found
// whole in the library a server runs with.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "pngimage.h"
#include "testutil.h"

namespace qxtest {

// The sizes printer-icons lists, in its order: small, medium, large.
inline constexpr std::uint32_t kIconSizes[] = {48, 128, 512};

// The program's own icon of `size` pixels, as the build drew it.
inline std::string BuiltIcon(std::uint32_t size) {
  return ReadFile(fs::path(QX_PRINTER_ICON_DIR) / ("icon-" + std::to_string(size) + ".png"));
}

// The path of the file mapped into process `pid` whose name holds `part`,
// or "".
inline std::string MappedFile(int pid, const std::string& part) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  for (std::string line; std::getline(maps, line);) {
    const std::size_t slash = line.find('/');
    if (slash != std::string::npos && line.find(part, slash) != std::string::npos) return line.substr(slash);
  }
  return "";
}

// Every PNG held whole in `bytes`: from its signature through its IEND
// chunk, chunk by chunk (a 4-byte big-endian length, the type, the data and
// a 4-byte CRC).
inline std::vector<std::string> EmbeddedPngs(const std::string& bytes) {
  const std::string signature = "\x89PNG\r\n\x1A\n";
  std::vector<std::string> found;
  for (std::size_t start = bytes.find(signature); start != std::string::npos;
       start = bytes.find(signature, start + 1)) {
    std::size_t at = start + signature.size();
    while (at + 12 <= bytes.size()) {
      std::uint64_t length = 0;
      for (std::size_t i = 0; i < 4; ++i) length = length << 8 | static_cast<unsigned char>(bytes[at + i]);
      const bool end = bytes.compare(at + 4, 4, "IEND") == 0;
      at += 12 + length;
      if (end && at <= bytes.size()) {
        found.push_back(bytes.substr(start, at - start));
        break;
      }
    }
  }
  return found;
}

// PAPPL's own images in the library the server `pid` runs with.
inline std::vector<std::string> PapplImages(int pid) {
  const std::string library = MappedFile(pid, "/libpappl.so");
  return library.empty() ? std::vector<std::string>{} : EmbeddedPngs(ReadFile(library));
}

// That `png` is the program's own icon of `size` pixels (by its IHDR and
// its bytes) and none of `pappl`'s images.
inline void ExpectOwnIcon(const std::string& png, std::uint32_t size, const std::vector<std::string>& pappl) {
  EXPECT_EQ(pngtest::SizeOf(png), (pngtest::PngSize{size, size}));
  EXPECT_TRUE(png == BuiltIcon(size)) << "not the program's own icon of " << size << " pixels";
  for (const std::string& stock : pappl) EXPECT_FALSE(png == stock) << "PAPPL's stock icon";
}

}  // namespace qxtest
