// SPDX-License-Identifier: Apache-2.0
// The fuzz targets' in-memory files and printers root.
#include "fuzzutil.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/wholeio.h"
#include "settings/modelpaths.h"
#include "settings/paramtable.h"
#include "settings/settingsfile.h"
#include "settings/settingswriter.h"

using namespace qx::base;
using namespace qx::settings;

namespace {

// Set-up and checking helpers that abort through Die with a message on stderr when a step fails,
// so that a broken environment is not taken for a result. InstallModel copies the bundled model's
// files to the paths the settings code computes, using BundledFile to read and WriteFileOrDie to
// write. CheckSettingsRoundTrip formats settings into a MemFile, loads them back by its path and
// compares the two records.
[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "fuzz set-up failed: %s\n", what.c_str());
  std::abort();
}

constexpr std::string_view kBundledModel = "qv7400";

}  // namespace

// The /proc path names this process's own descriptor, so it leads to the memory file only while
// fd_ stays open.
MemFile::MemFile(const char* name) : fd_(::memfd_create(name, MFD_CLOEXEC)) {
  if (!fd_.valid()) Die("memfd_create");
  path_ = "/proc/self/fd/" + std::to_string(fd_.get());
}

void MemFile::Fill(const std::uint8_t* data, std::size_t size) {
  // Truncating does not move the file offset. Without the seek, a fill after one of 10 bytes would
  // start at offset 10 and leave ten zero bytes in front.
  if (::ftruncate(fd_.get(), 0) != 0 || ::lseek(fd_.get(), 0, SEEK_SET) != 0 ||
      !WriteWhole(fd_.get(), data, size)) {
    Die("writing a memory file");
  }
}

std::string MemFile::Contents() const {
  std::string text;
  char chunk[65536];
  off_t offset = 0;
  while (true) {
    // Reading at an explicit offset leaves the descriptor's own position where Fill put it.
    ssize_t n = ::pread(fd_.get(), chunk, sizeof chunk, offset);
    if (n < 0) Die("pread");
    if (n == 0) return text;
    text.append(chunk, static_cast<std::size_t>(n));
    offset += n;
  }
}

std::string BundledFile(std::string_view file) {
  std::string path = std::string(QX_SOURCE_DIR) + "/models/" + std::string(kBundledModel) +
                     "/inf/" + std::string(file);
  std::ifstream in(path, std::ios::binary);
  if (!in) Die("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFileOrDie(const std::string& path, std::string_view contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  // Closing flushes the buffered bytes, so the check below also catches a write that fails only at
  // that point.
  out.close();
  if (!out) Die("cannot write " + path);
}

void InstallModel(std::string_view model) {
  std::error_code error;
  std::filesystem::create_directories(ModelInfPath(model, ""), error);
  if (error) Die("cannot create the model folder: " + error.message());
  const std::string bundled(kBundledModel);
  WriteFileOrDie(FunctionListPath(model), BundledFile("qx" + bundled + "func"));
  std::string rc = BundledFile("qx" + bundled + "rc");
  // Swaps the 6 characters after the bracket, so "[qv7400]" becomes "[fuzzconf]" for that model;
  // the new name may have another length.
  rc.replace(1, bundled.size(), model);  // "[<model>]" on the first line
  WriteFileOrDie(RcFilePath(model), rc);
  for (const char* file : {"ImagingArea", "PaperDimension", "paperinf"}) {
    WriteFileOrDie(ModelInfPath(model, file), BundledFile(file));
  }
}

void CheckSettingsRoundTrip(const RcInfo& settings, MemFile& scratch) {
  scratch.Fill(FormatRcFile(settings));
  // Whatever the file does not set shows as a difference.
  RcInfo loaded = settings;
  // The record starts as a copy, so whatever is not cleared here stays as the loader may need it.
  // A row the loader skips keeps -1 or INT16_MIN and fails the comparison, unless the original
  // held that same value.
  for (ParamItem& param : loaded.pParams) {
    param.nIndex = -1;
    param.nValue = INT16_MIN;
  }
  std::memset(loaded.szModel, 0, sizeof loaded.szModel);
  if (LoadRcFile(scratch.path(), &loaded) != 0) Die("the written settings do not load");
  if (std::strcmp(settings.szModel, loaded.szModel) != 0) Die("the model name changed");
  for (int row = 0; row < kParamCount; ++row) {
    const ParamItem& before = settings.pParams[row];
    const ParamItem& after = loaded.pParams[row];
    // A row is compared by the one field that carries its setting: the value for number rows, the
    // index for the others.
    const bool same = IsNumberRow(row) ? after.nValue == before.nValue : after.nIndex == before.nIndex;
    if (!same) {
      Die(std::string("row ") + before.pszName + " changed");
    }
  }
}
