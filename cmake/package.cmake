# SPDX-License-Identifier: Apache-2.0
# The Debian package: `cpack -G DEB` in a build tree.
set(CPACK_PACKAGE_NAME "quorvex-print-path")
set(CPACK_PACKAGE_VENDOR "Quorvex")
set(CPACK_PACKAGE_CONTACT "Quorvex print path maintainers <print-path@quorvex.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "print filter and configuration tool for Quorvex page printers")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "The Linux print path of the Quorvex page printers, which take PWG Raster\n"
    "wrapped in PJL: the print filter rastertoquorvex (PPM page images in, printer\n"
    "job out), the configuration tool qxprintconf with a qxprintconf_<model>\n"
    "command per model, the LPRng input filter qxlprfilter_<model> (which renders\n"
    "PDF, PostScript, text and JPEG with Ghostscript's library in qxrender, and\n"
    "PNG with netpbm's pngtopnm and qxrender), the job inspector qxjobinfo, and\n"
    "the files of every bundled model.")
if(TARGET quorvex-printer-app)
  string(APPEND CPACK_PACKAGE_DESCRIPTION "\n"
      "The printer application quorvex-printer-app makes the printers IPP\n"
      "Everywhere printers for any IPP client, with a driver per model and a\n"
      "systemd unit to run it; it renders PDF, PostScript and JPEG with qxrender,\n"
      "and PNG with netpbm's pngtopnm and qxrender.")
endif()
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "text")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Ghostscript's library comes with the renderer's shared library
# dependencies. netpbm converts PNG images: the printer application takes
# them from any IPP client, so it needs it; the LPRng input filter alone
# says so when it is missing.
if(TARGET quorvex-printer-app)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "netpbm")
else()
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "netpbm")
endif()
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "lprng")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://quorvex.example/print-path")

# The settings files are the administrator's: an upgrade keeps their changes
# and only a purge removes them.
set(QX_CONFFILES "")
foreach(model IN LISTS QX_MODELS)
  string(APPEND QX_CONFFILES "${QX_PRINTERS_DIR}/${model}/inf/qx${model}rc\n")
endforeach()
file(WRITE ${CMAKE_BINARY_DIR}/debian/conffiles "${QX_CONFFILES}")
# The renderer's user qxrender is made on install and removed on purge; the
# maintainer scripts get mode 0755 and the conffiles list 0644 (strict
# permissions).
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian/conffiles
    ${PROJECT_SOURCE_DIR}/cmake/debian/postinst ${PROJECT_SOURCE_DIR}/cmake/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
