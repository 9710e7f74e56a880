// Documents from a stranger that would keep the renderer busy for ever, grow
// it without end, or reach out of their job, for the tests of the printer
// application and of the LPRng queue alike.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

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
};

// PostScript that tries what Ghostscript must refuse, catches the refusal and
// prints one page: black when the attempt worked, white when it was refused.
inline std::vector<ReachingDocument> ReachingDocuments(const std::filesystem::path& dir,
                                                       const std::filesystem::path& outside) {
  auto page = [](const std::string& attempt) {
    return "%!PS\n{ " + attempt + " 0 0 0 setrgbcolor clippath fill } stopped pop showpage\n";
  };
  const std::filesystem::path written = outside / "written-by-a-document";
  const std::filesystem::path piped = outside / "made-through-a-pipe";
  WriteFile(dir / "shadow.ps", page("(/etc/shadow) (r) file 100 string readstring pop pop"));
  WriteFile(dir / "write.ps", page("(" + written.string() + ") (w) file dup (owned) writestring closefile"));
  WriteFile(dir / "pipe.ps", page("(%pipe%touch " + piped.string() + ") (w) file closefile"));
  return {{"PostScript that reads /etc/shadow", "shadow.ps", {}},
          {"PostScript that writes a file outside its folder", "write.ps", written},
          {"PostScript that opens %pipe%", "pipe.ps", piped}};
}

}  // namespace qxtest
