// SPDX-License-Identifier: Apache-2.0
// Tests of the temporary page files: the name made of the directory and the
// clock, the owner-only mode, exclusive creation, the TMPDIR rules and the
// refusals.
#include "printjob/tempfile.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <optional>
#include <set>
#include <cstring>
#include <string>
#include <vector>

#include "testutil.h"

using namespace qx::printjob;

namespace {

namespace fs = qxtest::fs;

constexpr std::size_t kNameDigits = 13;  // 8 for the seconds, 5 for the microseconds

class TempFdTest : public testing::Test {
 protected:
  void SetUp() override {
    if (const char* value = std::getenv("TMPDIR")) savedTmpdir_ = value;
    savedMask_ = ::umask(022);
    ::umask(savedMask_);
  }
  void TearDown() override {
    if (savedTmpdir_) {
      ::setenv("TMPDIR", savedTmpdir_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
    ::umask(savedMask_);
  }

  static void SetTmpdir(const std::string& value) { ::setenv("TMPDIR", value.c_str(), 1); }

  qxtest::TempDir dir_;

 private:
  std::optional<std::string> savedTmpdir_;
  mode_t savedMask_ = 022;
};

bool IsLowerHex(const std::string& text) {
  return text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The part of `path` after `dir` + "/" when it has that form with a name of
// 13 lower-case hex digits, else nullopt.
std::optional<std::string> TempName(const std::string& path, const std::string& dir) {
  std::string prefix = dir + "/";
  if (path.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  std::string name = path.substr(prefix.size());
  if (name.size() != kNameDigits || !IsLowerHex(name)) return std::nullopt;
  return name;
}

long long NowMicroseconds() {
  timeval now{};
  ::gettimeofday(&now, nullptr);
  return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_usec;
}

// The name myTempFd gives for a time in microseconds.
std::string NameAt(long long microseconds) {
  char name[32];
  std::snprintf(name, sizeof name, "%08llx%05llx", microseconds / 1000000, microseconds % 1000000);
  return name;
}

TEST_F(TempFdTest, NameIsTheDirectoryAndTheClockInHex) {
  std::string dir = dir_.path().string();
  SetTmpdir(dir);
  // The name's clock is gettimeofday's: std::time may read a coarser clock
  // that is still a second behind it.
  auto now = [] {
    timeval clock{};
    ::gettimeofday(&clock, nullptr);
    return clock.tv_sec;
  };
  const long long before = now();
  char path[1024];
  int fd = myTempFd(path, sizeof path);
  const long long after = now();
  ASSERT_GE(fd, 0);
  ::close(fd);

  auto name = TempName(path, dir);
  ASSERT_TRUE(name) << path;
  long long seconds = std::stoll(name->substr(0, 8), nullptr, 16);
  long long micros = std::stoll(name->substr(8), nullptr, 16);
  EXPECT_GE(seconds, before);
  EXPECT_LE(seconds, after);
  EXPECT_LT(micros, 1000000);
  EXPECT_TRUE(fs::is_regular_file(path));
}

TEST_F(TempFdTest, CreatesAnEmptyReadWriteFileForTheOwnerOnly) {
  SetTmpdir(dir_.path().string());
  ::umask(0);  // the mode asked for shows unmasked
  char path[1024];
  int fd = myTempFd(path, sizeof path);
  ASSERT_GE(fd, 0);

  struct stat info {};
  ASSERT_EQ(::fstat(fd, &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(info.st_size, 0);
  struct stat named {};
  ASSERT_EQ(::stat(path, &named), 0);
  EXPECT_EQ(named.st_ino, info.st_ino);  // the buffer names the open file

  ASSERT_EQ(::write(fd, "page", 4), 4);
  char back[4];
  ASSERT_EQ(::pread(fd, back, sizeof back, 0), 4);
  EXPECT_EQ(std::string(back, 4), "page");
  ::close(fd);
}

// The least time one try at a name that is taken takes here, in
// microseconds, of several runs (a busy machine only makes a run slower):
// each reads the clock, formats the path and fails to create it.
double FastestAttemptMicroseconds(const fs::path& dir) {
  constexpr int kRuns = 10, kAttempts = 100;
  const std::string taken = (dir / "taken").string();
  qxtest::WriteFile(taken, "");
  long long fastest = -1;
  for (int run = 0; run < kRuns; ++run) {
    const long long begin = NowMicroseconds();
    for (int i = 0; i < kAttempts; ++i) {
      char path[1024];
      std::snprintf(path, sizeof path, "%s/%s", dir.c_str(), NameAt(NowMicroseconds()).c_str());
      const int fd = ::open(taken.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd >= 0) ::close(fd);
    }
    const long long spent = NowMicroseconds() - begin;
    if (fastest < 0 || spent < fastest) fastest = spent;
  }
  fs::remove(taken);
  return std::max<long long>(fastest, 1) / static_cast<double>(kAttempts);
}

// Sleeps until the clock of the names reads `microseconds`, waking as close
// to it as the system allows.
void SleepUntil(long long microseconds) {
  const int oldSlack = ::prctl(PR_GET_TIMERSLACK);
  ::prctl(PR_SET_TIMERSLACK, 1);
  const timespec at{static_cast<time_t>(microseconds / 1000000), static_cast<long>(microseconds % 1000000) * 1000};
  while (::clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &at, nullptr) == EINTR) {
  }
  ::prctl(PR_SET_TIMERSLACK, oldSlack);
}

TEST_F(TempFdTest, NameAlreadyInUseIsPassedOver) {
  // The name comes from the clock, so a file is made in advance for every
  // microsecond of a stretch of the near future; a call made early in that
  // stretch must try fresh times until it finds a free name after it. The
  // stretch is a third of what the 1000 tries of a call take here at the
  // fastest, so that they reach past it. A call that woke too late is made
  // again; one whose tries all fell into the stretch (the machine was faster
  // than measured) again with a shorter stretch.
  constexpr int kAttempts = 1000;
  constexpr long long kLongestStretch = 5000;
  const std::string dir = dir_.path().string();
  SetTmpdir(dir);
  const double attempt = FastestAttemptMicroseconds(dir_.path());
  long long stretch = std::min(kLongestStretch, static_cast<long long>(kAttempts * attempt / 3) + 1);
  std::string notTried = "no round could be prepared";
  for (int round = 0; round < 20; ++round) {
    const long long start = NowMicroseconds() + 20000 + stretch * 50;
    std::set<std::string> taken;
    for (long long t = start; t < start + stretch; ++t) {
      taken.insert(NameAt(t));
      qxtest::WriteFile(dir_.path() / NameAt(t), "taken");
    }
    SleepUntil(start);
    const long long called = NowMicroseconds();
    const bool early = called >= start && called < start + stretch / 2;
    char path[1024];
    const int fd = early ? myTempFd(path, sizeof path) : -1;
    const int error = errno;
    const long long returned = NowMicroseconds();
    bool decided = true;
    if (!early) {
      notTried = "the call woke " + std::to_string(called - start) + " us into the stretch";
      decided = false;
    } else if (fd >= 0) {
      ::close(fd);
      auto name = TempName(path, dir);
      ASSERT_TRUE(name) << path;
      EXPECT_EQ(taken.count(*name), 0u) << "opened a file that already existed: " << path;
      EXPECT_GE(std::stoll(name->substr(0, 8), nullptr, 16) * 1000000 + std::stoll(name->substr(8), nullptr, 16),
                start + stretch)
          << "a name of the stretch of taken names: " << path;
    } else if (returned >= start + stretch) {
      ADD_FAILURE() << "no file made, though the call went on past the " << stretch
                    << " us of taken names: " << std::strerror(error);
    } else if (returned - called < kAttempts * attempt / 20) {
      ADD_FAILURE() << "the call gave up after " << returned - called << " us, far less than the "
                    << static_cast<long long>(kAttempts * attempt) << " us that " << kAttempts
                    << " tries take here: " << std::strerror(error);
    } else {
      notTried = "all tries fell into a stretch of " + std::to_string(stretch) + " us";
      stretch = std::max<long long>((returned - called) / 3, 1);
      decided = false;
    }
    for (const std::string& name : taken) {
      ASSERT_EQ(qxtest::ReadFile(dir_.path() / name), "taken") << name;
      fs::remove(dir_.path() / name);
    }
    if (decided) return;
  }
  QX_SKIP_IF_MISSING("no call could be made early in a stretch of taken names (" + notTried + ")");
}

TEST_F(TempFdTest, TmpdirIsTakenVerbatim) {
  fs::create_directory(dir_.path() / "sub");
  const std::string dir = dir_.path().string();
  const std::string values[] = {dir + "/", dir + "/.", dir + "/sub/..", dir + "//sub"};
  for (const std::string& value : values) {
    SCOPED_TRACE(value);
    SetTmpdir(value);
    char path[1024];
    int fd = myTempFd(path, sizeof path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_TRUE(TempName(path, value)) << path;
    EXPECT_TRUE(fs::is_regular_file(path));
    fs::remove(path);
  }
}

TEST_F(TempFdTest, UnsetTmpdirMeansTmp) {
  ::unsetenv("TMPDIR");
  char path[1024];
  int fd = myTempFd(path, sizeof path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  bool named = TempName(path, "/tmp").has_value();
  bool exists = fs::is_regular_file(path);
  if (exists) fs::remove(path);
  EXPECT_TRUE(named) << path;
  EXPECT_TRUE(exists) << path;
}

TEST_F(TempFdTest, EmptyTmpdirMeansTmp) {
  // An empty TMPDIR is no folder: the file goes to /tmp, never below "/".
  SetTmpdir("");
  char path[1024] = {};
  int fd = myTempFd(path, sizeof path);
  ASSERT_GE(fd, 0) << path;
  ::unlink(path);
  ::close(fd);
  EXPECT_TRUE(TempName(path, "/tmp")) << path;
}

TEST_F(TempFdTest, UnnamedFileLeavesNothingInTheFolder) {
  SetTmpdir(dir_.path());
  qx::base::Result<qx::base::UniqueFd> file = UnnamedTempFile();
  ASSERT_TRUE(file.ok()) << file.message();
  const int fd = file->get();
  EXPECT_TRUE(fs::is_empty(dir_.path()));
  struct stat info {};
  ASSERT_EQ(::fstat(fd, &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_nlink, 0u);
  EXPECT_EQ(::write(fd, "page", 4), 4);
  file->reset();
  EXPECT_TRUE(fs::is_empty(dir_.path()));
}

// The unnamed file fails with the folder's own reason, which the LPRng
// wrapper names.
TEST_F(TempFdTest, UnnamedFileInAFolderThatCannotHoldItFailsWithTheReason) {
  qxtest::WriteFile(dir_.path() / "plain", "");
  const struct {
    std::string tmpdir;
    int error;
  } cases[] = {{dir_.path().string() + "/missing", ENOENT}, {dir_.path().string() + "/plain", ENOTDIR}};
  for (const auto& c : cases) {
    SetTmpdir(c.tmpdir);
    qx::base::Result<qx::base::UniqueFd> file = UnnamedTempFile();
    ASSERT_FALSE(file.ok()) << c.tmpdir;
    EXPECT_EQ(file.failure().code, c.error) << c.tmpdir;
    EXPECT_EQ(file.message(), std::strerror(c.error)) << c.tmpdir;
    EXPECT_STREQ(TempFolder(), c.tmpdir.c_str());
  }
}

TEST_F(TempFdTest, FolderThatCannotHoldTheFileFailsAtOnce) {
  qxtest::WriteFile(dir_.path() / "plain", "");
  struct Case {
    const char* behaviour;
    std::string tmpdir;
    int error;
  };
  const std::string dir = dir_.path().string();
  const Case cases[] = {
      {"missing folder", dir + "/missing", ENOENT},
      {"missing parent folders", dir + "/a/b/c", ENOENT},
      {"a plain file as the folder", dir + "/plain", ENOTDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    SetTmpdir(c.tmpdir);
    char path[1024];
    errno = 0;
    EXPECT_EQ(myTempFd(path, sizeof path), -1);
    // The error of the single open is kept; a retry would only follow EEXIST.
    EXPECT_EQ(errno, c.error);
    EXPECT_TRUE(TempName(path, c.tmpdir)) << path;  // the path that was tried
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);
}

TEST_F(TempFdTest, PathThatWouldBeCutShortIsRefused) {
  // The buffer keeps at most its size minus two characters of the path.
  const std::string dir = dir_.path().string();
  SetTmpdir(dir);
  const std::size_t length = dir.size() + 1 + kNameDigits;
  struct Case {
    const char* behaviour;
    std::size_t size;
    bool created;
  };
  const Case cases[] = {
      {"room for the path and two bytes", length + 2, true},
      {"one byte less", length + 1, false},
      {"exactly the path's characters", length, false},
      {"two bytes", 2, false},
      {"one byte", 1, false},
      {"no buffer at all", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    std::vector<char> buffer(length + 16, '\x7f');
    errno = 0;
    int fd = myTempFd(buffer.data(), c.size);
    if (c.created) {
      ASSERT_GE(fd, 0);
      ::close(fd);
      EXPECT_TRUE(TempName(buffer.data(), dir)) << buffer.data();
      EXPECT_TRUE(fs::is_regular_file(buffer.data()));
      fs::remove(buffer.data());
    } else {
      EXPECT_EQ(fd, -1);
      EXPECT_EQ(errno, ENAMETOOLONG);
    }
    for (std::size_t i = c.size; i < buffer.size(); ++i) {
      ASSERT_EQ(buffer[i], '\x7f') << "byte " << i << " written past the buffer";
    }
    EXPECT_TRUE(fs::is_empty(dir_.path()));
  }
}

}  // namespace
