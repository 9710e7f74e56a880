// The PJL job header and trailer.
//
// Header, every line ending in a bare LF:
//   ESC%-12345X "@PJL " [USERNAME, JOBNAME, LOGINUSER, JOB NAME from OWNER and
//   TITLE] PAPER, BORDERLESS, the four margins, RENDERMODE, PRINTQUALITY,
//   DUPLEX, MEDIATYPE, SOURCETRAY (left out for the manual tray), FIDELITY,
//   "ENTER LANGUAGE=PWGRASTER", then the PWG Raster sync word "RaS2".
// Trailer: ESC%-12345X ["@PJL EOJ NAME=" title CR LF] ESC%-12345X.
#include <cstdlib>
#include <string>
#include <string_view>

#include "Mfunc.h"
#include "output.h"
#include "paper_INK.h"
#include "pjltables.h"

namespace {

constexpr std::string_view kUel = "\033%-12345X";

void Write(std::string_view text) { pswrite(text.data(), text.size()); }

// A PJL string holds the tab and the bytes 32-255 but the double quote; every
// other byte is dropped so that no control sequence reaches the printer.
std::string PjlString(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    auto byte = static_cast<unsigned char>(c);
    if ((byte >= 32 && byte != '"') || byte == '\t') out += c;
  }
  return out;
}

// OWNER or TITLE when set and not empty.
const char* JobName(const char* variable) {
  const char* value = std::getenv(variable);
  return value && *value ? value : nullptr;
}

void WriteQuoted(std::string_view command, const char* value, std::string_view end) {
  std::string line(command);
  line += '"';
  line += PjlString(value);
  line += '"';
  line += end;
  Write(line);
}

void WriteNames() {
  if (const char* owner = JobName("OWNER")) WriteQuoted("@PJL SET USERNAME=", owner, "\n");
  if (const char* title = JobName("TITLE")) WriteQuoted("@PJL SET JOBNAME=", title, "\n");
  if (const char* owner = JobName("OWNER")) WriteQuoted("@PJL SET LOGINUSER=", owner, "\n");
  if (const char* title = JobName("TITLE")) WriteQuoted("@PJL JOB NAME=", title, "\n");
}

void WriteMargins(bool borderless, std::int16_t paperType) {
  if (borderless) {
    Write("@PJL SET JTTOPMARGIN=0\n@PJL SET JTLEFTMARGIN=0\n"
          "@PJL SET JTRIGHTMARGIN=0\n@PJL SET JTBOTMARGIN=0\n");
    return;
  }
  if (HasWideMargins(paperType)) {
    Write("@PJL SET JTTOPMARGIN=1200\n@PJL SET JTBOTMARGIN=1200\n");
  } else {
    Write("@PJL SET JTTOPMARGIN=300\n@PJL SET JTBOTMARGIN=300\n");
  }
  Write("@PJL SET JTLEFTMARGIN=300\n@PJL SET JTRIGHTMARGIN=300\n");
}

void WritePrintSettings(const PjpInfo& job) {
  Write(job.nColorMode == 0 ? "@PJL SET RENDERMODE=GRAYSCALE\n" : "@PJL SET RENDERMODE=COLOR\n");
  switch (job.nResolution) {
    case 0: Write("@PJL SET PRINTQUALITY=DRAFT\n"); break;
    case 2: Write("@PJL SET PRINTQUALITY=HIGH\n"); break;
    default: Write("@PJL SET PRINTQUALITY=NORMAL\n"); break;
  }
  Write(job.nDuplex == 1 || job.nDuplex == 2 ? "@PJL SET DUPLEX=ON\n" : "@PJL SET DUPLEX=OFF\n");
  Write("@PJL SET MEDIATYPE=");
  Write(MediaText(job.nMediaType));
  if (const char* tray = TrayText(job.nPaperSource)) {
    Write("@PJL SET SOURCETRAY=");
    Write(tray);
  }
}

}  // namespace

std::int16_t MBeginJob(PjpInfo* pPjp, SendInfo* pSendInfo) {
  std::int16_t borderless = 0;
  checkSendCUPSPaper(pPjp->pszPageSize, &borderless);

  Write(kUel);
  Write("@PJL \n");
  WriteNames();
  Write("@PJL SET PAPER=");
  Write(PaperText(pPjp->nPaperType));
  Write(borderless ? "@PJL SET BORDERLESS=ON\n" : "@PJL SET BORDERLESS=OFF\n");
  WriteMargins(borderless != 0, pPjp->nPaperType);
  WritePrintSettings(*pPjp);
  Write("@PJL SET FIDELITY=TRUE\n");
  Write("@PJL ENTER LANGUAGE=PWGRASTER\n");
  Write("RaS2");

  pSendInfo->nBandHeight = pPjp->nRasterHeight;
  pSendInfo->pPDev->nPageCount = 0;
  return 0;
}

std::int16_t MEndJob() {
  const char* title = JobName("TITLE");
  Write(kUel);
  if (title) WriteQuoted("@PJL EOJ NAME=", title, "\r\n");
  Write(kUel);
  return 0;
}
