// SPDX-License-Identifier: Apache-2.0
// Files the programs cannot open, from outside: after the message that names
// the file comes a line with the system's reason (or that it is not a regular
// file: a FIFO or a device, refused without waiting on it), for every file
// the configuration tool and the print filter read. The programs run as another
// user when the test runs as root, so that a file without read permission is
// refused to them as it would be to the spooler.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "filter_fixture.h"
#include "jobref.h"
#include "testutil.h"

namespace {

namespace fs = std::filesystem;

enum class Program { Tool, Filter };
enum class Breakage { Missing, Folder, Unreadable, Fifo, Device };

struct Case {
  const char* behaviour;
  Program program;
  std::string file;  // a name in the model folder, or "rc", "func", "paperinf", "input"
  Breakage breakage;
  const char* reason;
};

// The model's files, a paper info file and a page, all readable by everyone.
class Installation {
 public:
  Installation() {
    model_.CopyBundledModel();
    qxtest::WriteFile(PaperInf(), "QV7400 paperinf 300dpi RGB24\nA4: 8 4\n");
    qxtest::WriteFile(Input(), qxref::Ppm(qxref::Gradient(8, 4)));
    fs::create_symlink(install_.Bin("qxprintconf"), Tool());
    qxtest::LetEveryoneRead(install_.path());
    qxtest::LetEveryoneRead(scratch_.path());
  }

  fs::path Tool() const { return install_.Bin("qxprintconf_" + model_.name()); }
  fs::path PaperInf() const { return scratch_.path() / "paperinf"; }
  fs::path Input() const { return scratch_.path() / "page.ppm"; }

  fs::path PathOf(const std::string& file) const {
    if (file == "rc") return model_.RcFile();
    if (file == "func") return model_.FuncFile();
    if (file == "paperinf") return PaperInf();
    if (file == "input") return Input();
    return model_.File(file);
  }

  std::vector<std::string> Argv(Program program) const {
    if (program == Program::Tool) return {Tool(), "-md", "Thick"};
    return {install_.Bin("rastertoquorvex"), "-rc", model_.RcFile(), "-pi", PaperInf(), Input()};
  }
  qxtest::EnvChanges Env() const { return install_.Env(); }

 private:
  qxtest::SharedInstall install_;
  qxtest::ScopedModel model_{install_.Root()};
  qxtest::TempDir scratch_{qxtest::Reach::Everyone};
};

void Break(const fs::path& path, Breakage breakage) {
  if (breakage == Breakage::Unreadable) {
    fs::permissions(path, fs::perms::none);
    return;
  }
  fs::remove(path);
  if (breakage == Breakage::Folder) fs::create_directory(path);
  if (breakage == Breakage::Fifo) {
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path;
  }
  // Only for files the filter reads: it never writes one, so the device the
  // link leads to stays as it is.
  if (breakage == Breakage::Device) fs::create_symlink("/dev/null", path);
}

TEST(CannotOpen, TheSystemsReasonFollowsTheMessage) {
  const char* denied = "Permission denied";
  const char* folder = "Is a directory";
  const char* missing = "No such file or directory";
  // A FIFO would keep the filter waiting for a writer for ever.
  const char* notRegular = "not a regular file";
  const Case cases[] = {
      {"the tool: no settings file", Program::Tool, "rc", Breakage::Missing, missing},
      {"the tool: a settings file it may not read", Program::Tool, "rc", Breakage::Unreadable, denied},
      {"the tool: a folder for the settings file", Program::Tool, "rc", Breakage::Folder, folder},
      {"the tool: a function list it may not read", Program::Tool, "func", Breakage::Unreadable, denied},
      {"the tool: a folder for the function list", Program::Tool, "func", Breakage::Folder, folder},
      {"the filter: a settings file it may not read", Program::Filter, "rc", Breakage::Unreadable, denied},
      {"the filter: a folder for the settings file", Program::Filter, "rc", Breakage::Folder, folder},
      {"the filter: a paper info file it may not read", Program::Filter, "paperinf", Breakage::Unreadable,
       denied},
      {"the filter: a folder for the paper info file", Program::Filter, "paperinf", Breakage::Folder, folder},
      {"the filter: an ImagingArea it may not read", Program::Filter, "ImagingArea", Breakage::Unreadable,
       denied},
      {"the filter: a folder for ImagingArea", Program::Filter, "ImagingArea", Breakage::Folder, folder},
      {"the filter: no PaperDimension", Program::Filter, "PaperDimension", Breakage::Missing, missing},
      {"the filter: a PaperDimension it may not read", Program::Filter, "PaperDimension",
       Breakage::Unreadable, denied},
      {"the filter: a folder for PaperDimension", Program::Filter, "PaperDimension", Breakage::Folder, folder},
      {"the filter: a FIFO for the settings file", Program::Filter, "rc", Breakage::Fifo, notRegular},
      {"the filter: a device for the settings file", Program::Filter, "rc", Breakage::Device, notRegular},
      {"the filter: a FIFO for the paper info file", Program::Filter, "paperinf", Breakage::Fifo, notRegular},
      {"the filter: a FIFO for ImagingArea", Program::Filter, "ImagingArea", Breakage::Fifo, notRegular},
      {"the filter: a device for PaperDimension", Program::Filter, "PaperDimension", Breakage::Device,
       notRegular},
      {"the filter: an input file it may not read", Program::Filter, "input", Breakage::Unreadable, denied},
      {"the filter: a folder for the input file", Program::Filter, "input", Breakage::Folder, folder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    Installation installation;
    const std::string path = installation.PathOf(c.file);
    ASSERT_NO_FATAL_FAILURE(Break(path, c.breakage));
    filtertest::ChildOptions options{installation.Env()};
    options.withoutRoot = true;
    filtertest::Child run(installation.Argv(c.program), options);
    run.CloseInput();
    ASSERT_TRUE(run.Finish()) << "still running after " << filtertest::Child::kPatience.count() << " s";
    EXPECT_EQ(run.status(), 1);
    EXPECT_EQ(run.err(), "Error: " + path + " :cannot open file !!\nError: " + path + ": " + c.reason + "\n");
    EXPECT_EQ(run.out(), "");
  }
}

}  // namespace
