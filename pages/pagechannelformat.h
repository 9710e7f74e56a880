// SPDX-License-Identifier: Apache-2.0
// The page channel: how the renderer hands its pages to the filter or the
// printer application in shared memory instead of through a pipe. Both ends
// (pagechannel.h writes, sharedpages.h reads) follow this one description.
//
// The channel is a UNIX socket of records (SOCK_SEQPACKET), the renderer's
// standard output. The renderer sends one record a page: a PPM page header
// ("P6", width, height, 255, each followed by one white space character, as
// in the page image stream) and, attached as SCM_RIGHTS, one file descriptor
// of the memory that holds the page's pixels, rows of width x 3 bytes from
// its first byte on. The reader sends one byte back for each page, in the
// pages' order, its word that it is done with the page; the renderer draws
// the next page meanwhile into memory of its own, and waits for that byte
// before it hands over another page or draws into that page's memory again,
// so that one page at most is the reader's at a time. The end of the
// channel is the end of the pages; the renderer ends only after the byte for
// its last page.
//
// A record longer than kPageRecordMax, or one that carries more than one
// descriptor, is no page header; a page header without a descriptor is a
// page without pixels.
#pragma once

#include <cstddef>

namespace qx::pages {

// The exit status of the channel's reader (the filter with -shared-pages)
// when a page did not come within its page wait; the pages before it were
// printed.
inline constexpr int kStatusPageLate = 16;

// A page header is a few dozen bytes; a record this long is none.
inline constexpr std::size_t kPageRecordMax = 256;

// The descriptors a record may carry. A page carries one; the reader makes
// room for more, so that extra ones arrive, and are closed, instead of being
// lost unseen.
inline constexpr std::size_t kPageRecordFdsMax = 4;

}  // namespace qx::pages
