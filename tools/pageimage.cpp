// SPDX-License-Identifier: Apache-2.0
// Decoded pages written as PPM and PGM files.
#include "pageimage.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

using namespace qx::base;
using namespace qx::printjob;

std::string PageImageWriter::FileName(const PageInfo& page) {
  char name[32];
  std::snprintf(name, sizeof name, "page-%04d.%s", page.number,
                page.colorSpace == kColorSpaceGray ? "pgm" : "ppm");
  return name;
}

PageImageWriter::~PageImageWriter() {
  // A file still open here belongs to a page that never reached EndPage, so the incomplete image
  // is deleted.
  if (!file_) return;
  file_.reset();
  std::error_code ignored;
  std::filesystem::remove(current_, ignored);
}

bool PageImageWriter::Failed(const std::filesystem::path& path) {
  failure_ = path.string() + ": " + std::strerror(errno ? errno : EIO);
  return false;
}

bool PageImageWriter::BeginPage(const PageInfo& page) {
  current_ = folder_ / FileName(page);
  // Cleared so that Failed does not report an older error; if errno is still 0 there, it falls
  // back to EIO.
  errno = 0;
  file_ = OpenFile(current_.c_str(), "wb");
  if (!file_) return Failed(current_);
  lineBytes_ = page.bytesPerLine;
  const bool gray = page.colorSpace == kColorSpaceGray;
  if (std::fprintf(file_.get(), "%s\n%u %u\n255\n", gray ? "P5" : "P6", page.width,
                   page.height) < 0) {
    return Failed(current_);
  }
  return true;
}

bool PageImageWriter::Lines(const unsigned char* pixels, std::uint32_t count) {
  // One decoded line may stand for several, so it is written count times.
  for (std::uint32_t i = 0; i < count; ++i) {
    if (std::fwrite(pixels, 1, lineBytes_, file_.get()) != lineBytes_) return Failed(current_);
  }
  return true;
}

bool PageImageWriter::EndPage(const PageInfo&) {
  errno = 0;
  // Closed by hand because buffered data may fail to be written only now, for example on a full
  // disk; release() prevents a second close.
  if (std::fclose(file_.release()) != 0) return Failed(current_);
  return true;
}
