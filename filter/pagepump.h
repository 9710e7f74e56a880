// The page pump: every page image of the input, once per copy, through the
// output operations, between the PJL job header and trailer.
#pragma once

#include <cstdint>

#include "pjpinfo.h"
#include "send.h"

// 0 once a page was found (1 if that job's output failed or lost a copy),
// 1 when the input holds no page, else the status of the set-up.
std::int16_t SendRasterDoc(PjpInfo* pPjp);

std::int16_t BeginPageData(PjpInfo* pPjp, int sheet, SendInfo* pSendInfo);
std::int16_t SendPageData(PjpInfo* pPjp, SendInfo* pSendInfo);
std::int16_t EndPageData(PjpInfo* pPjp, SendInfo* pSendInfo);

// The cancel sequence: what was sent so far, 5768 zero bytes, the trailer,
// exit status 0. Run by the main flow once it notices SIGTERM.
[[noreturn]] void CancelJob();
