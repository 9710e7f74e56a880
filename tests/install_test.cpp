// SPDX-License-Identifier: Apache-2.0
// `cmake --install` of this build tree, from outside: the staged tree holds
// exactly the programs, one configuration tool link per bundled model, the
// manual pages and every model's files, with their modes; and the programs
// installed under another prefix run. Every install is staged in a scratch
// folder: the model files never reach the build's printers root, which may
// be an administrator's (/opt/quorvex/Printers).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

TEST(Install, StagedTreeHoldsExactlyTheListedFilesWithTheirModes) {
  qxtest::TempDir dir;
  const fs::path stage = dir.path() / "stage";
  auto installed = qxtest::InstallBuild(stage);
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

// The installed programs read their models below the absolute printers root.
// They run in a private mount namespace where that root shows the staged
// model files: a bind mount over it where it exists, else over a tmpfs
// mounted on the nearest folder above it that exists, which hides that
// folder's other entries from these programs only.
class StagedPrintersRoot {
 public:
  explicit StagedPrintersRoot(const fs::path& stage)
      : root_(QX_PRINTERS_DIR), staged_(stage / root_.relative_path()), top_(root_) {
    while (!fs::exists(top_)) top_ = top_.parent_path();
  }

  // Why the programs cannot be run so here, or empty.
  std::string Missing(const fs::path& scratch) const {
    if (::access(kUnshare, X_OK) != 0) return "unshare is not installed (Debian: util-linux)";
    if (top_ != root_) {
      if (top_ == top_.root_path()) return "no folder above " + root_.string() + " to mount a tmpfs on";
      const std::string scratchPath = fs::weakly_canonical(scratch).string() + "/";
      if (scratchPath.starts_with(fs::weakly_canonical(top_).string() + "/")) {
        return "the scratch folder lies in " + top_.string() + ", which the namespace would hide";
      }
    }
    std::vector<std::string> probe = Unshare();
    probe.push_back("/bin/true");
    if (qxtest::Run(probe).status != 0) return "no private mount namespace here";
    return "";
  }

  qxtest::RunResult Run(const std::vector<std::string>& argv, const qxtest::RunOptions& options = {}) const {
    return qxtest::Run(Command(argv), options);
  }

 private:
  static constexpr char kUnshare[] = "/usr/bin/unshare";

  static std::vector<std::string> Unshare() {
    std::vector<std::string> command{kUnshare, "--mount"};
    // An ordinary user mounts in a user namespace of its own, as its root.
    if (::geteuid() != 0) command.push_back("--map-root-user");
    return command;
  }

  std::vector<std::string> Command(const std::vector<std::string>& argv) const {
    std::vector<std::string> command = Unshare();
    command.insert(command.end(), {"/bin/sh", "-ec",
                                   "root=$1 staged=$2 top=$3; shift 3\n"
                                   "if [ \"$top\" != \"$root\" ]; then\n"
                                   "  mount -t tmpfs -o mode=0755 qxtest \"$top\"; mkdir -p \"$root\"\n"
                                   "fi\n"
                                   "mount --bind \"$staged\" \"$root\"\n"
                                   "exec \"$@\"",
                                   "sh", root_.string(), staged_.string(), top_.string()});
    command.insert(command.end(), argv.begin(), argv.end());
    return command;
  }

  fs::path root_;
  fs::path staged_;
  fs::path top_;  // where the namespace mounts
};

// What is at the printers root: whether it exists, and its tree.
std::string RootState() {
  const fs::path root = QX_PRINTERS_DIR;
  if (!fs::exists(root)) return "(none)";
  std::string state;
  for (const auto& [path, mode] : Tree(root)) state += path + " " + mode + "\n";
  return state;
}

TEST(Install, ProgramsInstalledUnderAnotherPrefixRun) {
  qxtest::TempDir dir;
  const StagedPrintersRoot models(dir.path() / "stage");
  QX_SKIP_IF_MISSING(models.Missing(dir.path()));
  const std::string rootBefore = RootState();
  const fs::path prefix = dir.path() / "usr";
  auto installed = qxtest::InstallUnderPrefix(dir.path() / "stage", prefix);
  ASSERT_EQ(installed.status, 0) << installed.err;
  EXPECT_EQ(RootState(), rootBefore) << "the install wrote below " << QX_PRINTERS_DIR;
  const fs::path bin = prefix / "bin";
  const fs::path inf = fs::path(QX_PRINTERS_DIR) / "qv7400" / "inf";

  auto listing = models.Run({(bin / "qxprintconf_qv7400").string()});
  EXPECT_EQ(listing.status, 0) << listing.err;
  EXPECT_NE(listing.out.find("Usage on qv7400:\n"), std::string::npos);

  qxtest::WriteFile(dir.path() / "paperinf", "QV7400 paperinf 300dpi RGB24\nA4: 8 4\n");
  qxref::Job job;
  job.rasterWidth = 8;
  job.rasterHeight = 4;
  const qxref::Image page = qxref::Strokes(8, 4);
  auto printed = models.Run({(bin / "rastertoquorvex").string(), "-rc", (inf / "qxqv7400rc").string(), "-pi",
                             (dir.path() / "paperinf").string()},
                            {qxref::Ppm(page), {{"OWNER", std::nullopt}, {"TITLE", std::nullopt}}});
  EXPECT_EQ(printed.status, 0) << printed.err;
  EXPECT_EQ(printed.out, qxref::ExpectedJob(job, {page}));

  auto inspected = qxtest::Run({(bin / "qxjobinfo").string()}, {printed.out, {}});
  EXPECT_EQ(inspected.status, 0) << inspected.err;
  EXPECT_NE(inspected.out.find("1 page, "), std::string::npos);

  // The LPRng input filter runs the filter installed beside it; a small
  // page image is placed on the model's A4 raster.
  auto viaLprng = models.Run({(bin / "qxlprfilter_qv7400").string(), "-nci", "-Jinstalled", "acct"},
                             {"P6\n2 1\n255\n\x80\x80\x80\x80\x80\x80", {}});
  EXPECT_EQ(viaLprng.status, 0) << viaLprng.err;
  inspected = qxtest::Run({(bin / "qxjobinfo").string()}, {viaLprng.out, {}});
  EXPECT_EQ(inspected.status, 0) << inspected.err;
  EXPECT_NE(inspected.out.find("@PJL SET USERNAME=\"ci\""), std::string::npos) << inspected.out;
  EXPECT_NE(inspected.out.find("1 page, "), std::string::npos) << inspected.out;
  EXPECT_EQ(RootState(), rootBefore) << "a program wrote below " << QX_PRINTERS_DIR;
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
