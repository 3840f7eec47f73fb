/*
 * Builds the strip of books as JSON from the books files and the indexed runs. The command reads
 * both, merges them into ordered scopes, picks the selected one, and then works out the dots,
 * which depend on that selection. Slugs tie the steps together and are compared exactly, while
 * lower-casing serves the sort alone. The helpers work on their arguments and keep nothing between
 * calls.
 */
#include "vault/books_scopes.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "codec/json_text_sink.h"
#include "decisions/money_round/log_throttle.h"
#include "desktop/app_log.h"
#include "desktop/app_paths.h"
#include "desktop/session_commands.h"
#include "desktop/shared_ops/walks.h"
#include "text/case.h"

namespace tavrin::desktop::vault {

BooksScope make_books_scope(std::string slug, std::string name) {
  return {std::move(slug), std::move(name)};
}

std::vector<BooksScope> merge_books_scopes(std::vector<BooksScope> files,
                                           const std::vector<std::string>& run_books) {
  if (files.empty()) return {};
  std::vector<std::pair<std::string, BooksScope>> keyed;
  keyed.reserve(files.size());
  // The name is lower-cased into a new string before the pair's constructor moves the scope;
  // std::move itself is just a cast, so argument order does not matter.
  for (BooksScope& scope : files) keyed.emplace_back(text::to_lower(scope.name), std::move(scope));
  std::ranges::stable_sort(keyed, {}, &std::pair<std::string, BooksScope>::first);
  std::vector<BooksScope> out;
  std::set<std::string, std::less<>> slugs;
  for (auto& [key, scope] : keyed) {
    // The slug must be copied before the scope is moved out on the next line.
    slugs.insert(scope.slug);
    out.push_back(std::move(scope));
  }
  // The set both sorts and removes repeats, in byte order: "Aardvark" comes before "beta-old", and
  // an upper-case "Zed" would too. The file scopes ahead of them are ordered without regard to
  // case.
  std::set<std::string, std::less<>> extra;
  for (const std::string& books : run_books)
    if (!books.empty() && !slugs.contains(books)) extra.insert(books);
  for (const std::string& books : extra) out.push_back({books, books});
  return out;
}

std::string select_books_scope(std::string_view requested, const std::vector<BooksScope>& scopes) {
  if (scopes.empty()) return {};
  for (const BooksScope& scope : scopes)
    if (scope.slug == requested) return scope.slug;
  // Reached when the requested slug is empty, unknown or differs in case; the check above
  // guarantees a first scope.
  return scopes.front().slug;
}

std::vector<std::optional<std::string>> books_scope_dots(
    const std::vector<BooksScope>& scopes, const std::vector<std::pair<std::string, PeriodCloseRun>>& runs,
    std::string_view selected, const std::optional<std::string>& period, bool live) {
  std::vector<std::optional<std::string>> out(scopes.size());
  if (scopes.size() < 2) return out;
  // Collected by slug first, so that several runs of one set of books end in a single dot and
  // their order has no effect.
  std::set<std::string, std::less<>> needs_you, collecting;
  for (const auto& [slug, run] : runs) {
    if (slug == selected || !run.status) continue;
    const std::string& s = *run.status;
    // A running status counts as waiting when no session is live: "firm" running gives "needs_you"
    // with `live` false and "collecting" with it true.
    if (s == "error" || s == "paused" || s == "review" || (s == "running" && !live)) needs_you.insert(slug);
  }
  if (live)
    for (const auto& [slug, run] : runs) {
      // A run without a status is skipped too, since an empty optional differs from the word. With
      // no `period` given, a running close of the selected scope does earn the dot.
      if (run.status != "running") continue;
      // The period on screen shows its own work; only the others' running closes earn the dot.
      if (slug == selected && period && run.period == *period) continue;
      collecting.insert(slug);
    }
  for (std::size_t i = 0; i < scopes.size(); ++i) {
    // Tested first, so a scope found in both sets shows "needs_you".
    if (needs_you.contains(scopes[i].slug))
      out[i] = "needs_you";
    else if (collecting.contains(scopes[i].slug))
      out[i] = "collecting";
  }
  return out;
}

CommandResult books_scopes_command(const CommandArgs& args, Shell&) {
  const std::string current = args.text("current");
  const std::optional<std::string> period = args.text_opt("period");
  const std::string vault_text = current_vault_display();
  const std::filesystem::path vault(vault_text);

  const std::vector<BookListing> files = list_bookkeeping_books(vault);
  const std::vector<std::string> run_books = list_period_close_books(vault);
  std::vector<BooksScope> file_scopes;
  file_scopes.reserve(files.size());
  for (const BookListing& file : files) file_scopes.push_back(make_books_scope(file.key, file.name));
  const std::vector<BooksScope> scopes = merge_books_scopes(std::move(file_scopes), run_books);
  const std::string selected = select_books_scope(current, scopes);

  const std::string line = fmt::format("vault={} files={} runs={} scopes={} selected={}", vault_text,
                                       files.size(), run_books.size(), scopes.size(), selected);
  // The throttle is asked with the same line that would be written, before it goes to the log.
  if (decisions::log_throttle_allows("books", line)) append_app_log("books", line);

  // Sized here because the JSON loop below indexes it for each scope, also when fewer than two
  // scopes skip the run lookup and the session count.
  std::vector<std::optional<std::string>> dots(scopes.size());
  if (scopes.size() >= 2) {
    std::vector<std::string> slugs;
    for (const BooksScope& scope : scopes) slugs.push_back(scope.slug);
    const auto runs = next_books_run(vault, slugs);
    const auto sessions = count_dreamer_sessions();
    // A session count that could not be had is treated as nobody live, so running closes then show
    // as waiting.
    dots = books_scope_dots(scopes, runs, selected, period, sessions && *sessions > 0);
  }

  // The ordered JSON type keeps keys as inserted; the plain type would sort them by name.
  nlohmann::ordered_json strip = nlohmann::ordered_json::array();
  std::optional<std::string> active_name;
  for (std::size_t i = 0; i < scopes.size(); ++i) {
    nlohmann::ordered_json entry;
    entry["slug"] = scopes[i].slug;
    entry["name"] = scopes[i].name;
    entry["dot"] = dots[i] ? nlohmann::ordered_json(*dots[i]) : nlohmann::ordered_json(nullptr);
    strip.push_back(std::move(entry));
    if (!active_name && scopes[i].slug == selected) active_name = scopes[i].name;
  }
  nlohmann::ordered_json j;
  j["books_seen"] = files.size();
  // Counts distinct books names in the index, not runs: three rows over two sets of books give 2.
  j["runs_seen"] = run_books.size();
  j["vault"] = vault_text;
  j["scopes"] = std::move(strip);
  j["selected"] = selected;
  // Null when there are no scopes, as the loop above then finds no match.
  j["active_name"] = active_name ? nlohmann::ordered_json(*active_name) : nlohmann::ordered_json(nullptr);
  return codec::dump_json(j);
}

}  // namespace tavrin::desktop::vault
