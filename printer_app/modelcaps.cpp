// SPDX-License-Identifier: Apache-2.0
// Capabilities from the model's files.
#include "modelcaps.h"

#include <cups/cups.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "printjob/paper.h"
#include "settings/functionlist.h"
#include "settings/jobchoices.h"
#include "settings/modelpaths.h"
#include "settings/settingsfile.h"
#include "settings/status.h"

using namespace qx::base;
using namespace qx::settings;
using namespace qx::printjob;

namespace {

namespace fs = std::filesystem;

// Sizes within half a millimetre are one size: the model's files give them
// in whole points.
constexpr int kSizeTolerance = 50;

// A point is 2540/72 hundredths of a millimetre; adding 36, half the divisor, rounds to the
// nearest for sizes that are not negative. 595 points give 20990 and 842 give 29704.
int PointsToHmm(int points) { return (points * 2540 + 36) / 72; }

// Looks only at the choices the model offers, not at the whole row, and compares the keyword
// exactly, case included.
bool OffersKeyword(const RcInfo& settings, int row, std::string_view keyword) {
  const ParamItem& item = settings.pParams[row];
  for (int choice : OfferedChoices(item)) {
    if (keyword == item.ppValue[choice]) return true;
  }
  return false;
}

// Several choices of a row can map to one IPP word; it is listed once, at the place of the first
// choice that gives it.
std::vector<std::string> IppWords(const RcInfo& settings, int row, std::string_view attribute) {
  std::vector<std::string> words;
  for (int choice : OfferedChoices(settings.pParams[row])) {
    std::string word(IppWordOf(attribute, choice));
    if (std::find(words.begin(), words.end(), word) == words.end()) words.push_back(word);
  }
  return words;
}

// The PWG name of a size: the standard one, else a custom name made of the
// keyword (PWG names hold lower case letters, digits and '-' only).
std::string MediaName(std::string_view keyword, int width, int length) {
  // For a size that is not standard, CUPS makes up a "custom_" name from the dimensions alone; it
  // is passed over so that the custom name carries the model's keyword.
  pwg_media_t* media = pwgMediaForSize(width, length);
  if (media && std::string_view(media->pwg).substr(0, 7) != "custom_") return media->pwg;
  std::string name;
  // A run of other characters becomes one '-', and none is left at either end: "Env #10" gives
  // "env-10".
  for (char c : keyword) {
    if (std::isalnum(static_cast<unsigned char>(c))) name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    else if (!name.empty() && name.back() != '-') name += '-';
  }
  while (!name.empty() && name.back() == '-') name.pop_back();
  char formatted[128];
  // A keyword with no letter or digit leaves nothing to name the size with; the empty result makes
  // AddPaper leave the paper out.
  if (name.empty() || !pwgFormatSizeName(formatted, sizeof formatted, "custom", name.c_str(), width, length, nullptr)) {
    return {};
  }
  return formatted;
}

// Adds choice `choice` of the PageSize row to its paper size, with its raster
// size from the paper info file at `paperInfo`. False when the model's
// files do not describe it.
bool AddPaper(std::string_view model, const std::string& paperInfo, int choice, std::vector<PaperSize>* papers) {
  const std::string_view keyword = BuiltInParams()[kRowPageSize].ppValue[choice];
  auto sheet = ReadSheetSize(model, keyword);
  auto area = ReadImagingArea(model, keyword);
  if (!sheet || !area || sheet->width <= 0 || sheet->height <= 0) return false;
  const int width = PointsToHmm(sheet->width), length = PointsToHmm(sheet->height);
  const std::string name = MediaName(keyword, width, length);
  if (name.empty()) return false;
  // Choices are gathered by PWG name, so the bordered and the borderless choice of one size share
  // an entry, whose width and length come from the first of them.
  auto found = std::find_if(papers->begin(), papers->end(), [&](const PaperSize& p) { return p.pwg == name; });
  if (found == papers->end()) {
    papers->push_back({name, width, length, {}, {}});
    // push_back may move the elements, which makes the old iterator invalid, so it is taken anew.
    found = papers->end() - 1;
  }
  // What a job on this choice is made with; a paper info file that fails
  // it fails the job, as the filter fails on it.
  auto read = [&] {
    PaperChoice paper{choice, 0, 0, {{}, *sheet}};
    paper.status = ReadRasterSize(paperInfo.c_str(), keyword, &paper.geometry.raster);
    // errno is copied at once, before another call can change it.
    if (paper.status == kStatusCannotOpen) paper.reason = errno;
    return paper;
  };
  // Borderless means that the imaging area reaches all four edges; a margin on one side alone
  // makes the choice bordered.
  const bool edgeToEdge = area->left <= 0 && area->bottom <= 0 && area->right >= sheet->width &&
                          area->top >= sheet->height;
  if (edgeToEdge) {
    // The first choice of each kind is kept. A later one of the same size and kind changes
    // nothing, though AddPaper still returns true for it.
    if (found->borderless.choice < 0) found->borderless = read();
  } else if (found->bordered.choice < 0) {
    found->bordered = read();
    // The area counts from the sheet's lower left corner. On a sheet 612 points wide, an area from
    // 18 to 594 gives 18 points, or 635, both left and right. An area that passes an edge counts
    // as no margin there.
    found->left = PointsToHmm(std::max(0, int{area->left}));
    found->bottom = PointsToHmm(std::max(0, int{area->bottom}));
    found->right = PointsToHmm(std::max(0, sheet->width - area->right));
    found->top = PointsToHmm(std::max(0, sheet->height - area->top));
  }
  return true;
}

std::string MakeAndModel(std::string_view model) {
  std::string upper(model);
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return "Quorvex " + upper;
}

}  // namespace

// With the error_code form a folder that cannot be read gives an empty list instead of an
// exception. The names are sorted because a directory is listed in no set order.
std::vector<std::string> ListModels() {
  std::vector<std::string> models;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(fs::path(PrintersDir()), error)) {
    std::string name = entry.path().filename().string();
    // LoadModelCaps refuses longer names, so they are not listed.
    if (name.size() > kModelNameMax) continue;
    if (fs::is_regular_file(FunctionListPath(name), error)) models.push_back(name);
  }
  std::sort(models.begin(), models.end());
  return models;
}

// Builds the record in steps that depend on each other: the model's name goes into the settings
// first, then the function list and the settings file are loaded, and only then are the rows
// turned into papers and IPP words.
Result<ModelCaps> LoadModelCaps(std::string_view model) {
  ModelCaps caps;
  caps.model = model;
  caps.makeAndModel = MakeAndModel(model);
  if (model.size() > kModelNameMax) return Failure{"the model name is too long"};
  // The name must be in the record before LoadFunctionList, which is given nothing else to tell
  // the model by. The length check above keeps copy from cutting it.
  model.copy(caps.settings.szModel, kModelNameMax);
  const std::string rcPath = RcFilePath(model);
  if (LoadFunctionList(&caps.settings) != 0 || LoadRcFile(rcPath.c_str(), &caps.settings) != 0) {
    return Failure{"the function list or the settings file of " + std::string(model) + " cannot be read"};
  }
  const std::string paperInfo = ModelInfPath(model, "paperinf");
  for (int choice : OfferedChoices(caps.settings.pParams[kRowPageSize])) {
    // The result is not needed: a size the files do not describe is left out and the others stay.
    // Only a model left without any paper fails, just below.
    AddPaper(model, paperInfo, choice, &caps.papers);
  }
  if (caps.papers.empty()) return Failure{"no paper size of " + std::string(model) + " is described in its paper files"};
  caps.types = IppWords(caps.settings, kRowMediaType, "media-type");
  caps.sources = IppWords(caps.settings, kRowInputSlot, "media-source");
  // One of the two binding edges is enough for the model to count as duplex.
  caps.duplex = OffersKeyword(caps.settings, kRowDuplex, "DuplexNoTumble") ||
                OffersKeyword(caps.settings, kRowDuplex, "DuplexTumble");
  caps.color = OffersKeyword(caps.settings, kRowMonoColor, "FullColor");
  caps.monochrome = OffersKeyword(caps.settings, kRowMonoColor, "Mono");
  return caps;
}

// Tries the name on every paper before any dimensions, so an exact name wins over an earlier paper
// of nearly the same size. The pointer leads into `caps.papers` and lasts only as long as that
// list is unchanged.
const PaperSize* FindPaper(const ModelCaps& caps, std::string_view pwg, int width, int length) {
  for (const PaperSize& paper : caps.papers) {
    if (paper.pwg == pwg) return &paper;
  }
  // A size asked for by its dimensions alone gets a name of the client's
  // making: the paper of that size.
  for (const PaperSize& paper : caps.papers) {
    // Both dimensions must fit, in the same orientation: a request for 21000 x 29700 finds a paper
    // stored as 20990 x 29704, but 29700 x 21000 does not.
    if (std::abs(paper.width - width) <= kSizeTolerance && std::abs(paper.length - length) <= kSizeTolerance) {
      return &paper;
    }
  }
  return nullptr;
}

// AddPaper sets at least one of the two kinds on each paper it adds, so for those papers the
// choice returned here is a real one.
const PaperChoice& PageSizeChoiceOf(const PaperSize& paper, bool borderless) {
  if (paper.bordered.choice < 0) return paper.borderless;
  if (borderless && paper.borderless.choice >= 0) return paper.borderless;
  return paper.bordered;
}

const PaperChoice* FindPaperChoice(const ModelCaps& caps, int choice) {
  // A kind the paper lacks is stored as -1; without this test a negative `choice` would match it
  // and return an entry that holds no paper.
  if (choice < 0) return nullptr;
  for (const PaperSize& paper : caps.papers) {
    if (paper.bordered.choice == choice) return &paper.bordered;
    if (paper.borderless.choice == choice) return &paper.borderless;
  }
  return nullptr;
}

// An index outside the row's items, such as a negative one, gives an empty keyword instead of a
// read outside the table.
std::string_view CurrentKeyword(const RcInfo& settings, int row) {
  const ParamItem& item = settings.pParams[row];
  if (item.nIndex < 0 || item.nIndex >= item.nItemCount) return {};
  return item.ppValue[item.nIndex];
}
