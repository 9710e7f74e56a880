// SPDX-License-Identifier: Apache-2.0
// The printers' icons from the images the build made of icon.svg.
#include "icons.h"

#include <cstddef>

#include "iconimages.h"

namespace {

template <std::size_t size>
void SetIcon(pappl_icon_t* icon, const unsigned char (&png)[size]) {
  icon->filename[0] = '\0';
  icon->data = png;
  icon->datalen = size;
}

}  // namespace

void SetPrinterIcons(pappl_pr_driver_data_t* data) {
  SetIcon(&data->icons[0], kIcon48);
  SetIcon(&data->icons[1], kIcon128);
  SetIcon(&data->icons[2], kIcon512);
}

void SetWebIcons(pappl_system_t* system) {
  // The paths of PAPPL's own: its pages name them.
  papplSystemAddResourceData(system, "/navicon.png", "image/png", kIcon48, sizeof kIcon48);
  papplSystemAddResourceData(system, "/favicon.png", "image/png", kIcon128, sizeof kIcon128);
}
