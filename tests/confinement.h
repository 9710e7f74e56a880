// SPDX-License-Identifier: Apache-2.0
// What the kernel shows of a running renderer's confinement, read while it
// runs and checked once it has been stopped.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "testutil.h"

namespace qxtest {

struct Confinement {
  std::string status;      // /proc/<pid>/status
  std::string network;     // its network namespace
  std::string ownNetwork;  // the test's
  std::string users;       // its user namespace
  std::string ownUsers;    // the test's
};

inline Confinement ConfinementOf(pid_t pid) {
  const std::filesystem::path proc = "/proc/" + std::to_string(pid);
  return {ReadFile(proc / "status"), std::filesystem::read_symlink(proc / "ns/net").string(),
          std::filesystem::read_symlink("/proc/self/ns/net").string(),
          std::filesystem::read_symlink(proc / "ns/user").string(),
          std::filesystem::read_symlink("/proc/self/ns/user").string()};
}

// The line of /proc/<pid>/status that begins with `field`, without its end.
inline std::string StatusLine(const std::string& status, const std::string& field) {
  std::istringstream lines(status);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(field)) return line;
  }
  return {};
}

// No capability in any of its sets, the bounding set among them, which a
// user namespace of its own fills anew.
inline void ExpectNoCapabilities(const Confinement& confinement) {
  for (const char* set : {"CapInh:", "CapPrm:", "CapEff:", "CapBnd:", "CapAmb:"}) {
    EXPECT_EQ(StatusLine(confinement.status, set), std::string(set) + "\t0000000000000000") << confinement.status;
  }
}

// Another user than root (real, effective, saved and file system alike), no
// supplementary group, no_new_privs, a seccomp filter, no capability, a
// network of its own.
inline void ExpectUnprivilegedAndConfined(const Confinement& confinement) {
  const std::string& status = confinement.status;
  std::istringstream uids(StatusLine(status, "Uid:").substr(4));
  std::string real, effective, saved, files;
  uids >> real >> effective >> saved >> files;
  EXPECT_NE(real, "0") << status;
  EXPECT_FALSE(real.empty()) << status;
  EXPECT_TRUE(effective == real && saved == real && files == real) << status;
  EXPECT_EQ(StatusLine(status, "Groups:").find_first_not_of("Groups:\t "), std::string::npos) << status;
  EXPECT_EQ(StatusLine(status, "NoNewPrivs:"), "NoNewPrivs:\t1") << status;
  EXPECT_EQ(StatusLine(status, "Seccomp:"), "Seccomp:\t2") << status;
  ExpectNoCapabilities(confinement);
  EXPECT_NE(confinement.network, confinement.ownNetwork) << "the renderer shares the network";
}

}  // namespace qxtest
