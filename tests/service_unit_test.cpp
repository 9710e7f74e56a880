// SPDX-License-Identifier: Apache-2.0
// The printer application's systemd unit as `cmake --install` ships it,
// judged by systemd itself: its exposure figure (systemd-analyze security)
// stays at 3.0 ("OK") or below, and systemd finds no fault in it.
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <sstream>
#include <string>

#include "testutil.h"

namespace {

namespace fs = std::filesystem;

constexpr char kSystemdAnalyze[] = "/usr/bin/systemd-analyze";
constexpr double kHighestExposure = 3.0;

std::string UnitCheckMissing() {
  if (!QX_WITH_PRINTER_APP) return "the printer application and its unit are not built (Debian: libpappl-dev, librsvg2-bin)";
  if (::access(kSystemdAnalyze, X_OK) != 0) return "systemd-analyze is not installed (Debian: systemd)";
  return "";
}

// Installs this build under `dir`/usr, staged in `dir`, so that the unit
// names a program that is there; the unit's path.
fs::path InstallUnder(const fs::path& dir) {
  auto installed = qxtest::InstallUnderPrefix(dir / "stage", dir / "usr");
  EXPECT_EQ(installed.status, 0) << installed.err;
  return dir / "usr/lib/systemd/system/quorvex-printer-app.service";
}

// "→ Overall exposure level for quorvex-printer-app.service: 2.6 OK 🙂"
std::optional<double> OverallExposure(const std::string& report) {
  const std::regex overall(R"(Overall exposure level for [^:]+: ([0-9]+\.[0-9]+) )");
  std::smatch match;
  if (!std::regex_search(report, match, overall)) return std::nullopt;
  return std::stod(match[1].str());
}

// The report's lines of what the unit leaves exposed.
std::string ExposedLines(const std::string& report) {
  std::istringstream lines(report);
  std::string exposed;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("✗", 0) == 0) exposed += line + "\n";
  }
  return exposed;
}

qxtest::RunResult SystemdAnalyze(const std::vector<std::string>& args) {
  std::vector<std::string> argv{kSystemdAnalyze};
  argv.insert(argv.end(), args.begin(), args.end());
  return qxtest::Run(argv, {"", {{"SYSTEMD_COLORS", "0"}, {"SYSTEMD_PAGER", "cat"}}});
}

TEST(ServiceUnit, ExposureIsAtMostThree) {
  QX_SKIP_IF_MISSING(UnitCheckMissing());
  qxtest::TempDir dir;
  const fs::path unit = InstallUnder(dir.path());
  ASSERT_TRUE(fs::is_regular_file(unit));

  auto rated = SystemdAnalyze({"security", "--offline=true", "--no-pager", unit.string()});
  ASSERT_EQ(rated.status, 0) << rated.err;
  const std::optional<double> exposure = OverallExposure(rated.out);
  ASSERT_TRUE(exposure) << "no overall exposure level in:\n" << rated.out;
  EXPECT_LE(*exposure, kHighestExposure) << "exposed:\n" << ExposedLines(rated.out);
}

TEST(ServiceUnit, SystemdFindsNoFault) {
  QX_SKIP_IF_MISSING(UnitCheckMissing());
  qxtest::TempDir dir;
  const fs::path unit = InstallUnder(dir.path());
  ASSERT_TRUE(fs::is_regular_file(unit));

  // The manual page is not where man looks: that is the package test's.
  auto verified = SystemdAnalyze({"verify", "--man=no", unit.string()});
  EXPECT_EQ(verified.status, 0);
  EXPECT_EQ(verified.err, "");
}

}  // namespace
