/*
 * Gathers what is known about a vault from its folder, its question cards and one probe of the
 * service, then writes it as JSON. `current_stage` supplies this process's vault, port and HTTP
 * probe to `read_stage`, which takes them as arguments and so also runs without a service. Nothing
 * is kept between calls: each snapshot reads the disk again.
 */
#include "desktop/stage.h"

#include <chrono>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "desktop/app_paths.h"
#include "desktop/daemon_http.h"
#include "desktop/first_run_files.h"
#include "text/trim.h"

namespace fs = std::filesystem;

namespace tavrin::desktop {
namespace {

// The "## Answer" section of a card's body, trimmed; none when missing or blank.
std::optional<std::string> body_answer(std::string text) {
  // Line ends are folded first so that one heading pattern fits both kinds: `a\r\nb` becomes
  // `a\nb`, while a lone `\r` stays.
  std::string lf;
  lf.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    lf += text[i];
  }
  // The line breaks on both sides make this match a whole line, so `## Answers` or `### Answer` is
  // not taken for it.
  constexpr std::string_view head = "\n## Answer\n";
  auto at = lf.find(head);
  if (at == std::string::npos) return std::nullopt;
  // `rest` only views `lf`, which is why the result is copied into a string on return.
  std::string_view rest = std::string_view(lf).substr(at + head.size());
  auto next = rest.find("\n## ");
  if (next != std::string_view::npos) rest = rest.substr(0, next);
  rest = text::trim(rest);
  if (rest.empty()) return std::nullopt;
  return std::string(rest);
}

// An agent round has asked the person something: some card's `asked_by` begins "dreamer:".
bool agent_has_asked(const fs::path& questions) {
  std::error_code ec;
  // With an error code, a missing questions folder counts as nothing asked instead of throwing.
  fs::directory_iterator it(questions, ec);
  if (ec) return false;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return false;
    if (it->path().extension() != ".md") continue;
    auto text = read_card_file(questions, it->path().filename());
    if (!text) continue;
    auto by = card_value(*text, "asked_by");
    // The colon is required: `dreamer:money-round` counts, a bare `dreamer` does not.
    if (by && by->size() >= 8 && by->starts_with("dreamer:")) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> foreign_vault_note(const fs::path& vault) {
  std::error_code ec;
  if (!fs::is_directory(vault, ec) || vault_is_ours(vault)) return std::nullopt;
  return fmt::format("{} exists and is not one of ours — I will not adopt it", vault.string());
}

Stage read_stage(const fs::path& vault, bool vault_window, std::optional<std::uint16_t> port,
                 const StatusProbe& probe) {
  Stage s;
  s.vault = vault.string();
  std::error_code ec;
  s.vault_exists = fs::is_directory(vault, ec);
  s.vault_window = vault_window;
  s.vault_is_ours = vault_is_ours(vault);
  if (auto note = foreign_vault_note(vault)) s.notes.push_back(std::move(*note));
  s.daemon_port = port;
  // An empty probe is allowed and leaves `daemon_ok` false; calling it would throw.
  if (port && probe) s.daemon_ok = probe(*port);

  const fs::path card = setup_question_card_path(vault);
  const fs::path questions = card.parent_path();
  if (auto text = read_card_file(questions, card.filename())) {
    s.setup_asked = true;
    // Read as the inbox and the service read the card, so the first screen never shows it
    // otherwise than they do.
    const auto status = card_value(*text, "status");
    // A card without a status equals neither word, so it counts as asked but not as answered or
    // skipped.
    s.setup_answered = status == "answered";
    if (s.setup_answered) {
      // The frontmatter value wins over the body section. With neither, the card is still answered
      // and the answer stays absent.
      s.setup_answer = card_value(*text, "answer");
      if (!s.setup_answer) s.setup_answer = body_answer(*text);
    }
    s.setup_waits_on_recording = card_value(*text, "answer_clip").has_value();
    s.setup_skipped = status == "dismissed";
  }
  // The marker is checked first, so the cards are scanned only when it is missing.
  if (s.vault_is_ours) {
    s.first_run_done =
        fs::is_regular_file(first_run_done_marker_path(vault), ec) || agent_has_asked(questions);
  }
  return s;
}

Stage current_stage() {
  fs::path vault = current_vault_dir();
  return read_stage(vault, startup_vault().has_value(), read_vault_daemon_port(vault),
                    [](std::uint16_t port) {
                      return daemon_http_get(port, "/status", std::chrono::seconds(5)).has_value();
                    });
}

std::string stage_json(const Stage& s) {
  // The ordered type keeps keys as they are assigned below; plain `json` would sort them.
  nlohmann::ordered_json j;
  j["vault"] = s.vault;
  j["vault_exists"] = s.vault_exists;
  j["vault_is_ours"] = s.vault_is_ours;
  j["daemon_port"] = s.daemon_port ? nlohmann::ordered_json(*s.daemon_port) : nlohmann::ordered_json(nullptr);
  j["daemon_ok"] = s.daemon_ok;
  j["setup_asked"] = s.setup_asked;
  j["setup_answered"] = s.setup_answered;
  j["notes"] = s.notes;
  // The edition built into this application.
  j["app_name"] = "Quobel";
  j["brand"] = "quobel";
  j["home"] = "money";
  j["has_rail"] = false;
  j["work_cadence"] = "money-round";
  j["first_run_done"] = s.first_run_done;
  j["setup_answer"] =
      s.setup_answer ? nlohmann::ordered_json(*s.setup_answer) : nlohmann::ordered_json(nullptr);
  j["setup_waits_on_recording"] = s.setup_waits_on_recording;
  j["setup_skipped"] = s.setup_skipped;
  j["vault_window"] = s.vault_window;
  // Invalid UTF-8, possible in a path or a card, is replaced; the default handler would throw.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace tavrin::desktop
