// The vault files that tell where first run stands: the set-up question card, the first-run-done
// marker, the service's port file, and the plain line reader the question cards are read with.
// None of these fail: a file that cannot be read gives none.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tavrin::desktop {

// The whole file as bytes; none when it cannot be read.
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

// The card `name` of the folder `folder` as every card reader reads it: a regular file reached
// below the folder through no link, opened without blocking, of at most 1 MiB; none otherwise.
std::optional<std::string> read_card_file(const std::filesystem::path& folder,
                                          const std::filesystem::path& name);

// Registry/me/questions/setup-business.md in the vault.
std::filesystem::path setup_business_card_path(const std::filesystem::path& vault);
// .quobel/first-run-done in the vault.
std::filesystem::path first_run_done_marker_path(const std::filesystem::path& vault);
// Registry/me in the vault: the default identity's folder.
std::filesystem::path registry_me_dir(const std::filesystem::path& vault);
// Whether an identity id names one folder right below Registry: not blank once trimmed, not "."
// or "..", and free of "/", "\" and control characters. Blanks around it are kept as written.
bool is_identity_folder_name(std::string_view id);
// Registry/<active_identity_id>/questions in the vault when its config.json names an identity
// that passes is_identity_folder_name (untrimmed); else Registry/me/questions. Never fails.
std::filesystem::path vault_questions_dir(const std::filesystem::path& vault);
// vault_questions_dir of this process's vault.
std::filesystem::path current_questions_dir();

// The file name of the set-up card in `questions`: a card (".md") whose `kind` is "setup" or
// whose name is "setup-business.md" or begins with "setup-business-"; an answered one wins, then
// the latest `asked_at`, then the first name. None when the folder cannot be read or has none.
std::optional<std::string> find_setup_card_file(const std::filesystem::path& questions);

// One Markdown file of a questions folder, as the set-up commands see it: its name (with ".md")
// and the `kind`, `status` and `asked_at` lines.
struct QuestionCardSummary {
  std::string file_name;
  std::optional<std::string> kind;
  std::optional<std::string> status;
  std::optional<std::string> asked_at;
};

// Where a folder's set-up card stands: none usable, open (asked at a time), or answered.
struct SetupCardNone {
  bool operator==(const SetupCardNone&) const = default;
};
struct SetupCardOpen {
  std::string file_name;
  std::string asked_at;
  bool operator==(const SetupCardOpen&) const = default;
};
struct SetupCardAnswered {
  std::string file_name;
  bool operator==(const SetupCardAnswered&) const = default;
};
using SetupCardState = std::variant<SetupCardNone, SetupCardOpen, SetupCardAnswered>;

// A card whose `kind` is "setup", or named "setup-business.md" or "setup-business-…".
bool is_setup_card(const QuestionCardSummary& card);
// Answered wins ("setup-business.md" first, else the smallest name); else the open card that
// comes first by (not "setup-business.md", `asked_at`, name), which counts only with an
// `asked_at`. Other statuses are ignored.
SetupCardState setup_card_state(const std::vector<QuestionCardSummary>& cards);
// The state of the set-up card among the ".md" files of `folder` (exactly that extension), in
// name order; a folder that cannot be read has none, a file that cannot be read (a folder, a
// link, a FIFO, a huge file) is left out.
SetupCardState list_question_cards(const std::filesystem::path& folder);
// The vault's set-up question card: the card find_setup_card_file names in the folder of
// setup_business_card_path, else setup_business_card_path itself (which need not exist).
std::filesystem::path setup_question_card_path(const std::filesystem::path& vault);
// The set-up card the set-up commands act on: the folder's set-up card when it has one, else
// the default Registry/me/questions/setup-business.md (which need not exist).
std::filesystem::path load_setup_question_card(const std::filesystem::path& vault);

// The value of a card's `key` as the inbox and the service read it (the question cards' reader),
// trimmed; none when the card has no such key or it is blank.
std::optional<std::string> card_value(std::string_view card, std::string_view key);

// A port file's text: trimmed decimal digits (one leading "+" allowed) up to 65535.
std::optional<std::uint16_t> parse_daemon_port(std::string_view text);
// The port in the vault's "daemon.port" under this user's per-vault cache folder.
std::optional<std::uint16_t> read_vault_daemon_port(const std::filesystem::path& vault);

}  // namespace tavrin::desktop
