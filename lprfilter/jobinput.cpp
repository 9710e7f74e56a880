// SPDX-License-Identifier: Apache-2.0
// Opening the job's document.
#include "jobinput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "base/wholeio.h"
#include "pages/docformat.h"
#include "printjob/tempfile.h"

using namespace qx::base;
using namespace qx::printjob;
using namespace qx::pages;

namespace {

// OpenJobInput uses standard input directly when it is a regular file at offset 0, and otherwise
// copies it to an unnamed file first. Both ways end in ReadHead, which fills the head from the
// chosen descriptor. ReplaceJobInput later swaps in another file and reads the head again, so fd
// and head describe the same document after a success.
bool IsRegularAtStart(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::lseek(fd, 0, SEEK_CUR) == 0;
}

int CopyStandardInput(int to, std::string* what) {
  std::array<char, 1 << 16> buffer;
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return *what = "reading the job", errno;
    if (n == 0) break;
    if (!WriteWhole(to, buffer.data(), static_cast<std::size_t>(n))) {
      return *what = std::string("copying the job to ") + TempFolder(), errno ? errno : EIO;
    }
  }
  // Copying left the offset at the end, where the next reader would find nothing.
  if (::lseek(to, 0, SEEK_SET) != 0) return *what = "rewinding the copy of the job", errno;
  return 0;
}

int ReadHead(int fd, std::string* head, std::string* what) {
  head->resize(kFormatHeadSize);
  std::size_t got = 0;
  while (got < head->size()) {
    // Positioned reads keep the descriptor at the start for whoever reads the document next. Short
    // reads are continued until the head is full or the file ends.
    ssize_t n = ::pread(fd, head->data() + got, head->size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return *what = "reading the job", errno;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  head->resize(got);
  return 0;
}

}  // namespace

int ReplaceJobInput(JobInput* input, UniqueFd file, const char* form, std::string* what) {
  // Rewinding comes before the move, so a failure here leaves the old document in place.
  if (::lseek(file.get(), 0, SEEK_SET) != 0) return *what = std::string("rewinding the ") + form + " job", errno;
  // Moving the file in gives the job ownership of it; fd only borrows the descriptor and must be
  // set again.
  input->copy = std::move(file);
  input->fd = input->copy.get();
  return ReadHead(input->fd, &input->head, what);
}

int OpenJobInput(JobInput* input, std::string* what) {
  input->fd = STDIN_FILENO;
  if (!IsRegularAtStart(STDIN_FILENO)) {
    Result<UniqueFd> copy = UnnamedTempFile();
    if (!copy) return *what = std::string("making a copy of the job in ") + TempFolder(), copy.failure().code;
    input->copy = std::move(*copy);
    if (int error = CopyStandardInput(input->copy.get(), what)) return error;
    input->fd = input->copy.get();
  }
  return ReadHead(input->fd, &input->head, what);
}
