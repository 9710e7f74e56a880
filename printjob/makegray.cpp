// SPDX-License-Identifier: Apache-2.0
// RGB to gray conversion. The three products come from tables computed with
// the same double multiplications, so the sums are those of the formula.
#include <cstddef>

#include "printjob/makegray.h"

namespace qx::printjob {

namespace {

struct GrayTables {
  double red[256];
  double green[256];
  double blue[256];
};

// Computed when the program is built: the same double multiplications as at
// run time, and nothing in writable memory.
constexpr GrayTables MakeTables() {
  GrayTables tables{};
  for (int v = 0; v < 256; ++v) {
    tables.red[v] = v * 0.3;
    tables.green[v] = v * 0.59;
    tables.blue[v] = v * 0.11;
  }
  return tables;
}

constexpr GrayTables kTables = MakeTables();

}  // namespace

void MakeGrayLine(unsigned char* gray, const unsigned char* rgb, std::size_t pixels) {
  const GrayTables& t = kTables;
  for (std::size_t i = 0; i < pixels; ++i, rgb += 3) {
    double value = (t.blue[rgb[2]] + t.green[rgb[1]]) + t.red[rgb[0]];
    gray[i] = static_cast<unsigned char>(static_cast<int>(value));
  }
}

void makegray(unsigned char* gray, const unsigned char* rgb, std::int16_t pixels) {
  if (pixels <= 0) return;
  MakeGrayLine(gray, rgb, static_cast<std::size_t>(pixels));
}

}  // namespace qx::printjob
