// SPDX-License-Identifier: Apache-2.0
// The PJL job envelope; the PJL names of papers, media types and trays are
// the catalogues'.
#include "printjob/pjlenvelope.h"

#include <string>
#include <string_view>

#include "printjob/jobformat.h"
#include "printjob/paper.h"
#include "settings/mediacatalog.h"
#include "settings/papercatalog.h"

namespace qx::printjob {

using namespace qx::settings;

namespace {

constexpr std::size_t kMaxPjlString = 80;  // bytes of OWNER or TITLE in a PJL line

// The envelope's lines go to one job's output.
class PjlWriter {
 public:
  explicit PjlWriter(Output& out) : out_(out) {}

  void Text(std::string_view text) { out_.Write(text.data(), text.size()); }

  // "<command><value>\n"
  void Value(std::string_view command, std::string_view value) {
    std::string line(command);
    line += value;
    line += '\n';
    Text(line);
  }

  // "<command>"<value>"<end>", the value as a PJL string.
  void Quoted(std::string_view command, const std::string& value, std::string_view end) {
    std::string line(command);
    line += '"';
    line += PjlString(value);
    line += '"';
    line += end;
    Text(line);
  }

  void Names(const JobNames& names) {
    if (!names.owner.empty()) Quoted("@PJL SET USERNAME=", names.owner, "\n");
    if (!names.title.empty()) Quoted("@PJL SET JOBNAME=", names.title, "\n");
    if (!names.owner.empty()) Quoted("@PJL SET LOGINUSER=", names.owner, "\n");
    if (!names.title.empty()) Quoted("@PJL JOB NAME=", names.title, "\n");
  }

  void Margins(bool borderless, std::int16_t paperType) {
    if (borderless) {
      Text("@PJL SET JTTOPMARGIN=0\n@PJL SET JTLEFTMARGIN=0\n"
           "@PJL SET JTRIGHTMARGIN=0\n@PJL SET JTBOTMARGIN=0\n");
      return;
    }
    if (HasWideMargins(paperType)) {
      Text("@PJL SET JTTOPMARGIN=1200\n@PJL SET JTBOTMARGIN=1200\n");
    } else {
      Text("@PJL SET JTTOPMARGIN=300\n@PJL SET JTBOTMARGIN=300\n");
    }
    Text("@PJL SET JTLEFTMARGIN=300\n@PJL SET JTRIGHTMARGIN=300\n");
  }

  void PrintSettings(const PjpInfo& job) {
    Text(job.nColorMode == 0 ? "@PJL SET RENDERMODE=GRAYSCALE\n" : "@PJL SET RENDERMODE=COLOR\n");
    switch (job.nResolution) {
      case 0: Text("@PJL SET PRINTQUALITY=DRAFT\n"); break;
      case 2: Text("@PJL SET PRINTQUALITY=HIGH\n"); break;
      default: Text("@PJL SET PRINTQUALITY=NORMAL\n"); break;
    }
    Text(job.nDuplex == 1 || job.nDuplex == 2 ? "@PJL SET DUPLEX=ON\n" : "@PJL SET DUPLEX=OFF\n");
    Value("@PJL SET MEDIATYPE=", MediaText(job.nMediaType));
    if (auto tray = TrayText(job.nPaperSource)) Value("@PJL SET SOURCETRAY=", *tray);
  }

 private:
  // A PJL string holds the tab and the bytes 32-255 but the double quote;
  // every other byte is dropped so that no control sequence reaches the
  // printer. What is kept is cut to kMaxPjlString bytes, before a UTF-8
  // character that would not fit whole, so that no name floods the job.
  static std::string PjlString(std::string_view value) {
    std::string text;
    for (char c : value) {
      auto byte = static_cast<unsigned char>(c);
      if ((byte >= 32 && byte != '"') || byte == '\t') text += c;
      if (text.size() > kMaxPjlString) break;  // one byte more tells where to cut
    }
    if (text.size() > kMaxPjlString) {
      std::size_t end = kMaxPjlString;
      while (end > 0 && IsUtf8Continuation(text[end])) --end;
      text.resize(end);
    }
    return text;
  }

  static bool IsUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

  Output& out_;
};

}  // namespace

std::string_view PaperText(std::int16_t paperType) {
  const Paper* paper = PaperOfId(paperType);
  return paper ? paper->pjl : "LETTER";
}

std::string_view MediaText(std::int16_t mediaType) {
  const MediaChoice* media = ChoiceOfInner(kMediaTypes, mediaType);
  return media && media->pjl ? media->pjl : "REGULAR";
}

std::optional<std::string_view> TrayText(std::int16_t paperSource) {
  const MediaChoice* tray = ChoiceOfInner(kTrays, paperSource);
  if (!tray) return "AUTO";
  if (!tray->pjl) return std::nullopt;
  return tray->pjl;
}

bool HasWideMargins(std::int16_t paperType) {
  const Paper* paper = PaperOfId(paperType);
  return paper && paper->WideMargins();
}

void WriteJobHeader(Output& out, const PjpInfo& job, const JobNames& names) {
  PjlWriter pjl(out);
  const bool borderless = IsBorderlessPaper(job.pszPageSize);
  pjl.Text(kUel);
  pjl.Text("@PJL \n");
  pjl.Names(names);
  pjl.Value("@PJL SET PAPER=", PaperText(job.nPaperType));
  pjl.Text(borderless ? "@PJL SET BORDERLESS=ON\n" : "@PJL SET BORDERLESS=OFF\n");
  pjl.Margins(borderless, job.nPaperType);
  pjl.PrintSettings(job);
  pjl.Text("@PJL SET FIDELITY=TRUE\n");
  pjl.Text("@PJL ENTER LANGUAGE=PWGRASTER\n");
  pjl.Text(kSyncWord);
}

void WriteJobTrailer(Output& out, const JobNames& names) {
  PjlWriter pjl(out);
  pjl.Text(kUel);
  if (!names.title.empty()) pjl.Quoted("@PJL EOJ NAME=", names.title, "\r\n");
  pjl.Text(kUel);
}

}  // namespace qx::printjob
