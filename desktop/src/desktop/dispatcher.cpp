/*
 * Looks up a page's command by name, runs its handler and turns whatever comes out into a reply.
 * The call's JSON is parsed once into CommandArgs, whose getters throw ArgumentError on a missing
 * or mistyped key; run_arm catches that and rejects the call with its text. Handlers can therefore
 * read their arguments without testing each one. Depending on its table entry, a command runs
 * within the dispatch call or as a spawned task.
 */
#include "desktop/dispatcher.h"

#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "codec/json_read.h"
#include "decisions/i18n/screen_text.h"

namespace tavrin::desktop {

struct CommandArgs::Impl {
  std::string command;
  std::string payload;
  bool bytes = false;
  nlohmann::json value;  // null (not an object) when the text did not parse

  // Each argument error goes through here and names the key and the command. Without `placement`,
  // `demo_offer` gives "invalid args `placement` for command `demo_offer`: command demo_offer
  // missing required key placement". Since this does not return, required() needs no value after
  // its last call.
  [[noreturn]] void fail(std::string_view key, std::string_view detail) const {
    throw ArgumentError{fmt::format("invalid args `{}` for command `{}`: {}", key, command, detail)};
  }
  // The value of a required key; fails for a byte payload, a non-object or an absent key.
  const nlohmann::json& required(std::string_view key) const {
    if (bytes)
      fail(key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                            command, key));
    if (value.is_object()) {
      auto it = value.find(key);
      // A key that is present with null is returned like any other value, so the type test rejects
      // it later; optional() treats the same null as absent.
      if (it != value.end()) return *it;
    }
    fail(key, fmt::format("command {} missing required key {}", command, key));
  }
  // The value of an optional key; null and absent count as none.
  const nlohmann::json* optional(std::string_view key) const {
    if (bytes)
      fail(key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                            command, key));
    // Arguments that are not an object, or did not parse, count as having no optional keys and are
    // not an error here.
    if (!value.is_object()) return nullptr;
    auto it = value.find(key);
    if (it == value.end() || it->is_null()) return nullptr;
    // Points into `value`, so it is valid only as long as these arguments live.
    return &*it;
  }
  std::string as_text(std::string_view key, const nlohmann::json& v) const {
    if (!v.is_string())
      fail(key, fmt::format("invalid type: {}, expected a string", codec::unexpected_text(v)));
    return v.get<std::string>();
  }
  bool as_bool(std::string_view key, const nlohmann::json& v) const {
    if (!v.is_boolean())
      fail(key, fmt::format("invalid type: {}, expected a boolean", codec::unexpected_text(v)));
    return v.get<bool>();
  }
};

CommandArgs::CommandArgs(std::string_view command, std::string_view payload, bool bytes_payload)
    : impl_(std::make_unique<Impl>()) {
  impl_->command = std::string(command);
  impl_->bytes = bytes_payload;
  // A bytes call keeps neither text nor value: payload() is then empty and the keyed getters fail
  // with the bytes message.
  if (!bytes_payload) {
    impl_->payload = std::string(payload);
    // A parse failure is not reported here. The value becomes null, and the call fails only when a
    // required key is read, so a command without arguments still runs.
    impl_->value = codec::parse_json(payload).value_or(nlohmann::json());
  }
}

// Defined here because unique_ptr can delete Impl only where its type is complete.
CommandArgs::~CommandArgs() = default;

std::string CommandArgs::text(std::string_view key) const {
  return impl_->as_text(key, impl_->required(key));
}

std::optional<std::string> CommandArgs::text_opt(std::string_view key) const {
  const auto* v = impl_->optional(key);
  if (v == nullptr) return std::nullopt;
  return impl_->as_text(key, *v);
}

bool CommandArgs::boolean(std::string_view key) const {
  return impl_->as_bool(key, impl_->required(key));
}

std::optional<bool> CommandArgs::boolean_opt(std::string_view key) const {
  const auto* v = impl_->optional(key);
  if (v == nullptr) return std::nullopt;
  return impl_->as_bool(key, *v);
}

std::uint64_t CommandArgs::unsigned_integer(std::string_view key) const {
  const auto& v = impl_->required(key);
  std::uint64_t out = 0;
  try {
    codec::json_detail::convert_unsigned(codec::scalar_of(v), out, std::numeric_limits<std::uint64_t>::max(),
                                         "u64");
  } catch (const codec::JsonReadError& e) {
    // The reader's reason knows neither key nor command, so it is rethrown as an argument error
    // that names both.
    impl_->fail(key, e.reason);
  }
  return out;
}

std::int64_t CommandArgs::integer(std::string_view key) const {
  check(key, Kind::integer);
  return impl_->required(key).get<std::int64_t>();
}

// check() has to come first: get<std::uint32_t> narrows without complaint and would turn
// 4294967296 into 0.
std::optional<std::uint32_t> CommandArgs::uint32_opt(std::string_view key) const {
  check(key, Kind::uint32_opt);
  const auto* v = impl_->optional(key);
  if (v == nullptr) return std::nullopt;
  return v->get<std::uint32_t>();
}

std::vector<std::string> CommandArgs::texts(std::string_view key) const {
  check(key, Kind::texts);
  return impl_->required(key).get<std::vector<std::string>>();
}

std::optional<std::vector<std::string>> CommandArgs::texts_opt(std::string_view key) const {
  check(key, Kind::texts_opt);
  const auto* v = impl_->optional(key);
  if (v == nullptr) return std::nullopt;
  return v->get<std::vector<std::string>>();
}

std::string CommandArgs::bytes(std::string_view key) const {
  check(key, Kind::bytes);
  const auto& list = impl_->required(key);
  std::string out;
  out.reserve(list.size());
  // check() has limited each item to 0 to 255, so the cast keeps all eight bits: 200 becomes the
  // byte 0xC8. A zero is kept too, as the string carries its own length.
  for (const auto& item : list) out.push_back(static_cast<char>(item.get<std::uint64_t>()));
  return out;
}

std::vector<std::uint64_t> CommandArgs::unsigneds(std::string_view key) const {
  check(key, Kind::u64s);
  return impl_->required(key).get<std::vector<std::uint64_t>>();
}

// A key holding null gives the text "null" here, while any_json_opt gives none for it.
std::string CommandArgs::any_json(std::string_view key) const {
  return impl_->required(key).dump();
}

std::optional<std::string> CommandArgs::any_json_opt(std::string_view key) const {
  const auto* v = impl_->optional(key);
  if (v == nullptr) return std::nullopt;
  return v->dump();
}

// A view into these arguments; copy it if it has to outlast them.
std::string_view CommandArgs::payload() const {
  return impl_->payload;
}

// Lets a handler reject a value by its own rule in the same wording as a type error. It throws and
// does not return.
void CommandArgs::refuse(std::string_view key, std::string_view detail) const {
  impl_->fail(key, detail);
}

// Tests one key against a kind without returning its value; a mismatch leaves by ArgumentError.
// The typed getters that call it rely on this and convert the value afterwards without further
// tests.
void CommandArgs::check(std::string_view key, Kind kind) const {
  // A new optional kind has to be added to this list as well, or its absence would be reported as
  // a missing required key.
  const bool optional = kind == Kind::text_opt || kind == Kind::integer_opt || kind == Kind::int32_opt ||
                        kind == Kind::uint32_opt || kind == Kind::boolean_opt || kind == Kind::record_opt ||
                        kind == Kind::any_opt || kind == Kind::texts_opt;
  const nlohmann::json* v = nullptr;
  if (optional) {
    v = impl_->optional(key);
    if (v == nullptr) return;
  } else {
    v = &impl_->required(key);
  }
  // Throws, so the loops over items below are reached only with a list.
  auto wrong = [&](std::string_view expected) {
    impl_->fail(key, fmt::format("invalid type: {}, expected {}", codec::unexpected_text(*v), expected));
  };
  // Whole numbers within a range, with the JSON reader's own texts for a mismatch.
  auto within_unsigned = [&](const nlohmann::json& value, std::uint64_t max, std::string_view name) {
    try {
      std::uint64_t out = 0;
      codec::json_detail::convert_unsigned(codec::scalar_of(value), out, max, name);
    } catch (const codec::JsonReadError& e) {
      impl_->fail(key, e.reason);
    }
  };
  auto within_signed = [&](const nlohmann::json& value, std::int64_t min, std::int64_t max,
                           std::string_view name) {
    try {
      std::int64_t out = 0;
      codec::json_detail::convert_signed(codec::scalar_of(value), out, min, max, name);
    } catch (const codec::JsonReadError& e) {
      impl_->fail(key, e.reason);
    }
  };
  switch (kind) {
    case Kind::text:
    case Kind::text_opt:
      impl_->as_text(key, *v);
      return;
    case Kind::boolean:
    case Kind::boolean_opt:
      impl_->as_bool(key, *v);
      return;
    case Kind::port_u16:
      // The limit is the largest 16-bit value; 0 is not singled out here.
      within_unsigned(*v, 65535, "u16");
      return;
    case Kind::unsigned_u64:
      within_unsigned(*v, std::numeric_limits<std::uint64_t>::max(), "u64");
      return;
    case Kind::uint32_opt:
      within_unsigned(*v, std::numeric_limits<std::uint32_t>::max(), "u32");
      return;
    case Kind::integer:
    case Kind::integer_opt:
      within_signed(*v, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
                    "i64");
      return;
    case Kind::int32_opt:
      within_signed(*v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(),
                    "i32");
      return;
    case Kind::int32s:
      if (!v->is_array()) wrong("a sequence");
      for (const auto& item : *v)
        within_signed(item, std::numeric_limits<std::int32_t>::min(),
                      std::numeric_limits<std::int32_t>::max(), "i32");
      return;
    case Kind::u64s:
      if (!v->is_array()) wrong("a sequence");
      for (const auto& item : *v) within_unsigned(item, std::numeric_limits<std::uint64_t>::max(), "u64");
      return;
    case Kind::texts:
    case Kind::texts_opt:
      if (!v->is_array()) wrong("a sequence");
      // An empty list passes, and the first item that is not a string ends the check. The message
      // names the key but not the item's position.
      for (const auto& item : *v)
        if (!item.is_string())
          impl_->fail(key, fmt::format("invalid type: {}, expected a string", codec::unexpected_text(item)));
      return;
    case Kind::bytes:
      if (!v->is_array()) wrong("a sequence");
      for (const auto& item : *v) within_unsigned(item, 255, "u8");
      return;
    case Kind::record:
    case Kind::record_opt:
      // Only the outer shape is tested; the fields inside are left to whoever reads the record.
      if (!v->is_object() && !v->is_array()) wrong("a map or a sequence");
      return;
    case Kind::any:
    case Kind::any_opt:
      // Any value will do, null included; for the required kind, the lookup above has already made
      // sure that the key is present.
      return;
  }
}

std::unexpected<std::string> page_error(const Error& error) {
  // Failures carry the service's own sentences too, and it speaks of "this Mac".
  return std::unexpected(*decisions::windows_wording(error.to_string()));
}

// A success is passed on as it stands, so `result` must already be JSON text; it ends up in
// resolve_json.
CommandResult page_result(Result<std::string> result) {
  if (!result) return page_error(result.error());
  return std::move(*result);
}

namespace {

// Bad arguments, another standard exception, a failed result and a success each end in one reply.
// Building the arguments stands inside the try along with the handler.
void run_arm(const CommandEntry& entry, Shell& shell, const Invocation& call) {
  CommandResult result;
  try {
    CommandArgs args(call.name, call.payload, call.bytes_payload);
    result = entry.handler(args, shell);
  } catch (const ArgumentError& e) {
    call.reply.reject(e.text);
    return;
  } catch (const std::exception& e) {
    // A fault inside a handler answers the page instead of leaving its call hanging.
    call.reply.reject(e.what());
    return;
  }
  // This stands outside the try, so an exception from the reply itself does not lead to a second
  // one.
  if (result)
    call.reply.resolve_json(std::move(*result));
  else
    call.reply.reject(std::move(result.error()));
}

}  // namespace

bool dispatch_command(const CommandTable& table, Shell& shell, Invocation invocation) {
  auto it = table.find(invocation.name);
  // The reply has not been touched at this point, so on false the caller still has to answer the
  // page.
  if (it == table.end()) return false;
  const CommandEntry& entry = it->second;
  if (entry.runs == Runs::direct) {
    run_arm(entry, shell, invocation);
  } else {
    const std::string kind = it->first;
    // The task may outlive this function, so the invocation is moved into it. The entry and the
    // shell are held by reference, so the table and the shell must stay alive until the task ends.
    spawn_task(kind, [&entry, &shell, call = std::move(invocation)]() { run_arm(entry, shell, call); });
  }
  // True means that the command was found, not that it succeeded; a spawned task may still be
  // running.
  return true;
}

std::string command_not_found_text(std::string_view name) {
  return fmt::format("Command {} not found", name);
}

}  // namespace tavrin::desktop
