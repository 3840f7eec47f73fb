#include "services/shell_command.h"

#include <fmt/format.h>

#include "platform/child_process.h"

namespace tavrin::services {

Result<ShellCommandOutput> run_shell_command_blocking(ShellCommandRequest request) {
  if (request.argv.empty()) return fail("no command to run");
  platform::ChildSpec spec;
  spec.argv = std::move(request.argv);
  spec.working_dir = std::move(request.working_dir);
  spec.time_limit = request.time_limit;
  auto run = platform::run_child(spec);
  if (!run) return fail(run.error());
  if (run->timed_out)
    return fail(fmt::format("{} took longer than {}s and was stopped", spec.argv.front(),
                            std::chrono::duration_cast<std::chrono::seconds>(*request.time_limit).count()));
  ShellCommandOutput out;
  out.exit_status = run->exit_code ? *run->exit_code : 128 + run->signal;
  out.stdout_bytes = std::move(run->out);
  out.stderr_bytes = std::move(run->err);
  return out;
}

}  // namespace tavrin::services
