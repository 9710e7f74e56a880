// SPDX-License-Identifier: Apache-2.0
// Ending the jobs an earlier run left printing.
#include "interruptedjobs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "base/uniquefd.h"
#include "base/wholeio.h"
#include "jobqueue.h"
#include "statefile.h"

namespace fs = std::filesystem;
using qx::base::UniqueFd;

namespace {

// Given to an ended job twice by ExplainInterruptedJobs: as its state message and as an error in
// its log.
constexpr char kReason[] =
    "The server stopped while this job was printing: the printer got part of it. Print it again.";
constexpr char kRequeued[] = "The server was stopped before this job had printed whole: it is pending again.";

// One key="value" of a state file line, the value as written (escaped).
struct Field {
  // All three are views into the line they were read from, so a Field must not outlive that text.
  std::string_view key;
  std::string_view raw;  // the whole key="value"
  std::string_view value;
};

// The fields after a line's first word. Values escape '"' and '\' with '\'.
std::vector<Field> FieldsOf(std::string_view line) {
  std::vector<Field> fields;
  std::size_t at = line.find(' ');
  while (at != std::string_view::npos && at < line.size()) {
    const std::size_t start = line.find_first_not_of(' ', at);
    if (start == std::string_view::npos) break;
    const std::size_t equals = line.find("=\"", start);
    if (equals == std::string_view::npos) break;
    // Starts just past the opening quote. A backslash steps over two characters, so the value a\"b
    // ends at its third quote mark, not at the escaped one; a backslash at the very end of the
    // line can carry `end` past its size, hence the >= below.
    std::size_t end = equals + 2;
    while (end < line.size() && line[end] != '"') end += line[end] == '\\' ? 2 : 1;
    if (end >= line.size()) break;  // unterminated: the rest is not ours to read
    fields.push_back({line.substr(start, equals - start), line.substr(start, end + 1 - start),
                      line.substr(equals + 2, end - equals - 2)});
    at = end + 1;
  }
  return fields;
}

// The number in the field `key`, or 0 when it is absent, does not begin with a number or overflows
// an int. Callers therefore cannot tell a missing field from a zero. Digits are read up to the
// first other character: "12x" gives 12.
int NumberOf(const std::vector<Field>& fields, std::string_view key) {
  for (const Field& field : fields) {
    int number = 0;
    if (field.key == key && std::from_chars(field.value.begin(), field.value.end(), number).ec == std::errc()) {
      return number;
    }
  }
  return 0;
}

// Processing (5) or stopped while processing (6), or pending (3) with its
// PrintingMark left.
bool Interrupted(const std::vector<Field>& fields, const std::set<std::string, std::less<>>& printing) {
  const int state = NumberOf(fields, "state");
  if (state == 5 || state == 6) return true;
  // Any other state passes through; only a pending job needs its mark looked up.
  if (state != 3) return false;
  for (const Field& field : fields) {
    if (field.key != "filename") continue;
    const std::size_t slash = field.value.rfind('/');
    // The marks are bare file names while the state file may hold a path, so only what follows the
    // last slash is compared: "/spool/a.pdf" matches the mark of "a.pdf".
    return printing.contains(slash == std::string_view::npos ? field.value : field.value.substr(slash + 1));
  }
  return false;
}

// The names of the documents whose jobs a crash left printing.
std::set<std::string, std::less<>> PrintingMarks(const std::string& spoolDir) {
  std::set<std::string, std::less<>> documents;
  std::error_code error;
  // With the error code, a spool directory that cannot be opened is an empty range: no marks, and
  // pending jobs stay pending.
  for (const fs::directory_entry& entry : fs::directory_iterator(spoolDir, error)) {
    const std::string name = entry.path().filename().string();
    // "a.pdf.printing" yields "a.pdf", the name Interrupted looks for.
    if (name.ends_with(kPrintingSuffix)) documents.insert(name.substr(0, name.size() - kPrintingSuffix.size()));
  }
  return documents;
}

void RemovePrintingMarks(const std::string& spoolDir, const std::set<std::string, std::less<>>& documents) {
  std::error_code error;
  for (const std::string& document : documents) {
    fs::remove(fs::path(spoolDir) / (document + std::string(kPrintingSuffix)), error);
  }
}

// Aborted (8) by a clean stop, which kept its document.
bool KeptForReprint(const std::vector<Field>& fields) {
  // The reasons are a bit mask; every bit of kReprintReasons must be set, and others may be.
  const auto reasons = static_cast<unsigned>(NumberOf(fields, "state_reasons"));
  bool document = false;
  for (const Field& field : fields) document = document || (field.key == "filename" && !field.value.empty());
  return NumberOf(fields, "state") == 8 && (reasons & kReprintReasons) == kReprintReasons && document;
}

// Pending (3), queued, as if it had never been processed.
std::string PendingLine(const std::vector<Field>& fields) {
  std::string line = "Job";
  for (const Field& field : fields) {
    // These fields belong to the attempt that was cut short; a pending job has none of them.
    if (field.key == "completed" || field.key == "processing" || field.key == "imcompleted") continue;
    line += ' ';
    if (field.key == "state") {
      line += "state=\"3\"";
    } else if (field.key == "state_reasons") {
      line += "state_reasons=\"" + std::to_string(PAPPL_JREASON_JOB_QUEUED) + "\"";
    } else {
      // Copied as written, escapes included, so nothing needs escaping again.
      line += field.raw;
    }
  }
  return line;
}

// At 1000, Job id="7" state="5" filename="/s/a.pdf" becomes Job id="7" state="8" completed="1000".
// A completion time already there is kept, and the other fields keep their order.
std::string AbortedLine(const std::vector<Field>& fields, long now) {
  std::string line = "Job";
  bool completed = false;
  for (const Field& field : fields) {
    if (field.key == "filename") continue;  // its files go
    line += ' ';
    if (field.key == "state") {
      line += "state=\"8\"";
      continue;
    }
    completed = completed || field.key == "completed";
    line += field.raw;
  }
  if (!completed) line += " completed=\"" + std::to_string(now) + "\"";
  return line;
}

// PAPPL names a job's files in the spool "p<printer:5>j<job:9>-...".
void RemoveSpoolFiles(const std::string& spoolDir, const InterruptedJob& job) {
  char prefix[32];
  // Printer 1 and job 7 give "p00001j000000007-". The closing dash ends the job number, so that a
  // longer number beginning with the same digits does not match.
  std::snprintf(prefix, sizeof prefix, "p%05dj%09d-", job.printer, job.job);
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(spoolDir, error)) {
    if (entry.path().filename().string().starts_with(prefix)) fs::remove(entry.path(), error);
  }
}

}  // namespace

std::string EndInterruptedJobs(std::string_view state, long now, std::vector<InterruptedJob>* ended,
                               std::vector<InterruptedJob>* requeued,
                               const std::set<std::string, std::less<>>& printing) {
  std::string text;
  // Job lines name only their own id; the printer is that of the last <Printer line above them.
  int printer = 0;
  while (!state.empty()) {
    const std::size_t newline = state.find('\n');
    const std::string_view line = state.substr(0, newline);
    state = newline == std::string_view::npos ? std::string_view{} : state.substr(newline + 1);
    // A last line without a newline gets none, so lines that are not changed come out byte for
    // byte as they went in.
    const std::string_view end = newline == std::string_view::npos ? "" : "\n";
    if (line.starts_with("<Printer ")) printer = NumberOf(FieldsOf(line), "id");
    if (line.starts_with("Job ")) {
      const std::vector<Field> fields = FieldsOf(line);
      if (Interrupted(fields, printing)) {
        ended->push_back({printer, NumberOf(fields, "id")});
        text += AbortedLine(fields, now);
        text += end;
        continue;
      }
      // Without `requeued`, such a job's line is copied unchanged and it stays aborted.
      if (requeued && KeptForReprint(fields)) {
        requeued->push_back({printer, NumberOf(fields, "id")});
        text += PendingLine(fields);
        text += end;
        continue;
      }
    }
    text += line;
    text += end;
  }
  return text;
}

std::vector<InterruptedJob> EndInterruptedJobsAtStart(const std::string& stateFile, const std::string& spoolDir,
                                                      std::vector<InterruptedJob>* requeued) {
  std::vector<InterruptedJob> ended;
  UniqueFd fd(::open(stateFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  struct stat info {};
  if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return ended;  // a first start
  std::string state;
  char buffer[8192];
  for (ssize_t count; (count = ::read(fd.get(), buffer, sizeof buffer)) != 0;) {
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return ended;  // left to PAPPL, which reads it the same way
    state.append(buffer, static_cast<std::size_t>(count));
  }
  // Kept apart from `requeued` until the file is replaced, so the caller is never told of jobs
  // that were not queued again.
  std::vector<InterruptedJob> again;
  const std::set<std::string, std::less<>> printing = PrintingMarks(spoolDir);
  const std::string text =
      EndInterruptedJobs(state, static_cast<long>(std::time(nullptr)), &ended, &again, printing);
  // All marks go, even those that matched no job and when the state needs no rewriting: one left
  // behind would end its job at the next start if that job were pending again.
  RemovePrintingMarks(spoolDir, printing);
  if (ended.empty() && again.empty()) return ended;
  if (qx::base::Status replaced = ReplaceFile(stateFile, text, info.st_mode & 07777); !replaced) {
    std::fprintf(stderr, "quorvex-printer-app: cannot end the jobs left printing: %s\n", replaced.message().c_str());
    // The old state file still stands, so no job counts as ended and no spool file is removed.
    return {};
  }
  *requeued = std::move(again);
  // Only after the new state is in place: removed earlier, the documents would be missing for a
  // state file that still names them.
  for (const InterruptedJob& job : ended) RemoveSpoolFiles(spoolDir, job);
  return ended;
}

void ExplainInterruptedJobs(pappl_system_t* system, const std::vector<InterruptedJob>& jobs) {
  for (const InterruptedJob& interrupted : jobs) {
    pappl_printer_t* printer = papplSystemFindPrinter(system, nullptr, interrupted.printer, nullptr);
    pappl_job_t* job = printer ? papplPrinterFindJob(printer, interrupted.job) : nullptr;
    // The job or its printer may not have been loaded; the others still get their reason.
    if (!job) continue;
    papplJobSetReasons(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, PAPPL_JREASON_NONE);
    papplJobSetMessage(job, "%s", kReason);
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", kReason);
  }
}

void ExplainRequeuedJobs(pappl_system_t* system, const std::vector<InterruptedJob>& jobs) {
  for (const InterruptedJob& requeued : jobs) {
    pappl_printer_t* printer = papplSystemFindPrinter(system, nullptr, requeued.printer, nullptr);
    pappl_job_t* job = printer ? papplPrinterFindJob(printer, requeued.job) : nullptr;
    // Only logged: PendingLine has already set the state and its reasons in the file.
    if (job) papplLogJob(job, PAPPL_LOGLEVEL_INFO, "%s", kRequeued);
  }
}

PrintingMark::PrintingMark(pappl_job_t* job) {
  const char* document = papplJobGetFilename(job);
  // Without a document there is nothing to mark; the empty path_ tells the destructor so.
  if (!document || !*document) return;
  path_ = std::string(document) + std::string(kPrintingSuffix);
  // Nothing reads it: its name is the mark.
  const UniqueFd mark(::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!mark.valid()) {
    papplLogJob(job, PAPPL_LOGLEVEL_WARN, "Cannot mark the job as printing (%s): a crash now would leave it pending.",
                std::strerror(errno));
    // The job prints all the same, and the destructor must not unlink a file that was not opened
    // here.
    path_.clear();
  }
}

PrintingMark::~PrintingMark() {
  // Runs when the job's printing ends in the ordinary way; a crash skips it, and the file left is
  // what PrintingMarks finds at the next start.
  if (!path_.empty()) ::unlink(path_.c_str());
}
