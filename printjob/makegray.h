// SPDX-License-Identifier: Apache-2.0
// RGB to 8-bit gray: gray = (B * 0.11 + G * 0.59) + R * 0.3 in double
// precision, in exactly that order, truncated toward zero. The result must be
// bit-exact for every input, so this file is built without fused
// multiply-adds.
#pragma once

#include <cstdint>

namespace qx::printjob {

void makegray(unsigned char* gray, const unsigned char* rgb, std::int16_t pixels);

// The same for a line of any length (makegray's count is 16-bit).
void MakeGrayLine(unsigned char* gray, const unsigned char* rgb, std::size_t pixels);

}  // namespace qx::printjob
