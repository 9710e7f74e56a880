// SPDX-License-Identifier: Apache-2.0
// An image that Ghostscript cannot read, turned by a converter program into
// one it can (a PNG into a PNM for its viewpbm.ps), for the LPRng wrapper
// and the printer application alike; the wrapper unpacks a gzip-compressed
// document the same way, so that what a small file unpacks to is bounded
// as it comes (a gzip bomb). The converter reads a stranger's
// document, so it runs confined as the renderer does (confinedlaunch.h): as
// the renderer's user, within the renderer's limits, without a network,
// reading only the system's files and writing none.
//
// The document is its standard input; its standard output is a pipe, which
// this process empties into a private file without a name: a write that
// fails (a full disk) is then this process's own error, which the converter
// might not report in its exit status, and the output is bounded by the
// limit on the size of a file. The caller's wait watches the pipe together
// with whatever else may end the conversion (a cancel, a wait too long).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/messagesink.h"
#include "base/uniquefd.h"
#include "sandbox/renderlimits.h"

namespace qx::sandbox {

// netpbm's PNG reader; its PNM output is what Ghostscript's viewpbm.ps draws.
inline constexpr char kPngConverterName[] = "pngtopnm";

// Its arguments: transparent parts are mixed with the image's background
// colour, or white.
std::vector<std::string> PngConverterArgs();

// What the conversion waits for: 0 as soon as `fd` has data or its writers
// are gone (a negative `fd` is not watched), SIGCHLD when the converter may
// have ended; any other value stops the conversion (a cancel signal, or
// pages::JobSignals::kWaitedTooLong).
using ConvertWait = std::function<int(int fd)>;

// How a conversion ended.
struct ConvertEnd {
  int stopSignal = 0;       // the wait's value that stopped it, or 0
  bool tooLarge = false;    // its output passed the limit on the size of a file
  int error = 0;            // errno of this process's own step that failed, or 0
  std::string what;         // that step
  int converterStatus = 0;  // as waitpid gives it, once the converter has ended
  base::UniqueFd converted;  // its whole output, when it exited 0
};

// Runs the converter at `path` with `args` on the document `documentFd`,
// read from its start. A converter still running when the conversion ends
// otherwise is killed and waited for. `messages` takes a warning about the
// converter's user. `product` names what it makes in the steps that fail
// (the LPRng wrapper's gzip makes "the unpacked job").
ConvertEnd ConvertImage(const std::string& path, const std::vector<std::string>& args, int documentFd,
                        const RenderLimits& limits, base::MessageSink& messages, const ConvertWait& wait,
                        std::string_view product = "the converted image");

// Why the PNG image `documentFd` is not converted at all: the converter
// holds the whole image unpacked, and the lines its header claims need more
// memory than the memory limit leaves it (its program and libraries take
// some). The reason names the limit; empty when the image may be converted.
std::string PngMemoryRefusal(int documentFd, const RenderLimits& limits);

// Whether the converter was ended for passing its processor time or file
// size limit; the reason then, else empty.
std::string ConverterLimitReason(int converterStatus, const RenderLimits& limits);

}  // namespace qx::sandbox
