// The PJL job envelope and its value tables.
#include "printjob/pjlenvelope.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "printjob/paper.h"
#include "printjob/jobformat.h"

namespace qx::printjob {

namespace {

using Entry = std::pair<std::int16_t, const char*>;

constexpr std::array<Entry, 30> kPapers = {{
    {5, "LEGAL\n"},       {7, "EXECUTIVE\n"},        {9, "A4\n"},
    {11, "A5\n"},         {13, "B5\n"},              {14, "FOLIO\n"},
    {20, "COM10\n"},      {27, "DL\n"},              {28, "C5\n"},
    {34, "JISB5\n"},      {37, "MONARCH\n"},         {43, "POSTCARD\n"},
    {69, "B6\n"},         {70, "A6\n"},              {73, "JENVCHOU3\n"},
    {74, "A4LONG\n"},     {75, "ROC16K\n"},          {76, "SIXTEENK184X260\n"},
    {77, "SIXTEENK195X270\n"}, {78, "MEXICANLEGAL\n"}, {79, "INDIALEGAL\n"},
    {80, "CHOU4\n"},      {82, "WPOSTCARD\n"},       {91, "ENVCHOU4\n"},
    {265, "P4X6\n"},      {266, "P5X8\n"},           {272, "LBAN\n"},
    {273, "2LBAN\n"},     {295, "P3X5\n"},           {306, "YOU2\n"},
}};

constexpr std::array<Entry, 12> kMedia = {{
    {1, "THIN\n"},      {2, "THICK\n"},     {3, "THICK2\n"},   {5, "RECYCLED\n"},
    {6, "BOND\n"},      {7, "ENVELOPES\n"}, {8, "ENVTHIN\n"},  {9, "ENVTHICK\n"},
    {10, "POSTCARD\n"}, {11, "LABEL\n"},    {12, "GLOSSY\n"},  {13, "INKJET\n"},
}};

constexpr std::array<Entry, 3> kTrays = {{{1, "TRAY1\n"}, {2, "TRAY2\n"}, {258, "MPTRAY\n"}}};

constexpr std::array<std::int16_t, 10> kWideMarginPapers = {20, 27, 28, 34, 37, 69, 73, 80, 91, 306};

constexpr std::int16_t kManualTray = 4;

constexpr std::size_t kMaxPjlString = 80;  // bytes of OWNER or TITLE in a PJL line

template <std::size_t N>
const char* Lookup(const std::array<Entry, N>& table, std::int16_t code, const char* fallback) {
  auto it = std::find_if(table.begin(), table.end(),
                         [code](const Entry& entry) { return entry.first == code; });
  return it == table.end() ? fallback : it->second;
}

// The envelope's lines go to one job's output.
class PjlWriter {
 public:
  explicit PjlWriter(Output& out) : out_(out) {}

  void Text(std::string_view text) { out_.Write(text.data(), text.size()); }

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
    Text("@PJL SET MEDIATYPE=");
    Text(MediaText(job.nMediaType));
    if (const char* tray = TrayText(job.nPaperSource)) {
      Text("@PJL SET SOURCETRAY=");
      Text(tray);
    }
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

const char* PaperText(std::int16_t paperType) { return Lookup(kPapers, paperType, "LETTER\n"); }

const char* MediaText(std::int16_t mediaType) { return Lookup(kMedia, mediaType, "REGULAR\n"); }

const char* TrayText(std::int16_t paperSource) {
  if (paperSource == kManualTray) return nullptr;
  return Lookup(kTrays, paperSource, "AUTO\n");
}

bool HasWideMargins(std::int16_t paperType) {
  return std::find(kWideMarginPapers.begin(), kWideMarginPapers.end(), paperType) !=
         kWideMarginPapers.end();
}

void WriteJobHeader(Output& out, const PjpInfo& job, const JobNames& names) {
  PjlWriter pjl(out);
  const bool borderless = IsBorderlessPaper(job.pszPageSize);
  pjl.Text(kUel);
  pjl.Text("@PJL \n");
  pjl.Names(names);
  pjl.Text("@PJL SET PAPER=");
  pjl.Text(PaperText(job.nPaperType));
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
