// The one entry point of every page command: finds the command by its exact name, reads its
// named arguments, runs the handler directly or as a task on the shared runtime, and answers the
// page with the value's JSON or the error text.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "desktop/command.h"

namespace tavrin::desktop {

class Shell;

// Thrown by CommandArgs when an argument cannot be read; carries the whole "invalid args" text.
struct ArgumentError {
  std::string text;
};

// The named arguments of one call. Each reader throws ArgumentError with the page's text:
// "invalid args `<key>` for command `<name>`: <detail>".
class CommandArgs {
 public:
  CommandArgs(std::string_view command, std::string_view payload, bool bytes_payload);
  ~CommandArgs();
  CommandArgs(const CommandArgs&) = delete;
  CommandArgs& operator=(const CommandArgs&) = delete;

  std::string text(std::string_view key) const;
  std::optional<std::string> text_opt(std::string_view key) const;
  bool boolean(std::string_view key) const;
  std::optional<bool> boolean_opt(std::string_view key) const;
  std::uint64_t unsigned_integer(std::string_view key) const;
  // A required whole number that may be negative (i64).
  std::int64_t integer(std::string_view key) const;
  // An optional whole number 0 to 4294967295; null and absent are none.
  std::optional<std::uint32_t> uint32_opt(std::string_view key) const;
  // A required list of texts.
  std::vector<std::string> texts(std::string_view key) const;
  // An optional list of texts; null and absent are none.
  std::optional<std::vector<std::string>> texts_opt(std::string_view key) const;
  // A required list of bytes (each 0-255), as the bytes.
  std::string bytes(std::string_view key) const;
  // A required list of whole numbers 0 or more.
  std::vector<std::uint64_t> unsigneds(std::string_view key) const;
  // Any JSON value as its JSON text (null taken as "null"); absent is an error.
  std::string any_json(std::string_view key) const;
  // An optional JSON value as its JSON text; null and absent are none.
  std::optional<std::string> any_json_opt(std::string_view key) const;
  // The arguments' JSON text as the page sent it (empty for a byte payload), for readers that
  // must see more than the parsed value keeps, such as a key given twice.
  std::string_view payload() const;
  // Fails the call with the argument error of `key` and the reader's reason `detail`.
  [[noreturn]] void refuse(std::string_view key, std::string_view detail) const;

  // The argument kinds of the command table; `check` reads `key` as `kind` and throws as the
  // typed readers do, so a command whose handler is not built yet still answers argument errors.
  enum class Kind {
    text,
    text_opt,
    port_u16,
    unsigned_u64,
    integer,
    integer_opt,
    int32_opt,
    uint32_opt,
    boolean,
    boolean_opt,
    texts,
    texts_opt,
    int32s,
    u64s,
    bytes,
    any,
    record,
    record_opt,
    any_opt
  };
  void check(std::string_view key, Kind kind) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A handler's outcome: the value's JSON text, or the failure text passed to the page unchanged.
// Code below the command table returns Result<T>; a command turns its Error into this text only
// through page_error (or page_result), so every page sees a failure the same way.
using CommandResult = std::expected<std::string, std::string>;

// The page's text for a failure from below the command table: the whole chain, outermost first
// ("context: cause").
std::unexpected<std::string> page_error(const Error& error);
// A JSON text or failure from below the command table as the command's answer.
CommandResult page_result(Result<std::string> result);
using CommandHandler = std::function<CommandResult(const CommandArgs&, Shell&)>;

enum class Runs { direct, task };

struct CommandEntry {
  Runs runs = Runs::direct;
  CommandHandler handler;
};

using CommandTable = std::map<std::string, CommandEntry, std::less<>>;

// Runs `work` on the shared asynchronous runtime (a pool of worker threads created once per
// process); returns at once. Tasks of one `kind` (a command's name) hold at most two threads at
// once and otherwise wait their turn in arrival order, so no kind keeps the others waiting.
void spawn_task(std::string_view kind, std::function<void()> work);

// Handles one call: true when `table` has the name (whatever the outcome), false when it has not
// (the invocation is dropped unanswered; the shell answers "Command <name> not found").
bool dispatch_command(const CommandTable& table, Shell& shell, Invocation invocation);

// The text the shell answers for a name no command has.
std::string command_not_found_text(std::string_view name);

}  // namespace tavrin::desktop
