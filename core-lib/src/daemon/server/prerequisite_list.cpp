/*
 * Builds the list of outside programs the service depends on, each with its install hint and
 * whether it was found. `prerequisite_list` gathers the facts about this host once, then hands
 * them with each install-hint row to `prerequisite_status_entry`, which either fills a record or
 * drops the row.
 */
#include "daemon/server/prerequisite_list.h"

#include "platform/host.h"
#include "services/prerequisites/prerequisite_hints.h"
#include "services/prerequisites/program_lookup.h"

namespace tavrin::daemon::server {

std::optional<Prerequisite> prerequisite_status_entry(const integrations::agents::InstallHintRow& row,
                                                      const PrerequisiteContext& context) {
  // Dropped rows leave no trace in the list, so off Windows a caller sees no git-bash entry at
  // all, not a missing one.
  if (row.program == "git-bash" && !context.windows) return std::nullopt;
  // The hint is filled in before the search and whatever it finds, so installed programs carry one
  // too.
  auto hint = services::prerequisite_install_hint(row.program, context.windows, context.has_homebrew,
                                                  context.is_admin, context.own_program_path);
  Prerequisite out;
  out.id = std::string(row.program);
  out.label = std::string(row.label);
  out.install_url = std::string(row.docs_url);
  out.install_hint = std::move(hint.command);
  out.install_note = std::move(hint.note);
  // The search tries the service's own folder first.
  const services::ProgramLookup found = services::find_program_executable(row.program);
  switch (found.state) {
    case services::ProgramLookup::State::found:
      out.status = Availability::installed;
      out.path = found.path;
      break;
    case services::ProgramLookup::State::absent:
      out.status = Availability::missing;
      break;
    // An undecided search is reported as such, not as missing; `path` is set for found programs
    // only.
    case services::ProgramLookup::State::unknown:
      out.status = Availability::unknown;
      break;
  }
  return out;
}

Result<std::vector<Prerequisite>> prerequisite_list() {
  PrerequisiteContext context;
  context.is_admin = integrations::agents::user_is_administrator();
  std::error_code ec;
  const auto exe = platform::current_executable_path(ec);
  // Without a known executable path the context keeps its default here and the list is still
  // built.
  if (!ec && !exe.empty()) context.own_program_path = exe.string();
  std::vector<Prerequisite> out;
  for (const auto& row : integrations::agents::install_hints())
    if (auto entry = prerequisite_status_entry(row, context)) out.push_back(std::move(*entry));
  return out;
}

}  // namespace tavrin::daemon::server
