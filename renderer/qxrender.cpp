// SPDX-License-Identifier: Apache-2.0
// qxrender: Ghostscript drawing a document's pages into shared memory and
// handing them over through the page channel on standard output, instead of
// writing 26 MB of pixels a page into a pipe.
//
//   qxrender <Ghostscript options and document>
//
// The options are Ghostscript's, without a device: the pages are drawn as
// 8-bit RGB. Ghostscript's own messages and the document's output go to
// standard error, since standard output is the channel. Exit status 0 when
// the document was rendered, 3 when Ghostscript ran out of memory (its
// limit), 1 when it failed otherwise or the reader went away.
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

using std::size_t;  // Ghostscript's display header uses it unqualified
#include <ghostscript/gdevdsp.h>
#include <ghostscript/iapi.h>
#include <ghostscript/ierrors.h>

#include "pages/pagechannel.h"
#include "pages/childprocess.h"
#include "pages/pagememory.h"
#include "sandbox/renderend.h"
#include "sandbox/syscallfilter.h"

using namespace qx::base;
using namespace qx::pages;
using namespace qx::sandbox;

namespace {

constexpr int kChannel = STDOUT_FILENO;
// 8-bit RGB, red first, top row first, in the default row alignment.
constexpr unsigned kRgb8 = unsigned{DISPLAY_COLORS_RGB} | unsigned{DISPLAY_ALPHA_NONE} | unsigned{DISPLAY_DEPTH_8} |
                           unsigned{DISPLAY_BIGENDIAN} | unsigned{DISPLAY_TOPFIRST};

// What the display device reports, and the memory it draws into.
struct Drawing {
  PageMemory memory;
  unsigned char* image = nullptr;
  int width = 0;
  int height = 0;
  int raster = 0;  // bytes from one row to the next
  bool owed = false;  // a page was handed over and the reader is not done with it

  // Waits until the reader is done with the page handed over last, if any.
  bool AwaitReader() {
    if (!owed) return true;
    owed = false;
    return AwaitPageDone(kChannel);
  }
};

Drawing& Of(void* handle) { return *static_cast<Drawing*>(handle); }

int Ignore(void*, void*) { return 0; }
int Presize(void*, void*, int, int, int, unsigned int format) {
  return format == kRgb8 ? 0 : gs_error_rangecheck;
}
int Size(void* handle, void*, int width, int height, int raster, unsigned int, unsigned char* image) {
  Drawing& drawing = Of(handle);
  drawing.image = image;
  drawing.width = width;
  drawing.height = height;
  drawing.raster = raster;
  return 0;
}

// Rows padded to Ghostscript's alignment are closed up, so that the page is
// a PPM image's pixels. The rows lie in the same order, so each moves
// towards the start and never over one not yet moved. Ghostscript erases
// the page before it draws the next one (after copypage too).
void CloseUpRows(const Drawing& drawing) {
  const size_t row = static_cast<size_t>(drawing.width) * 3;
  if (static_cast<size_t>(drawing.raster) == row) return;
  for (int y = 1; y < drawing.height; ++y) {
    std::memmove(drawing.image + y * row, drawing.image + static_cast<size_t>(y) * drawing.raster, row);
  }
}

// The page drawn goes to the reader in its memory file, and the file of the
// page before, which the reader is done with, takes its place: Ghostscript
// erases that and draws the next page while the reader prints this one.
int Page(void* handle, void*, int, int) {
  Drawing& drawing = Of(handle);
  if (drawing.memory.FileStartingAt(drawing.image) < 0 || drawing.width <= 0 || drawing.height <= 0) {
    return gs_error_unknownerror;
  }
  CloseUpRows(drawing);
  if (!drawing.AwaitReader()) return gs_error_ioerror;
  const int file = drawing.memory.TurnOver(drawing.image);
  if (file < 0) return gs_error_VMerror;
  if (!SendPage(kChannel, file, static_cast<std::uint32_t>(drawing.width),
                static_cast<std::uint32_t>(drawing.height))) {
    return gs_error_ioerror;
  }
  drawing.owed = true;
  return 0;
}
int Update(void*, void*, int, int, int, int) { return 0; }
void* Allocate(void* handle, void*, size_t size) { return Of(handle).memory.Allocate(size); }
int Free(void* handle, void*, void* block) { return Of(handle).memory.Free(block) ? 0 : gs_error_unknownerror; }

display_callback MakeCallback() {
  return {.size = sizeof(display_callback),
          .version_major = DISPLAY_VERSION_MAJOR,
          .version_minor = DISPLAY_VERSION_MINOR,
          .display_open = Ignore,
          .display_preclose = Ignore,
          .display_close = Ignore,
          .display_presize = Presize,
          .display_size = Size,
          .display_sync = Ignore,
          .display_page = Page,
          .display_update = Update,
          .display_memalloc = Allocate,
          .display_memfree = Free,
          // Whole pages in RGB: no separations, no bands.
          .display_separation = nullptr,
          .display_adjust_band_height = nullptr,
          .display_rectangle_request = nullptr};
}

struct Callout {
  display_callback callback = MakeCallback();
  Drawing* drawing;
};

int OnCallout(void*, void* handle, const char* device, int id, int size, void* data) {
  if (std::strcmp(device, "display") != 0 || id != DISPLAY_CALLOUT_GET_CALLBACK ||
      size < static_cast<int>(sizeof(gs_display_get_callback_t))) {
    return gs_error_unknownerror;
  }
  auto* reply = static_cast<gs_display_get_callback_t*>(data);
  auto* callout = static_cast<Callout*>(handle);
  reply->callback = &callout->callback;
  reply->caller_handle = callout->drawing;
  return 0;
}

// Ghostscript's messages, watched for the error that says the memory ran out
// (the renderer's address space is limited): a message may come in pieces.
struct Messages {
  std::string tail;
  bool outOfMemory = false;

  void Watch(std::string_view text) {
    constexpr std::string_view kVmError = "/VMerror";
    tail.append(text.substr(text.size() > 64 ? text.size() - 64 : 0));
    if (tail.find(kVmError) != std::string::npos) outOfMemory = true;
    if (tail.size() > kVmError.size()) tail.erase(0, tail.size() - kVmError.size());
  }
};

int ToStderr(void* handle, const char* text, int length) {
  if (length <= 0) return 0;
  static_cast<Messages*>(handle)->Watch(std::string_view(text, static_cast<size_t>(length)));
  size_t done = 0;
  while (done < static_cast<size_t>(length)) {
    ssize_t wrote = ::write(STDERR_FILENO, text + done, static_cast<size_t>(length) - done);
    if (wrote <= 0) break;
    done += static_cast<size_t>(wrote);
  }
  return length;
}

// One Ghostscript instance, deleted whatever happens.
class Instance {
 public:
  Instance() { ready_ = gsapi_new_instance(&instance_, &messages_) >= 0; }
  ~Instance() {
    if (ready_) gsapi_delete_instance(instance_);
  }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  // 0 when the document was rendered, kExitOutOfMemory when Ghostscript
  // ran out of memory, else 1.
  int Run(Callout& callout, std::vector<std::string> args) {
    if (!ready_) return 1;
    gsapi_set_arg_encoding(instance_, GS_ARG_ENCODING_UTF8);
    gsapi_set_stdio(instance_, nullptr, ToStderr, ToStderr);
    gsapi_register_callout(instance_, OnCallout, &callout);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    const int code = gsapi_init_with_args(instance_, static_cast<int>(argv.size()), argv.data());
    const int exitCode = gsapi_exit(instance_);  // due after any outcome of the start
    if ((code == 0 || code == gs_error_Quit) && exitCode == 0) return 0;
    return code == gs_error_VMerror || messages_.outOfMemory ? kExitOutOfMemory : 1;
  }

 private:
  Messages messages_;
  void* instance_ = nullptr;
  bool ready_ = false;
};

bool IsPageChannel(int fd) {
  int type = 0;
  socklen_t length = sizeof type;
  return ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_SEQPACKET;
}


// The exit status of the run.
int Render(int argc, char** argv) {
  // Started by its launcher, it is confined already; this takes away the
  // one program start the launcher's filter allowed, before any document.
  // The launcher put the file rules on it wherever the kernel has them.
  if (Result<SyscallFilter> filter = SyscallFilter::AfterStart(FileChangesForThisKernel());
      !filter || ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || !filter->Install()) {
    std::fputs("qxrender: cannot install its system call filter\n", stderr);
    return kExitCannotRun;
  }
  if (!IsPageChannel(kChannel)) {
    std::fputs("qxrender: standard output is not a page channel (a UNIX socket of records); "
               "qxlprfilter and quorvex-printer-app run this program\n", stderr);
    return 1;
  }
  std::vector<std::string> args = {"qxrender", "-sDEVICE=display", "-dDisplayFormat=" + std::to_string(kRgb8)};
  args.insert(args.end(), argv + 1, argv + argc);
  Drawing drawing;
  Callout callout;
  callout.drawing = &drawing;
  Instance ghostscript;
  const int status = ghostscript.Run(callout, std::move(args));
  // The last page is the reader's until it is done with it, as every page
  // before: the end of this process is the end of the pages.
  const bool readerDone = drawing.AwaitReader();
  return status == 0 && !readerDone ? 1 : status;
}

}  // namespace

int main(int argc, char** argv) {
  // No exit handlers: a sanitizer's leak check would stop this process's
  // threads with ptrace, which its system call filter refuses.
  ::_exit(Render(argc, argv));
}
