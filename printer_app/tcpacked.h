// SPDX-License-Identifier: Apache-2.0
// The kernel's count of the bytes a TCP connection's peer has acknowledged,
// the one sure sign that a printer takes data. Apart from the rest, as
// glibc's <netinet/tcp.h> (which CUPS includes) has no such field and cannot
// go with the kernel's <linux/tcp.h>, which has.
#pragma once

#include <cstdint>
#include <optional>

// Nothing when the kernel does not say (not a TCP socket, a kernel before 4.1).
std::optional<std::uint64_t> TcpBytesAcked(int fd);
