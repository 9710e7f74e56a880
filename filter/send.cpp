// Job output record and the cancel filler.
#include "send.h"

#include <array>
#include <new>

#include "output.h"

PDevInfo* tmppdev = nullptr;

int CreateSendBuf(SendInfo* pSendInfo) {
  static PDevInfo record;  // one per process, never released
  tmppdev = &record;
  pSendInfo->pPDev = tmppdev;
  return 0;
}

void DestroySendBuf() {}

void DisposGrayMemory() {}

void sendNULLData() {
  static constexpr std::array<char, kCancelZeroBytes> kZeros{};
  pswrite(kZeros.data(), kZeros.size());
}

namespace {
bool g_copyLost = false;
}  // namespace

void MarkCopyLost() { g_copyLost = true; }

bool CopyLost() { return g_copyLost; }
