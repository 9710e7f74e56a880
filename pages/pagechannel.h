// SPDX-License-Identifier: Apache-2.0
// The writing end of the page channel (pagechannelformat.h): one record a
// page, its PPM page header with the memory file attached, then a wait for
// the reader's byte saying it is done with the page.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "pages/pagechannelformat.h"

namespace qx::pages {

// Sends one record of `bytes` with the descriptors `fds` attached (none, or
// up to kPageRecordFdsMax). False when it could not be sent whole.
bool SendRecord(int channel, std::string_view bytes, std::span<const int> fds);

// Sends the page of `width` x `height` RGB pixels held by `memoryFd` from its
// first byte, without waiting. False when it could not be sent.
bool SendPage(int channel, int memoryFd, std::uint32_t width, std::uint32_t height);

// Waits until the reader is done with the page sent last. False when the
// reader is gone or the channel failed.
bool AwaitPageDone(int channel);

// SendPage, then AwaitPageDone.
bool HandOverPage(int channel, int memoryFd, std::uint32_t width, std::uint32_t height);

}  // namespace qx::pages
