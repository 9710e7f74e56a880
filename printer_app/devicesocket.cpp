// SPDX-License-Identifier: Apache-2.0
// Finding the printer's connection among the process's descriptors.
#include "devicesocket.h"

#include <dirent.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "tcpacked.h"

namespace {

// Finds the descriptor of the printer's connection by comparing peers. Find() resolves the
// device's address, walks /proc/self/fd and collects the sockets whose peer is one of the resolved
// addresses; a single match is returned with its inode, anything else gives an invalid socket and
// a reason. The descriptor is only borrowed and its number can be reused once it is closed, so
// Shutdown() goes through StillOurs() first.
struct AddrInfoDeleter {
  void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};

struct DirDeleter {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

bool SameEndpoint(const sockaddr_storage& peer, const sockaddr* wanted) {
  if (peer.ss_family != wanted->sa_family) return false;
  if (wanted->sa_family == AF_INET) {
    const auto& a = reinterpret_cast<const sockaddr_in&>(peer);
    const auto* b = reinterpret_cast<const sockaddr_in*>(wanted);
    // Both sides are in network byte order, so ports and addresses compare without conversion.
    return a.sin_port == b->sin_port && a.sin_addr.s_addr == b->sin_addr.s_addr;
  }
  if (wanted->sa_family == AF_INET6) {
    const auto& a = reinterpret_cast<const sockaddr_in6&>(peer);
    const auto* b = reinterpret_cast<const sockaddr_in6*>(wanted);
    return a.sin6_port == b->sin6_port && std::memcmp(&a.sin6_addr, &b->sin6_addr, sizeof a.sin6_addr) == 0;
  }
  return false;
}

// Whether the socket `fd` is connected to one of `addresses`.
bool ConnectedTo(int fd, const addrinfo* addresses) {
  sockaddr_storage peer{};
  socklen_t size = sizeof peer;
  // Fails for a socket without a peer, such as a listening one, which rules it out.
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0) return false;
  for (const addrinfo* a = addresses; a; a = a->ai_next) {
    if (SameEndpoint(peer, a->ai_addr)) return true;
  }
  return false;
}

}  // namespace

DeviceSocket DeviceSocket::Find(const DeviceAddress& address, std::string* why) {
  // The same lookup PAPPL made to connect; a numeric host needs no name service.
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (int error = ::getaddrinfo(address.host.c_str(), std::to_string(address.port).c_str(), &hints, &found);
      error != 0) {
    *why = std::string("cannot resolve ") + address.host + ": " + ::gai_strerror(error);
    return {};
  }
  // The deleters free the address list and close the directory on each return below.
  std::unique_ptr<addrinfo, AddrInfoDeleter> addresses(found);
  std::unique_ptr<DIR, DirDeleter> fds(::opendir("/proc/self/fd"));
  if (!fds) {
    *why = std::string("cannot list the open descriptors: ") + std::strerror(errno);
    return {};
  }
  std::vector<DeviceSocket> matches;
  while (const dirent* entry = ::readdir(fds.get())) {
    int fd = -1;
    const char* name = entry->d_name;
    const auto [end, error] = std::from_chars(name, name + std::strlen(name), fd);
    // Passes over "." and "..", which are not numbers, and the descriptor that opendir() itself
    // holds for this listing.
    if (error != std::errc() || *end != '\0' || fd == ::dirfd(fds.get())) continue;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode) || !ConnectedTo(fd, addresses.get())) continue;
    matches.push_back(DeviceSocket(fd, info.st_ino));
  }
  if (matches.size() == 1) return matches.front();
  *why = matches.empty() ? "no connection to " + address.host + ":" + std::to_string(address.port) + " is open"
                         : std::to_string(matches.size()) + " connections to " + address.host + ":" +
                               std::to_string(address.port) + " are open (another printer on the same port)";
  return {};
}

bool DeviceSocket::StillOurs() const {
  struct stat info {};
  // If descriptor 12 were closed and given to another connection, fstat() would still succeed, but
  // with that socket's inode.
  return fd_ >= 0 && ::fstat(fd_, &info) == 0 && S_ISSOCK(info.st_mode) && info.st_ino == inode_;
}

std::optional<std::uint64_t> DeviceSocket::BytesTaken() const {
  return fd_ >= 0 ? TcpBytesAcked(fd_) : std::nullopt;
}

bool DeviceSocket::Shutdown() const { return StillOurs() && ::shutdown(fd_, SHUT_RDWR) == 0; }
