// SPDX-License-Identifier: Apache-2.0
// The printers' icons, drawn from icon.svg at build time and carried in the
// program: every printer's printer-icons, and the web pages' own icons.
#pragma once

#include <pappl/pappl.h>

// The small, medium and large icon (48, 128 and 512 pixels square) of a
// printer made with this driver data.
void SetPrinterIcons(pappl_pr_driver_data_t* data);

// The header bar's icon and the browser's page icon, in place of PAPPL's;
// to be called before the server runs.
void SetWebIcons(pappl_system_t* system);
