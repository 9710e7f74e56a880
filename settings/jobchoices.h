// SPDX-License-Identifier: Apache-2.0
// A job's own choices, applied to a private copy of the model's settings for
// that job only. A choice is a typed value: a row of the parameter table and
// the chosen entry. Clients ask for them in IPP's words, given as text with
// `lpr -Z` ("copies=2,sides=two-sided-long-edge,media=Letter") or as the
// printer application's attributes:
//
//   copies=N                       Copies
//   multiple-document-handling=separate-documents-collated-copies | ...-uncollated-copies,
//   collate=true | false           Collate ON | OFF
//   sides=one-sided | two-sided-long-edge | two-sided-short-edge
//                                  QXDuplex None | DuplexNoTumble | DuplexTumble
//   media=<PWG size name or the model's PageSize keyword>      PageSize
//   media-type=<IPP media type or the model's MediaType keyword>  MediaType
//   media-source=auto | tray-1 | tray-2 | by-pass-tray | manual  InputSlot
//   print-color-mode=auto | color | monochrome     QXMonoColor
//   print-quality=draft | normal | high (or 3 | 4 | 5)  QXResolution
//   skip-blank-pages=true | false  QXSkipBlank ON | OFF
//
// The words of media, media-type and media-source are the paper and media
// catalogues'. Each choice is checked against the model's function list as
// the configuration tool checks it; anything else is refused, never ignored.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "settings/paramtable.h"

namespace qx::settings {

struct JobChoice {
  int row;    // a row of the parameter table
  int value;  // a selection row's choice index, a number row's number

  bool operator==(const JobChoice&) const = default;
};

// The choice that `word`, a value of IPP's attribute `name`, stands for: a
// word of the attribute, else a keyword of its row (the first choice of that
// keyword), or a number for copies. Fails with the message ("the option
// name=word ...") when it stands for none.
base::Result<JobChoice> ChoiceOfWord(std::string_view name, std::string_view word);

// The same for the text "name=word".
base::Result<JobChoice> ParseJobChoice(std::string_view text);

// IPP's word for choice `choice` of the row of attribute `name`: the first
// word listed for its keyword, else the keyword; empty for no choice.
std::string_view IppWordOf(std::string_view name, int choice);

// Sets the choice on `settings`, whose rows carry the model's function list.
// A choice the model refuses fails with why ("the model does not offer
// Inkjet", "must lie between 1 and 999") and the setter's status.
base::Status ApplyJobChoice(const JobChoice& choice, RcInfo* settings);

// Sets the choices in order; stops at the first the model refuses.
base::Status ApplyJobChoices(std::span<const JobChoice> choices, RcInfo* settings);

// A job's choices as a client asked for them, in order, up to the first item
// that stands for no choice: each typed, with the words it was asked in,
// which only a message quotes.
class JobChoiceList {
 public:
  // Adds the choice the text "name=word" stands for.
  void AddText(std::string_view text);
  // Adds the choice `word` stands for as a value of attribute `name`.
  void AddWord(std::string_view name, std::string_view word);
  // Adds a choice already typed, asked for as `asked` ("copies=2").
  void Add(JobChoice choice, std::string asked);

  // No item was added.
  bool empty() const { return choices_.empty() && unusable_.empty(); }
  std::span<const JobChoice> choices() const { return choices_; }
  const std::vector<std::string>& asked() const { return asked_; }

  // Applies the choices to `settings` (as ApplyJobChoices). Fails with the
  // message of the first item that is refused or stands for no choice.
  base::Status ApplyTo(RcInfo* settings) const;

 private:
  void Keep(const base::Result<JobChoice>& choice, std::string asked);

  std::vector<JobChoice> choices_;
  std::vector<std::string> asked_;  // "name=word" of each choice
  std::string unusable_;            // why the item after them stands for no choice
};

}  // namespace qx::settings
