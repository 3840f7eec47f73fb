/*
 * Turns the table of install hints into records that say, for each tool, whether it was found,
 * where, and how to get it. prerequisite_list gathers the machine's facts into one context, hands
 * it with each row to prerequisite_status_entry and skips the rows that yield nothing;
 * display_tcp_entry may then add a last item from $DISPLAY. No result is stored here, so a new
 * call looks everything up again. A tool that is absent or cannot run becomes a status in its own
 * item, not an error of the whole list.
 */
#include "daemon/routes/prerequisite_list.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "integrations/agents/session_names.h"
#include "integrations/agents/tmux_program.h"
#include "models/derived_settings.h"
#include "platform/agent_sandbox.h"
#include "platform/host.h"
#include "platform/tcp_listeners.h"
#include "services/config_service.h"
#include "services/home_guard/engine_sandbox.h"
#include "services/prerequisites/prerequisite_hints.h"
#include "services/prerequisites/program_lookup.h"

namespace tavrin::daemon::server {

// The labels, link and hint are filled in before any lookup, so a missing tool still comes back
// with its install command; path is set only once a program is found. Bubblewrap takes a branch of
// its own and returns early, since for it being present is not enough: it must also run.
std::optional<Prerequisite> prerequisite_status_entry(const integrations::agents::InstallHintRow& row,
                                                      const PrerequisiteContext& context) {
  if (row.program == "git-bash" && !context.windows) return std::nullopt;
  auto hint = services::prerequisite_install_hint(row.program, context.windows, context.has_homebrew,
                                                  context.is_admin, context.own_program_path);
  Prerequisite out;
  out.id = std::string(row.program);
  out.label = std::string(row.label);
  out.install_url = std::string(row.docs_url);
  out.install_hint = std::move(hint.command);
  out.install_note = std::move(hint.note);
  if (row.program == "bubblewrap") {
    // Not looked up on PATH, as the sessions never run one from there; tried as a round runs it,
    // in the vault, where the sessions start (the root without one).
    const std::string program = platform::bubblewrap_program();
    // Without an executable there nothing is tried: path stays null, and the hint and note set
    // above go out unchanged.
    if (::access(program.c_str(), X_OK) != 0) {
      out.status = Availability::missing;
      return out;
    }
    out.path = program;
    const client::SandboxFacts facts = services::service_sandbox_facts();
    client::SandboxRequest request;
    request.working_folder = facts.vault.empty() ? std::filesystem::path("/") : facts.vault;
    // One sandbox value serves both the probe and the gap check below, so both answers describe
    // the same setup.
    const platform::AgentSandbox sandbox = client::agent_run_sandbox(request, facts);
    const std::filesystem::path& folder = request.working_folder;
    // Two probes share this result: the layer probe runs only after the first succeeded and then
    // overwrites it, so a failure of either ends as unusable. With no layers folder the first
    // answer stands.
    auto runs = platform::probe_agent_sandbox(sandbox, folder);
    // A round works on a layer of its own, made in the rounds' layers folder.
    if (runs)
      if (const auto files = integrations::agents::session_layers_dir())
        runs = platform::probe_sandbox_layer(program, *files);
    out.status = runs ? Availability::installed : Availability::unusable;
    if (!runs) {
      // Trailing dots are cut so that the added sentence joins with exactly one: "not permitted."
      // becomes "not permitted. Until it runs, ...". The outcome replaces the hint's own note.
      std::string why = runs.error().to_string();
      while (why.ends_with('.')) why.pop_back();
      out.install_note = why + ". Until it runs, no unattended agent round starts.";
    } else if (const auto gap = platform::agent_sandbox_gap(sandbox)) {
      // It runs, but leaves the session bus open: the rounds are refused all the same.
      out.status = Availability::unusable;
      out.install_note =
          "The agents' sandbox runs, but " + *gap + ". Until it is closed, no unattended agent round starts.";
    }
    return out;
  }
  // The search tries the service's own folder first. tmux runs outside the agents' sandbox, so
  // the row names the one the service would run (never one from a folder rounds write).
  services::ProgramLookup found;
  // No resolved tmux counts as absent, so this row ends as installed or missing, never unknown.
  if (row.program == "tmux") {
    auto tmux = integrations::agents::resolve_tmux_program();
    found = tmux ? services::ProgramLookup::found(*tmux) : services::ProgramLookup::absent();
  } else {
    found = services::find_program_executable(row.program);
  }
  switch (found.state) {
    case services::ProgramLookup::State::found:
      out.status = Availability::installed;
      out.path = found.path;
      break;
    case services::ProgramLookup::State::absent:
      out.status = Availability::missing;
      break;
    // An undecided lookup is kept apart from a missing tool; path stays null in both cases.
    case services::ProgramLookup::State::unknown:
      out.status = Availability::unknown;
      break;
  }
  return out;
}

// Reads the number between the last colon and an optional screen suffix: ":1.0" gives 1 and port
// 6001, "localhost:10.0" gives 10 and port 6010.
std::optional<Prerequisite> display_tcp_entry(std::string_view display,
                                              const std::function<bool(std::uint16_t)>& listens) {
  // Searched from the end, because a host written as an IPv6 address has colons of its own.
  const auto colon = display.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view number = display.substr(colon + 1);
  // Without a dot, find returns npos and substr keeps the whole rest, so ":0" still yields "0".
  number = number.substr(0, number.find('.'));
  // One to four digits and nothing else: std::stoi below then cannot throw, and the port is at
  // most 6000 + 9999 = 15999, which fits 16 bits.
  if (number.empty() || number.size() > 4 ||
      !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  const int n = std::stoi(std::string(number));
  if (n > 59535) return std::nullopt;
  const auto port = static_cast<std::uint16_t>(6000 + n);
  if (!listens(port)) return std::nullopt;
  Prerequisite out;
  out.id = "display-tcp";
  out.label = "Screen (X server) on the network";
  // The item exists only when the port is open, so its status is fixed; path and install_hint stay
  // unset.
  out.status = Availability::unusable;
  out.install_note = fmt::format(
      "The X server of display :{} listens on TCP port {}: a program that reads its cookie can type into "
      "your windows over the network, from outside the agents' sandbox. Start it with -nolisten tcp (the "
      "default of Debian's display managers).",
      n, port);
  out.install_url = "https://manpages.debian.org/bookworm/xserver-xorg-core/Xserver.1.en.html";
  return out;
}

Result<std::vector<Prerequisite>> prerequisite_list() {
  // windows and has_homebrew keep their default of false, so the git-bash row drops out of this
  // list.
  PrerequisiteContext context;
  context.is_admin = integrations::agents::user_is_administrator();
  std::error_code ec;
  const auto exe = platform::current_executable_path(ec);
  // If the executable's path cannot be read, own_program_path stays empty and the list is built
  // all the same.
  if (!ec && !exe.empty()) context.own_program_path = exe.string();
  std::vector<Prerequisite> out;
  for (const auto& row : integrations::agents::install_hints())
    if (auto entry = prerequisite_status_entry(row, context)) out.push_back(std::move(*entry));
  // Read from the service's own environment; when it is unset, no port is checked.
  if (const char* display = std::getenv("DISPLAY"))
    if (auto entry = display_tcp_entry(
            display, [](std::uint16_t port) { return !platform::tcp_listeners_on(port).empty(); }))
      out.push_back(std::move(*entry));
  return out;
}

}  // namespace tavrin::daemon::server
