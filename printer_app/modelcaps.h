// SPDX-License-Identifier: Apache-2.0
// What a model offers, read from its own files (function list, settings,
// PaperDimension, ImagingArea and paper info), in IPP's words: the printer
// application's capabilities and defaults for printers of that model, and
// the paper geometry its jobs are made with.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "printjob/paper.h"
#include "settings/paramtable.h"

// One PageSize choice of a paper size, and what the paper files give for
// it, read once when the model is loaded.
struct PaperChoice {
  int choice = -1;  // in the PageSize row; -1: the paper size has none of this kind
  int status = 0;   // 0, or the code the paper info file gave for it (1, 6 or 7)
  int reason = 0;   // with 1: errno, why the file could not be opened
  qx::printjob::PaperGeometry geometry{};
};

// One paper size, as IPP names it; the model may offer it with margins, to
// the edges (borderless), or both, as different PageSize choices.
struct PaperSize {
  std::string pwg;              // PWG self-describing media name
  int width = 0, length = 0;    // hundredths of millimetres
  PaperChoice bordered;         // with margins
  PaperChoice borderless;       // without margins
  int left = 0, right = 0, bottom = 0, top = 0;  // margins of `bordered`, hundredths of mm
};

struct ModelCaps {
  std::string model;          // the folder name, e.g. "qv7400"
  std::string makeAndModel;   // "Quorvex QV7400"
  std::vector<PaperSize> papers;
  std::vector<std::string> types;    // IPP media types
  std::vector<std::string> sources;  // IPP media sources
  bool duplex = false;
  bool color = false;
  bool monochrome = false;
  qx::settings::RcInfo settings = qx::settings::InitialSettings();  // the function list and the settings file: the defaults
};

// The models below the printers root, in name order: folders whose inf/
// folder holds the model's function list.
std::vector<std::string> ListModels();

// Reads the model's files; fails with the reason when they cannot be used.
qx::base::Result<ModelCaps> LoadModelCaps(std::string_view model);

// The paper whose PWG name is `pwg`, else the one of that width and length
// (hundredths of mm), or null.
const PaperSize* FindPaper(const ModelCaps& caps, std::string_view pwg, int width, int length);

// The PageSize choice for a paper printed with or without margins: the
// borderless one when asked for and offered, else the bordered one (or the
// other when the model offers only that).
const PaperChoice& PageSizeChoiceOf(const PaperSize& paper, bool borderless);

// The paper choice that is choice `choice` of the PageSize row, or null.
const PaperChoice* FindPaperChoice(const ModelCaps& caps, int choice);

// The current keyword of a selection row of the settings record, or "".
std::string_view CurrentKeyword(const qx::settings::RcInfo& settings, int row);
