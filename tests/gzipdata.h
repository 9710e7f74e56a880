// SPDX-License-Identifier: Apache-2.0
// gzip-compressed documents for the tests, made by the system's gzip when a
// test runs, however large they unpack: never a large file in the checkout.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "testutil.h"

namespace gziptest {

// `head` and then `zeros` NUL bytes, compressed by /bin/gzip. NUL is white
// space to PostScript, so a page of PostScript padded so prints as the page
// alone does. A gigabyte of zeros is one member of 16 MiB of them, made
// once and repeated: gzip unpacks members one after another into one stream.
inline std::string GzippedWithZeros(const std::string& head, long long zeros) {
  constexpr long long kMember = 16LL << 20;
  auto gzip = [](const std::string& command, const std::string& input) {
    qxtest::RunResult made = qxtest::Run({"/bin/sh", "-c", command}, {input, {}});
    EXPECT_EQ(made.status, 0) << command << ": " << made.err;
    return made.out;
  };
  auto gzippedZeros = [&](long long count) {
    return gzip("head -c " + std::to_string(count) + " /dev/zero | /bin/gzip -c", "");
  };
  std::string packed = gzip("/bin/gzip -c", head);
  const std::string member = zeros >= kMember ? gzippedZeros(kMember) : std::string();
  for (; zeros >= kMember; zeros -= kMember) packed += member;
  if (zeros > 0) packed += gzippedZeros(zeros);
  return packed;
}

}  // namespace gziptest
