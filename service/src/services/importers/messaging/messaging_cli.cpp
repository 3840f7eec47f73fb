#include "services/importers/messaging/messaging_cli.h"

#include <fmt/format.h>

#include "base/error.h"
#include "base/log.h"
#include "platform/program_lookup.h"
#include "services/home_guard/engine_sandbox.h"
#include "utils/files/file_io.h"

namespace tavrin::services::importers {
namespace {

constexpr std::string_view kMessagingLog = "tavrin::services::importers::messaging";

std::string limit_words(std::chrono::milliseconds limit) {
  if (limit >= std::chrono::minutes(1))
    return fmt::format("{} minutes", std::chrono::duration_cast<std::chrono::minutes>(limit).count());
  return fmt::format("{} ms", limit.count());
}

}  // namespace

std::optional<std::string> find_messaging_program(const std::vector<std::string>& fixed_paths,
                                                  std::string_view name, std::string_view label) {
  // It runs only in the agents' sandbox (run_messaging_program), so the person's folders may hold it.
  for (const auto& path : fixed_paths)
    if (utils::file_io::resolves(path)) return path;
  // A PATH search in place of running "which".
  if (auto found = platform::find_program_on_path(name)) {
    TV_INFO(kMessagingLog, "{} found at: {}", label, found->string());
    return found->string();
  }
  TV_DEBUG(kMessagingLog, "{} not found", label);
  return std::nullopt;
}

Result<platform::ChildResult> run_messaging_program(std::string_view label, std::vector<std::string> argv,
                                                    std::vector<std::pair<std::string, std::string>> env,
                                                    std::chrono::milliseconds time_limit,
                                                    const std::filesystem::path& store) {
  // The program comes from the person's folders, which rounds can write: it runs in the agents'
  // sandbox, or not at all. It keeps its pairing and messages in its store, the one place it
  // writes.
  std::vector<std::filesystem::path> writable;
  if (!store.empty()) writable.push_back(store);
  auto inside = sandboxed_run_argv(client::SandboxedRun::messaging_import, argv, {}, label, writable);
  if (!inside)
    return fail(inside.error().kind(),
                fmt::format("Failed to run {}: {}", label, inside.error().outermost()));
  platform::ChildSpec spec;
  spec.argv = std::move(*inside);
  spec.env = std::move(env);
  // One hung program must not stall every later source of the hourly pass.
  spec.time_limit = time_limit;
  auto run = platform::run_child(spec);
  if (!run)
    return fail(run.error().kind(), fmt::format("Failed to run {}: {}", label, run.error().outermost()));
  if (run->timed_out)
    return fail(ErrorKind::timed_out, fmt::format("{} timed out after {}", label, limit_words(time_limit)));
  return std::move(*run);
}

}  // namespace tavrin::services::importers
