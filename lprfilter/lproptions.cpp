// SPDX-License-Identifier: Apache-2.0
// The user, the job name and the job's own choices out of LPRng's filter
// options.
#include "lproptions.h"

#include <string>
#include <string_view>

namespace {

// "name=value", one of the renderer's limits.
void ReadQueueOption(std::string_view option, LprJobOptions* options) {
  const std::size_t equals = option.find('=');
  const std::string_view name = option.substr(0, equals);
  // Without an '=', substr(0, npos) takes the whole word as the name and this test turns it away,
  // so equals + 1 below is a real position.
  if (equals == std::string_view::npos || !qx::sandbox::IsRenderLimit(name)) {
    options->queueError = "unknown filter option --" + std::string(option) + " in the printcap";
    return;
  }
  if (qx::base::Status set = qx::sandbox::SetRenderLimit(&options->limits, name, option.substr(equals + 1)); !set) {
    options->queueError = "filter option --" + set.message() + " in the printcap";
  }
}

}  // namespace

LprJobOptions ParseLprOptions(std::span<char* const> args) {
  LprJobOptions options;
  std::string fileName;
  for (const char* arg : args) {
    std::string_view word(arg ? arg : "");
    // The length test guards the reads of word[1]; a null entry, an empty word and a lone "-" all
    // stop here.
    if (word.size() < 2 || word[0] != '-') continue;
    std::string_view value = word.substr(2);
    if (word[1] == '-') {
      ReadQueueOption(value, &options);
      continue;
    }
    switch (word[1]) {
      case 'n': options.user = value; break;
      case 'J': options.title = value; break;
      case 'N': fileName = value; break;
      case 'Z':
        // Each round takes one item off the front: "a=1,,b=2" passes on "a=1", skips the empty
        // item, then passes on "b=2". A repeated -n, -J or -N replaces the earlier value instead.
        while (!value.empty()) {
          std::size_t comma = value.find(',');
          std::string_view item = value.substr(0, comma);
          if (!item.empty()) options.choices.AddText(item);
          value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
        }
        break;
      default: break;
    }
  }
  // Settled after the loop, so -J wins over -N in whichever order they come.
  if (options.title.empty()) options.title = fileName;
  return options;
}
