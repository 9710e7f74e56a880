// SPDX-License-Identifier: Apache-2.0
// Page images as files any image viewer opens: binary PPM (P6) for colour
// pages, binary PGM (P5) for gray ones, written line by line as they are
// decoded.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/filestream.h"
#include "jobcheck.h"

class PageImageWriter : public JobObserver {
 public:
  explicit PageImageWriter(std::filesystem::path folder) : folder_(std::move(folder)) {}
  // A page left unfinished (damaged, cut short or cancelled) is removed.
  ~PageImageWriter() override;
  PageImageWriter(const PageImageWriter&) = delete;
  PageImageWriter& operator=(const PageImageWriter&) = delete;

  bool BeginPage(const PageInfo& page) override;
  bool Lines(const unsigned char* pixels, std::uint32_t count) override;
  bool EndPage(const PageInfo& page) override;

  // Set once a page could not be written: what failed.
  const std::string& failure() const { return failure_; }

  // "page-0001.ppm" or "page-0001.pgm".
  static std::string FileName(const PageInfo& page);

 private:
  bool Failed(const std::filesystem::path& path);

  std::filesystem::path folder_;
  std::filesystem::path current_;
  qx::base::FilePtr file_;
  std::uint32_t lineBytes_ = 0;
  std::string failure_;
};
