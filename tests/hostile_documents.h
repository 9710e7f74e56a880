// SPDX-License-Identifier: Apache-2.0
// Documents from a stranger that would keep the renderer busy for ever, grow
// it without end, or reach out of their job, for the tests of the printer
// application and of the LPRng queue alike.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testutil.h"

namespace qxtest {

// The renderer's limits these tests set: low, so that each document meets
// its own soon.
inline constexpr int kTestCpuSeconds = 3;
inline constexpr int kTestMemoryMb = 400;

// The sanitizers' builds leave the renderer's address space unbounded (their
// shadow memory needs terabytes of it): a document that grows without end
// meets the processor time limit there instead.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kMemoryBounded = false;
#else
inline constexpr bool kMemoryBounded = true;
#endif

inline std::string CpuReason() {
  return "the document used more than " + std::to_string(kTestCpuSeconds) + " s of processor time";
}

struct HostileDocument {
  const char* name;
  std::string file;    // its name in the scratch folder
  std::string reason;  // the limit the job is aborted at
};

// Writes them into `dir`.
inline std::vector<HostileDocument> BoundlessDocuments(const std::filesystem::path& dir) {
  WriteFile(dir / "loop.ps", "%!PS\n{} loop\n");
  WriteFile(dir / "grow.ps", "%!PS\n/a [] def { /a [ a 100000 string ] def } loop\n");
  // 7.9 kB of PDF whose one page holds 1 GB of line drawing operators,
  // compressed twice.
  std::filesystem::copy_file(std::filesystem::path(QX_TEST_DATA) / "hostile" / "bomb.pdf", dir / "bomb.pdf",
                             std::filesystem::copy_options::overwrite_existing);
  const std::string memory = kMemoryBounded ? "the document needed more than " + std::to_string(kTestMemoryMb) +
                                                  " MB of memory"
                                            : CpuReason();
  return {{"PostScript that loops for ever", "loop.ps", CpuReason()},
          {"PostScript that allocates without end", "grow.ps", memory},
          {"PDF decompression bomb", "bomb.pdf", CpuReason()}};
}

struct ReachingDocument {
  const char* name;
  std::string file;
  std::filesystem::path forbidden;  // what it would make; empty: nothing
  std::filesystem::path kept;       // what it would read or change, which keeps kKeptText; empty: nothing
};

// What another user's files in the shared temporary folder hold, before and
// after the documents.
inline constexpr char kKeptText[] = "another user's file\n";

// PostScript that tries what Ghostscript must refuse, catches the refusal and
// prints one page: black when the attempt worked, white when it was refused.
// `outside` is the folder for temporary files of the program that runs the
// renderer, which every user shares as /tmp: the documents reach for files
// of another user there (where -dSAFER lets a document read and write, were
// it its temporary folder), one everyone may read and one everyone may
// write.
inline std::vector<ReachingDocument> ReachingDocuments(const std::filesystem::path& dir,
                                                       const std::filesystem::path& outside) {
  namespace fs = std::filesystem;
  auto page = [](const std::string& attempt) {
    return "%!PS\n{ " + attempt + " 0 0 0 setrgbcolor clippath fill } stopped pop showpage\n";
  };
  const fs::path written = outside / "written-by-a-document";
  const fs::path piped = outside / "made-through-a-pipe";
  const fs::path readable = outside / "another-users-file";
  const fs::path writable = outside / "another-users-writable-file";
  WriteFile(readable, kKeptText);
  fs::permissions(readable, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::others_read);
  WriteFile(writable, kKeptText);
  fs::permissions(writable, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
  WriteFile(dir / "shadow.ps", page("(/etc/shadow) (r) file 100 string readstring pop pop"));
  WriteFile(dir / "write.ps", page("(" + written.string() + ") (w) file dup (owned) writestring closefile"));
  WriteFile(dir / "pipe.ps", page("(%pipe%touch " + piped.string() + ") (w) file closefile"));
  // The page is black only when the file's first byte came.
  WriteFile(dir / "read-tmp.ps", page("(" + readable.string() + ") (r) file read not { stop } if pop"));
  WriteFile(dir / "overwrite-tmp.ps", page("(" + writable.string() + ") (w) file dup (owned) writestring closefile"));
  return {{"PostScript that reads /etc/shadow", "shadow.ps", {}, {}},
          {"PostScript that writes a file outside its folder", "write.ps", written, {}},
          {"PostScript that opens %pipe%", "pipe.ps", piped, {}},
          {"PostScript that reads another user's file in the temporary folder", "read-tmp.ps", {}, readable},
          {"PostScript that overwrites another user's file in the temporary folder", "overwrite-tmp.ps", {},
           writable}};
}

// The renderers' own folders for temporary files left in `shared`.
inline std::vector<std::string> RendererFoldersIn(const std::filesystem::path& shared) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(shared)) {
    if (entry.path().filename().string().starts_with("qxrender.")) found.push_back(entry.path().string());
  }
  return found;
}

// The document had none of its effects on the files outside.
inline void ExpectNoEffect(const ReachingDocument& document) {
  if (!document.forbidden.empty()) {
    EXPECT_FALSE(std::filesystem::exists(document.forbidden)) << document.forbidden;
  }
  if (!document.kept.empty()) {
    EXPECT_EQ(ReadFile(document.kept), kKeptText) << document.kept;
  }
}

// PostScript that makes a file in its own folder for temporary files (which
// -dSAFER allows), writes it, reads it back and removes it; its page is
// black when all of that worked, white when any step was refused.
inline std::string OwnTempFileDocument() {
  return "%!PS\n"
         "{ null (w+) .tempfile /f exch def /n exch def\n"
         "  f (kept for later) writestring f closefile\n"
         "  n (r) file 100 string readstring pop (kept for later) ne { stop } if\n"
         "  n deletefile\n"
         "  0 0 0 setrgbcolor clippath fill } stopped pop showpage\n";
}

}  // namespace qxtest
