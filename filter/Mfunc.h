// The output operations of PJL-wrapped PWG Raster: job envelope, page header,
// line data, and the operations that write nothing in this language.
#pragma once

#include <cstdint>

#include "pjpinfo.h"
#include "send.h"

std::int16_t MBeginJob(PjpInfo* pPjp, SendInfo* pSendInfo);
std::int16_t MEndJob();
std::int16_t MBeginPage(PjpInfo* pPjp, SendInfo* pSendInfo);
std::int16_t MEndPage(PjpInfo* pPjp, SendInfo* pSendInfo);
std::int16_t MSendBandData(PjpInfo* pPjp, SendInfo* pSendInfo);
std::int16_t MSendData();
