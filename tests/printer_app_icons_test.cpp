// SPDX-License-Identifier: Apache-2.0
// The printer application's icons from outside: every printer's
// printer-icons, fetched over HTTP as a client does, are the program's own
// PNG images at the sizes IPP lists them in, none of PAPPL's stock images,
// for a printer added now and for one the server loaded from its state.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "pngimage.h"
#include "printer_app_server.h"
#include "printer_icons.h"
#include "testutil.h"

namespace {

using namespace qxtest;

// The URIs of the printer's printer-icons, in their order.
std::vector<std::string> PrinterIcons(const AppServer& server, const std::string& printer) {
  RunResult shown = server.Ipptool(printer,
                                   "{ NAME \"icons\" OPERATION Get-Printer-Attributes GROUP operation-attributes-tag\n"
                                   "ATTR charset attributes-charset utf-8\n"
                                   "ATTR naturalLanguage attributes-natural-language en\n"
                                   "ATTR uri printer-uri $uri\n"
                                   "ATTR keyword requested-attributes printer-icons\n"
                                   "STATUS successful-ok DISPLAY printer-icons }\n");
  std::vector<std::string> uris;
  std::istringstream list(Shown(shown.out, "printer-icons"));
  for (std::string uri; std::getline(list, uri, ',');) uris.push_back(uri);
  return uris;
}

// The path of `uri` when it names the server's own HTTP port on this
// machine, else "".
std::string PathOnServer(const AppServer& server, const std::string& uri) {
  const std::string origin = "http://localhost:" + std::to_string(server.port()) + "/";
  return uri.rfind(origin, 0) == 0 ? uri.substr(origin.size() - 1) : "";
}

void ExpectOwnIcons(const AppServer& server, const std::string& printer, const std::vector<std::string>& pappl) {
  SCOPED_TRACE("printer " + printer);
  const std::vector<std::string> uris = PrinterIcons(server, printer);
  ASSERT_EQ(uris.size(), std::size(kIconSizes)) << "printer-icons: " << ::testing::PrintToString(uris);
  for (std::size_t i = 0; i < uris.size(); ++i) {
    SCOPED_TRACE(uris[i]);
    const std::uint32_t size = kIconSizes[i];
    const std::string path = PathOnServer(server, uris[i]);
    ASSERT_FALSE(path.empty()) << "not an address of the server's";
    const std::string reply = HttpGet(server.port(), path);
    const std::string status = reply.substr(0, reply.find("\r\n"));
    ASSERT_NE(status.find(" 200 "), std::string::npos) << status;
    EXPECT_EQ(HttpField(reply, "Content-Type"), "image/png");
    ExpectOwnIcon(HttpBody(reply), size, pappl);
  }
}

TEST(PrinterAppIcons, EveryPrintersIconsAreTheProgramsOwnAtTheSizesItAdvertises) {
  QX_SKIP_IF_MISSING(PrinterAppMissing());
  AppServer server;
  server.AddPrinter("office", "file://" + server.Out().string());
  server.AddPrinter("lab", "file://" + server.Out().string());
  // PAPPL's own icons, at every size it has one of, so that a printer
  // showing one of them cannot pass unseen.
  const std::vector<std::string> pappl = PapplImages(server.pid());
  for (std::uint32_t size : kIconSizes) {
    EXPECT_TRUE(std::any_of(pappl.begin(), pappl.end(),
                            [&](const std::string& png) { return pngtest::SizeOf(png) == pngtest::PngSize{size, size}; }))
        << "no stock image of " << size << " pixels found in PAPPL's library";
  }
  for (const char* printer : {"office", "lab"}) ExpectOwnIcons(server, printer, pappl);
  // A restart makes the printers again from the state file.
  server.Stop();
  server.Start();
  for (const char* printer : {"office", "lab"}) ExpectOwnIcons(server, printer, PapplImages(server.pid()));
}

}  // namespace
