// SPDX-License-Identifier: Apache-2.0
// Document kinds by their magic bytes.
#include "pages/docformat.h"

namespace qx::pages {

namespace {

bool IsPpm(std::string_view head) {
  if (head.size() < 3 || head.substr(0, 2) != "P6") return false;
  char next = head[2];
  return next == ' ' || next == '\t' || next == '\n' || next == '\r' || next == '#';
}

bool IsPostScript(std::string_view head) {
  return head.starts_with("%!") || head.starts_with("\004%!") ||
         head.starts_with("\xC5\xD0\xD3\xC6");
}

// Text in any ASCII-based encoding (UTF-8 or Latin-1): no NUL and no control
// byte but tab, line feed, vertical tab, form feed, carriage return,
// backspace and escape.
bool IsText(std::string_view head) {
  for (char c : head) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) continue;
    if (byte != '\t' && byte != '\n' && byte != '\v' && byte != '\f' && byte != '\r' && byte != '\b' &&
        byte != 0x1B) {
      return false;
    }
  }
  return true;
}

}  // namespace

DocFormat SniffFormat(std::string_view head) {
  head = head.substr(0, kFormatHeadSize);
  if (head.empty()) return DocFormat::kEmpty;
  if (IsPpm(head)) return DocFormat::kPpm;
  if (IsPostScript(head)) return DocFormat::kPostScript;
  if (head.find("%PDF-") != std::string_view::npos) return DocFormat::kPdf;
  if (head.starts_with("\x1F\x8B")) return DocFormat::kGzip;
  if (head.starts_with("\xFF\xD8\xFF")) return DocFormat::kJpeg;
  if (head.starts_with("\x89PNG\r\n\x1A\n")) return DocFormat::kPng;
  if (IsText(head)) return DocFormat::kText;
  return DocFormat::kUnknown;
}

const char* FormatName(DocFormat format) {
  switch (format) {
    case DocFormat::kEmpty: return "empty";
    case DocFormat::kPpm: return "PPM";
    case DocFormat::kPdf: return "PDF";
    case DocFormat::kPostScript: return "PostScript";
    case DocFormat::kGzip: return "gzip-compressed";
    case DocFormat::kJpeg: return "JPEG";
    case DocFormat::kPng: return "PNG";
    case DocFormat::kText: return "text";
    case DocFormat::kUnknown: break;
  }
  return "unknown";
}

}  // namespace qx::pages
