// The page channel: how the renderer hands its pages to the filter or the
// printer application in shared memory instead of through a pipe. Both ends
// (pagechannel.h writes, sharedpages.h reads) follow this one description.
//
// The channel is a UNIX socket of records (SOCK_SEQPACKET), the renderer's
// standard output. The renderer sends one record a page: a PPM page header
// ("P6", width, height, 255, each followed by one white space character, as
// in the page image stream) and, attached as SCM_RIGHTS, one file descriptor
// of the memory that holds the page's pixels, rows of width x 3 bytes from
// its first byte on. It then waits for one byte back, the reader's word that
// it is done with the page, before it draws into that memory again. The end
// of the channel is the end of the pages.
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
