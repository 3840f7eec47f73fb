#include "cli/entry.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <vector>

#include "cli/dispatch.h"
#include "cli/grammar.h"
#include "cli/program_version.h"
#include "daemon/status/build_facts.h"
#include "platform/agent_sandbox.h"
#include "utils/async/block_on.h"
#include "utils/async/runtime.h"
#include "utils/console.h"
#include "utils/files/service_folders.h"
#include "utils/free_memory.h"

namespace tavrin::cli {
namespace {

void write_all(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

std::string error_line(const Error& error) {
  return "Error: " + error.to_string() + "\n";
}

boost::asio::awaitable<void> daemon_async_main(Cli cli) {
  auto result = co_await run_cli(cli);
  if (result) co_return;
  std::cout.flush();
  std::fflush(stdout);
  write_all(stderr, error_line(result.error()));
  // Ends the process from whichever thread runs this, without an orderly runtime shutdown.
  std::_Exit(1);
}

int daemon_main(int argc, char** argv, std::string_view version) {
  // The agents' sandbox starts through this program: nothing else runs in that form.
  if (const auto launched = platform::sandbox_launcher_main(argc, argv)) return *launched;
  // First of all: a closed standard stream must not lend its number to a file opened later.
  utils::reopen_closed_std_streams();
  std::vector<std::string> args(argv, argv + argc);
  // Parse before any thread exists, so a bad command line never starts one.
  auto outcome = parse_command_line(args, version);
  if (!outcome.cli) {
    write_all(stdout, outcome.out);
    write_all(stderr, outcome.err);
    return outcome.exit_code;
  }
  set_program_version(version);
  daemon::set_build_facts({program_package_version(), program_commit(), program_branch()});
  // The folders are worked out once, before any thread asks for them.
  utils::install_service_folders(utils::service_folders_from_environment());
  utils::return_free_memory_at_once();
  {
    // One worker per logical processor and the default blocking pool. Leaving the scope shuts
    // the runtime down: the workers are joined and blocking jobs finish first.
    utils::Runtime runtime;
    utils::block_on(runtime, daemon_async_main(std::move(*outcome.cli)));
  }
  return 0;
}

}  // namespace tavrin::cli
