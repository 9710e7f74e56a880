// SPDX-License-Identifier: Apache-2.0
// Who sends a request, from the connection and what PAPPL authenticated.
#include "requester.h"

#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

namespace {

// getpwuid_r and friends need a buffer; no user or group record is larger.
constexpr std::size_t kRecordBytes = 16384;
// getgrouplist is asked again with the count it gives, up to the kernel's
// largest number of groups.
constexpr int kMaxGroups = 65536;

std::optional<uid_t> PeerUid(http_t* http) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(httpGetFd(http), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return std::nullopt;
  return peer.uid;
}

std::string UserName(uid_t uid) {
  std::vector<char> buffer(kRecordBytes);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return "";
  return found->pw_name;
}

bool InGroup(const std::string& user, const std::string& groupName) {
  std::vector<char> buffer(kRecordBytes);
  passwd account{};
  passwd* person = nullptr;
  struct group entry{};
  struct group* named = nullptr;
  if (::getpwnam_r(user.c_str(), &account, buffer.data(), buffer.size() / 2, &person) != 0 || !person) return false;
  if (::getgrnam_r(groupName.c_str(), &entry, buffer.data() + buffer.size() / 2, buffer.size() / 2, &named) != 0 ||
      !named) {
    return false;
  }
  const gid_t wanted = named->gr_gid;
  int count = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  if (::getgrouplist(user.c_str(), person->pw_gid, groups.data(), &count) < 0) {
    if (count <= 0 || count > kMaxGroups) return false;
    groups.resize(static_cast<std::size_t>(count));
    if (::getgrouplist(user.c_str(), person->pw_gid, groups.data(), &count) < 0) return false;
  }
  groups.resize(static_cast<std::size_t>(count));
  return std::find(groups.begin(), groups.end(), wanted) != groups.end();
}

// A user PAPPL checked with PAM administers the server when in its admin
// group, and from another machine only when remote administration is on.
bool AdministersByGroup(pappl_client_t* client, const std::string& user) {
  pappl_system_t* system = papplClientGetSystem(client);
  char group[256] = "";
  if (!papplSystemGetAdminGroup(system, group, sizeof group) || !*group) return false;
  const bool remote = !httpAddrLocalhost(httpGetAddress(papplClientGetHTTP(client)));
  if (remote && !(papplSystemGetOptions(system) & PAPPL_SOPTIONS_WEB_REMOTE)) return false;
  return InGroup(user, group);
}

std::string RequestingUserName(pappl_client_t* client) {
  ipp_t* request = papplClientGetRequest(client);
  ipp_attribute_t* name = request ? ippFindAttribute(request, "requesting-user-name", IPP_TAG_NAME) : nullptr;
  const char* text = name ? ippGetString(name, 0, nullptr) : nullptr;
  return text ? text : "";
}

}  // namespace

Requester WhoAsks(pappl_client_t* client) {
  http_t* http = papplClientGetHTTP(client);
  if (httpAddrFamily(httpGetAddress(http)) == AF_LOCAL) {
    const std::optional<uid_t> uid = PeerUid(http);
    if (!uid) return {};
    return {UserName(*uid), *uid == 0 || *uid == ::geteuid()};
  }
  if (const char* user = papplClientGetUsername(client); user && *user) {
    return {user, AdministersByGroup(client, user)};
  }
  return {RequestingUserName(client), false};
}

bool MayChangeJob(const Requester& who, pappl_job_t* job) {
  if (who.administrator) return true;
  const char* owner = papplJobGetUsername(job);
  return !who.name.empty() && owner && who.name == owner;
}
