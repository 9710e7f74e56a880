// The send state handed to every output operation, and the job output record.
#pragma once

#include <cstdint>

inline constexpr int kCancelZeroBytes = 5768;
inline constexpr std::uint16_t kPageBlank = 0x0001;  // nPageFlags: page left out

struct PDevInfo {
  std::int64_t nPageCount;  // page headers written in the job
};

struct SendInfo {
  std::int16_t nBandHeight;  // lines per band: the whole page
  PDevInfo* pPDev;
  std::uint16_t nPageFlags;
};

extern PDevInfo* tmppdev;

// Creates the job output record (it lives until the process ends). 0 or 1.
int CreateSendBuf(SendInfo* pSendInfo);
void DestroySendBuf();
void DisposGrayMemory();

// The 5768 zero bytes that end a cancelled job before its trailer.
void sendNULLData();

// A copy lost to lack of memory: the job still ends with its trailer, but with
// exit status 1, so that the spooler retries it instead of losing the copy.
void MarkCopyLost();
bool CopyLost();
