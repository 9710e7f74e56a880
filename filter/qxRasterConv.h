// Blank page skipping: with QXSkipBlank "ON", a page whose image is entirely
// white (every byte 255) gets neither a page header nor line data.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pjpinfo.h"
#include "send.h"

// 1 (and the blank mark in nPageFlags) when the page in the band buffer is to
// be left out, else 0.
std::int16_t skipBlankPagePrint(PjpInfo* pPjp, SendInfo* pSendInfo);

// True when `size` >= 4 and every byte is 255.
bool IsWhitePage(const unsigned char* image, std::size_t size);
