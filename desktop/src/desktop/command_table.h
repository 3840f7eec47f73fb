// Every command the pages may send: its name, whether it runs directly or as a task, and the
// argument keys with their kinds in the order they are read. A command whose handler is not built
// yet still reads its arguments (so the page learns of a bad call) and then answers
// "`<name>` is not available in this build yet".
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/dispatcher.h"

namespace tavrin::desktop {

struct CommandArg {
  std::string_view key;
  CommandArgs::Kind kind;
};

struct CommandRow {
  std::string_view name;
  Runs runs;
  std::vector<CommandArg> args;
};

// The rows in name order.
std::span<const CommandRow> command_rows();

// The text of a command that this build does not answer yet.
std::string not_available_text(std::string_view name);

// The dispatcher's table: every row, answered by its handler where one is built (the shell's
// own commands and `stage`), else by the not-available answer after its arguments are read.
// The commands of other editions' screens (`screen_*`, the life-logging `tv_*`, the maps' `map_*`) pass their
// edition gate after their arguments are read and before their handler, so in this edition they
// answer its refusal.
const CommandTable& app_command_table();

}  // namespace tavrin::desktop
