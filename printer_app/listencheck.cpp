// SPDX-License-Identifier: Apache-2.0
// Trying each address of the host on the port.
#include "listencheck.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <memory>

#include "base/uniquefd.h"

namespace {

// Lets a unique_ptr own the list getaddrinfo returns: one call on its head frees every entry, on
// each way out of TakenAddress.
struct AddressListDeleter {
  void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};

// Writes the address in numbers, without the port. IPv6 goes in brackets, as in "[::1]", so that a
// port can follow it without its colons being misread.
std::string AddressText(const addrinfo& address) {
  char text[INET6_ADDRSTRLEN] = "";
  const void* raw = address.ai_family == AF_INET6
                        ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(address.ai_addr)->sin6_addr)
                        : static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(address.ai_addr)->sin_addr);
  ::inet_ntop(address.ai_family, raw, text, sizeof text);
  if (address.ai_family != AF_INET6) return text;
  std::string bracketed = "[";
  bracketed.append(text).append("]");
  return bracketed;
}

// Whether another socket listens there. An address this machine cannot bind
// (no IPv6) is not taken: PAPPL leaves it out too.
bool Taken(const addrinfo& address) {
  qx::base::UniqueFd fd(::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC, address.ai_protocol));
  if (!fd.valid()) return false;
  // Without SO_REUSEADDR, old connections still in TIME_WAIT on the port could make the bind fail
  // although nobody listens there.
  const int on = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // Each family is tried alone: without IPV6_V6ONLY, binding the IPv6 wildcard would also claim
  // the IPv4 port and could fail because of an IPv4 listener.
  if (address.ai_family == AF_INET6) ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  return ::bind(fd.get(), address.ai_addr, address.ai_addrlen) != 0 && errno == EADDRINUSE;
}

}  // namespace

std::string TakenAddress(const std::string& host, int port) {
  if (host.starts_with("/")) return {};  // a local socket's path
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // With a null host, AI_PASSIVE gives the wildcard addresses, which stand for every address of
  // the machine.
  hints.ai_flags = host == "*" ? AI_PASSIVE : 0;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (::getaddrinfo(host == "*" ? nullptr : host.c_str(), service.c_str(), &hints, &found) != 0) return {};
  std::unique_ptr<addrinfo, AddressListDeleter> list(found);
  for (const addrinfo* address = found; address; address = address->ai_next) {
    if (Taken(*address)) return AddressText(*address);
  }
  return {};
}
