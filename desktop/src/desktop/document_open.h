// Handing a period's document, or the application's log folder, to the desktop's own handler:
// `open_document` opens the document behind one ledger line, `daemon_banner_reveal_log` shows
// the Logs folder (where daemon.log lies) in the file manager. Neither waits for the program.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "desktop/dispatcher.h"

namespace tavrin::desktop {

inline constexpr std::string_view kDocumentNotLocated = "that document is not where the ledger says it is";

// The file behind line `key` of the period, located from the vault, its Notes folder, the
// period's folder and the home folder; the full path, or the text of why it cannot be opened:
// "no line {key} in {period}" or the not-located text. A path with a control character is not
// handed over.
Result<std::string> locate_period_document(std::string_view books, std::string_view period,
                                           std::string_view key);

// `open_document` and `daemon_banner_reveal_log`.
const CommandTable& document_open_command_table();

}  // namespace tavrin::desktop
