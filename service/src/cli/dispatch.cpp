#include "cli/dispatch.h"

#include <errno.h>
#include <fmt/core.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <type_traits>

#include "base/log.h"
#include "cli/app_command.h"
#include "cli/caption_command.h"
#include "cli/export_progress_command.h"
#include "cli/grammar.h"
#include "cli/install_engine_command.h"
#include "cli/local_transcribe.h"
#include "cli/mcp_server_command.h"
#include "cli/parse_time_logs_command.h"
#include "cli/photo_commands.h"
#include "cli/stats_command.h"
#include "cli/tool_command.h"
#include "cli/transcribe_via_daemon.h"
#include "daemon/run/daemon_command.h"
#include "services/home_guard/hook.h"
#include "utils/files/service_folders.h"

namespace tavrin::cli {
namespace {

// Default filter for commands whose output people read. Our HTTP and TLS libraries do not log
// through this logger, so there is nothing of theirs to lower here.
constexpr std::string_view kDefaultDirectives = "info";
constexpr std::string_view kQuietDirectives = "warn";

Result<> print_root_help() {
  std::string help = root_short_help(program_invocation_short_name);
  if (std::fwrite(help.data(), 1, help.size(), stdout) != help.size() || std::fflush(stdout) != 0)
    return fail("Failed to write help to standard output");
  return {};
}

// The flags that only a transcription in this process can honour.
Result<> check_transcribe_flags(const Transcribe& cmd) {
  if (!cmd.text_only) {
    if (auto flag = text_only_flag_in_use(cmd.translate, cmd.model)) {
      return fail(fmt::format(
          "{} only works with --text-only (transcribed here, not kept in your library). A recording imported "
          "into the app is transcribed with the app's own model, untranslated.",
          *flag));
    }
  }
  return {};
}

Result<> run(const Stats& c) {
  return run_stats(c);
}
Result<> run(const FetchCloudIds&) {
  return run_fetch_cloud_ids(std::cin, std::cout);
}
Result<> run(const GeocodeBatch& c) {
  return run_geocode_batch(c, std::cin, std::cout);
}
Result<> run(const NeverReadHook&) {
  services::run_never_read_hook(std::cin, std::cout);
  return {};
}
Result<> run(const PhotosProbe& c) {
  return run_photos_probe(c, std::cout);
}

}  // namespace

std::string_view log_directives_for(const Cli& cli) {
  if (cli.command &&
      (std::holds_alternative<Tool>(*cli.command) || std::holds_alternative<App>(*cli.command)))
    return kQuietDirectives;
  return kDefaultDirectives;
}

std::optional<std::string_view> text_only_flag_in_use(bool translate, std::string_view model) {
  if (translate) return "--translate";
  if (model != "large-v3-turbo") return "--model";
  return std::nullopt;
}

boost::asio::awaitable<Result<>> run_cli(const Cli& cli) {
  log::init_logging(log_directives_for(cli));
  if (!cli.command) co_return print_root_help();
  // The service runs as tasks on the runtime; every other command is synchronous work.
  if (const auto* service = std::get_if<Daemon>(&*cli.command))
    co_return co_await daemon::run_daemon_command(*service);
  if (const auto* transcribe = std::get_if<Transcribe>(&*cli.command)) {
    if (transcribe->text_only) co_return co_await run_local_transcription(*transcribe);
    if (auto checked = check_transcribe_flags(*transcribe); !checked) co_return checked;
    co_return co_await transcribe_via_daemon(*transcribe);
  }
  // The time-log parse awaits its work on the blocking pool.
  if (const auto* parse = std::get_if<ParseTimeLogs>(&*cli.command))
    co_return co_await run_parse_time_logs(*parse);
  // So does the timeline's file scan of the export.
  if (const auto* out = std::get_if<ExportProgress>(&*cli.command))
    co_return co_await run_export_progress(*out);
  // The MCP server answers its client's requests as tasks of the runtime.
  if (std::holds_alternative<McpServer>(*cli.command)) co_return co_await run_mcp_server_command();
  // The tool server runs as a task beside the command, joined by an in-memory duplex.
  if (const auto* tool = std::get_if<Tool>(&*cli.command)) co_return co_await run_tool_command(*tool);
  // The install ends the process itself with its own status (npm's exit code among them).
  if (const auto* install = std::get_if<InstallEngine>(&*cli.command)) {
    const int status = co_await run_install_engine(*install);
    std::cout.flush();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
  }
  // `app start` waits for the desktop program on the blocking pool.
  if (const auto* app = std::get_if<App>(&*cli.command)) co_return co_await run_app_command(*app);
  // The caption talks to the Ollama server on the runtime.
  if (const auto* caption = std::get_if<Caption>(&*cli.command)) co_return co_await run_caption(*caption);
  co_return std::visit(
      [](const auto& cmd) -> Result<> {
        using Command = std::decay_t<decltype(cmd)>;
        if constexpr (std::is_same_v<Command, Daemon> || std::is_same_v<Command, ParseTimeLogs> ||
                      std::is_same_v<Command, ExportProgress> || std::is_same_v<Command, Caption> ||
                      std::is_same_v<Command, Transcribe> || std::is_same_v<Command, Tool> ||
                      std::is_same_v<Command, McpServer> || std::is_same_v<Command, App> ||
                      std::is_same_v<Command, InstallEngine>)
          return {};  // ran above
        else
          return run(cmd);
      },
      *cli.command);
}

}  // namespace tavrin::cli
