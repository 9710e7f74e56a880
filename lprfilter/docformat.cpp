// Document kinds by their magic bytes.
#include "docformat.h"

namespace {

// SniffFormat cuts the head to kFormatHeadSize bytes and tries the kinds in a fixed order, the
// first match winning. FormatName turns the result into a word.
bool IsPpm(std::string_view head) {
  if (head.size() < 3 || head.substr(0, 2) != "P6") return false;
  char next = head[2];
  // The separator is required, so text such as "P65" is not taken for an image.
  return next == ' ' || next == '\t' || next == '\n' || next == '\r' || next == '#';
}

bool IsPostScript(std::string_view head) {
  return head.starts_with("%!") || head.starts_with("\004%!") ||
         head.starts_with("\xC5\xD0\xD3\xC6");
}

}  // namespace

DocFormat SniffFormat(std::string_view head) {
  head = head.substr(0, kFormatHeadSize);
  if (head.empty()) return DocFormat::kEmpty;
  if (IsPpm(head)) return DocFormat::kPpm;
  if (IsPostScript(head)) return DocFormat::kPostScript;
  // The marker may stand anywhere in the head, so this looser test comes after the anchored ones.
  if (head.find("%PDF-") != std::string_view::npos) return DocFormat::kPdf;
  return DocFormat::kUnknown;
}

const char* FormatName(DocFormat format) {
  switch (format) {
    case DocFormat::kEmpty: return "empty";
    case DocFormat::kPpm: return "PPM";
    case DocFormat::kPdf: return "PDF";
    case DocFormat::kPostScript: return "PostScript";
    case DocFormat::kUnknown: break;
  }
  return "unknown";
}
