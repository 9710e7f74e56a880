// SPDX-License-Identifier: Apache-2.0
// The driver of every model: its capabilities and defaults for PAPPL, and the
// raster job callbacks that hand a job's lines to the print job core.
#pragma once

#include <pappl/pappl.h>

#include <cstddef>
#include <chrono>

// The printer's own language, PJL around PWG Raster: what a job becomes.
inline constexpr char kPrinterFormat[] = "application/vnd.quorvex-pjl";

// PAPPL's driver callback; `data` is the AppContext.
bool DriverCallback(pappl_system_t* system, const char* driverName, const char* deviceUri, const char* deviceId,
                    pappl_pr_driver_data_t* driverData, ipp_t** driverAttrs, void* data);

// The model of the job's printer, as its driver data keeps it.
struct ModelCaps;
const ModelCaps* JobModel(pappl_job_t* job);

// How much of the server's log the job may write (max-job-log-kb).
std::size_t JobLogBytes(pappl_job_t* job);

// How long the job's writes wait while the printer takes no byte (the
// server's device-stall-seconds).
std::chrono::seconds DeviceStall(pappl_job_t* job);

// Before a job's first byte, its device open (the printer is reached): waits
// while the printer says its paper is out (devicestatus.h). False when the
// job was cancelled meanwhile.
bool AwaitPaper(pappl_job_t* job, pappl_device_t* device);

// A timer of the server: shows offline the printers whose job waits for a
// device that cannot be opened (devicestatus.h). Always true (it goes on).
bool CheckPrintersReachable(pappl_system_t* system, void* data);
inline constexpr int kReachableCheckSeconds = 2;
