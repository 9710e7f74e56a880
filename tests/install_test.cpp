// SPDX-License-Identifier: Apache-2.0
// `cmake --install` of this build tree, from outside: the staged tree holds
// exactly the programs, one configuration tool link per bundled model, the
// manual pages and every model's files, with their modes; and the programs
// installed under another prefix run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

#include "jobref.h"
#include "testutil.h"

namespace {

namespace fs = std::filesystem;

// Relative path -> "0755", "0644" or "-> target" for a link.
std::map<std::string, std::string> Tree(const fs::path& top) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(top)) {
    const std::string path = entry.path().lexically_relative(top).string();
    if (entry.is_symlink()) {
      entries[path] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      struct stat info {};
      ::lstat(entry.path().c_str(), &info);
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", info.st_mode & 07777);
      entries[path] = mode;
    }
  }
  return entries;
}

qxtest::RunResult Install(const fs::path& prefix, const qxtest::EnvChanges& env) {
  return qxtest::InstallBuild(prefix, env);
}

TEST(Install, StagedTreeHoldsExactlyTheListedFilesWithTheirModes) {
  qxtest::TempDir dir;
  const fs::path stage = dir.path() / "stage";
  auto installed = Install("/usr", {{"DESTDIR", stage.string()}});
  ASSERT_EQ(installed.status, 0) << installed.err;

  std::map<std::string, std::string> expected = {
      {"usr/bin/rastertoquorvex", "0755"},
      {"usr/bin/qxprintconf", "0755"},
      {"usr/bin/qxjobinfo", "0755"},
      {"usr/bin/qxlprfilter", "0755"},
      {"usr/share/man/man8/rastertoquorvex.8.gz", "0644"},
      {"usr/share/man/man8/qxlprfilter.8.gz", "0644"},
      {"usr/share/man/man8/qxprintconf.8.gz", "0644"},
      {"usr/share/man/man1/qxjobinfo.1.gz", "0644"},
      {"usr/share/doc/quorvex-print-path/copyright", "0644"},
      {"usr/share/doc/quorvex-print-path/changelog.gz", "0644"},
      {"usr/share/doc/quorvex-print-path/examples/printcap.file", "0644"},
      {"usr/share/doc/quorvex-print-path/examples/printcap.network", "0644"},
      {"usr/share/lintian/overrides/quorvex-print-path", "0644"},
  };
  if (QX_WITH_RENDERER) {  // built where Ghostscript's library is installed
    expected["usr/bin/qxrender"] = "0755";
    expected["usr/share/man/man8/qxrender.8.gz"] = "0644";
  }
  if (QX_WITH_PRINTER_APP) {  // built where PAPPL is installed
    expected["usr/bin/quorvex-printer-app"] = "0755";
    expected["usr/share/man/man8/quorvex-printer-app.8.gz"] = "0644";
    expected["usr/lib/systemd/system/quorvex-printer-app.service"] = "0644";
  }
  const std::string root = fs::path(QX_PRINTERS_DIR).relative_path().string();
  for (const auto& model : fs::directory_iterator(qxtest::SourceDir() / "models")) {
    const std::string name = model.path().filename();
    expected["usr/bin/qxprintconf_" + name] = "-> qxprintconf";
    expected["usr/bin/qxlprfilter_" + name] = "-> qxlprfilter";
    expected["usr/share/man/man8/qxprintconf_" + name + ".8.gz"] = "-> qxprintconf.8.gz";
    expected["usr/share/man/man8/qxlprfilter_" + name + ".8.gz"] = "-> qxlprfilter.8.gz";
    for (const auto& file : fs::directory_iterator(model.path() / "inf")) {
      expected[root + "/" + name + "/inf/" + file.path().filename().string()] = "0644";
    }
  }
  EXPECT_EQ(Tree(stage), expected);
}

TEST(Install, ProgramsInstalledUnderAnotherPrefixRun) {
  qxtest::TempDir dir;
  const fs::path prefix = dir.path() / "usr";
  auto installed = Install(prefix, {{"DESTDIR", std::nullopt}});
  ASSERT_EQ(installed.status, 0) << installed.err;
  const fs::path bin = prefix / "bin";
  const fs::path inf = fs::path(QX_PRINTERS_DIR) / "qv7400" / "inf";

  auto listing = qxtest::Run({(bin / "qxprintconf_qv7400").string()});
  EXPECT_EQ(listing.status, 0) << listing.err;
  EXPECT_NE(listing.out.find("Usage on qv7400:\n"), std::string::npos);

  qxtest::WriteFile(dir.path() / "paperinf", "QV7400 paperinf 300dpi RGB24\nA4: 8 4\n");
  qxref::Job job;
  job.rasterWidth = 8;
  job.rasterHeight = 4;
  const qxref::Image page = qxref::Strokes(8, 4);
  auto printed = qxtest::Run({(bin / "rastertoquorvex").string(), "-rc",
                              (inf / "qxqv7400rc").string(), "-pi",
                              (dir.path() / "paperinf").string()},
                             {qxref::Ppm(page), {{"OWNER", std::nullopt}, {"TITLE", std::nullopt}}});
  EXPECT_EQ(printed.status, 0) << printed.err;
  EXPECT_EQ(printed.out, qxref::ExpectedJob(job, {page}));

  auto inspected = qxtest::Run({(bin / "qxjobinfo").string()}, {printed.out, {}});
  EXPECT_EQ(inspected.status, 0) << inspected.err;
  EXPECT_NE(inspected.out.find("1 page, "), std::string::npos);

  // The LPRng input filter runs the filter installed beside it; a small
  // page image is placed on the model's A4 raster.
  auto viaLprng = qxtest::Run({(bin / "qxlprfilter_qv7400").string(), "-nci", "-Jinstalled", "acct"},
                              {"P6\n2 1\n255\n\x80\x80\x80\x80\x80\x80", {}});
  EXPECT_EQ(viaLprng.status, 0) << viaLprng.err;
  inspected = qxtest::Run({(bin / "qxjobinfo").string()}, {viaLprng.out, {}});
  EXPECT_EQ(inspected.status, 0) << inspected.err;
  EXPECT_NE(inspected.out.find("@PJL SET USERNAME=\"ci\""), std::string::npos) << inspected.out;
  EXPECT_NE(inspected.out.find("1 page, "), std::string::npos) << inspected.out;
}

TEST(Install, ManualPagesRenderWithoutWarnings) {
  QX_SKIP_IF_MISSING(fs::exists("/usr/bin/man") ? "" : "man is not installed (Debian: man-db)");
  for (const char* page : {"rastertoquorvex.8", "qxprintconf.8", "qxlprfilter.8", "qxrender.8", "quorvex-printer-app.8",
                           "qxjobinfo.1"}) {
    SCOPED_TRACE(page);
    auto shown = qxtest::Run({"/usr/bin/man", "-l", "--warnings=all",
                              (qxtest::SourceDir() / "man" / page).string()},
                             {"", {{"MANWIDTH", "80"}, {"MANPAGER", "cat"}, {"PAGER", "cat"}}});
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.err, "");
    EXPECT_NE(shown.out.find("EXIT STATUS"), std::string::npos);
  }
}

}  // namespace
