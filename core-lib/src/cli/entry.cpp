#include "cli/entry.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <vector>

#include "cli/dispatch.h"
#include "cli/grammar.h"

namespace tavrin::cli {
namespace {

// Stand-in for the service's multi-threaded runtime: runs the async main on the calling
// thread until the runtime library lands, then this blocks on it instead.
void block_on_runtime_standin(const std::function<void()>& async_main) { async_main(); }

void write_all(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

std::string error_line(const Error& error) { return "Error: " + error.to_string() + "\n"; }

void daemon_async_main(const Cli& cli) {
  auto result = run_cli(cli);
  if (result) return;
  std::cout.flush();
  std::fflush(stdout);
  write_all(stderr, error_line(result.error()));
  // Ends the process from whichever thread runs this, without an orderly runtime shutdown.
  std::_Exit(1);
}

int daemon_main(int argc, char** argv, std::string_view version) {
  std::vector<std::string> args(argv, argv + argc);
  // Parse before any thread exists, so a bad command line never starts one.
  auto outcome = parse_command_line(args, version);
  if (!outcome.cli) {
    write_all(stdout, outcome.out);
    write_all(stderr, outcome.err);
    return outcome.exit_code;
  }
  block_on_runtime_standin([&] { daemon_async_main(*outcome.cli); });
  return 0;
}

}  // namespace tavrin::cli
