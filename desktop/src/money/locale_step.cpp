/*
 * Answers the two commands of the language step. Showing the step reads the stored locale, falls
 * back to the system's languages and region when that does not read, and builds the page's JSON in
 * the resulting locale. Choosing runs in a fixed order: check the input, make sure there is a
 * vault, rewrite config.json under its lock, then log, so a refused choice has changed nothing.
 * Both paths use the same language list and tag text, which keeps what is offered and what is
 * accepted alike.
 */
#include "money/locale_step.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "codec/json_read.h"
#include "codec/json_text_sink.h"
#include "decisions/i18n/ascii.h"
#include "decisions/i18n/catalog_table.h"
#include "decisions/i18n/plural_text.h"
#include "decisions/markets/market_table.h"
#include "desktop/app_log.h"
#include "desktop/app_paths.h"
#include "desktop/first_run/vault_creation.h"
#include "desktop/page_json.h"
#include "text/case.h"
#include "text/trim.h"
#include "utils/files/atomic_write.h"
#include "utils/files/config_file_lock.h"
#include "utils/files/file_io.h"

namespace tavrin::desktop::money {

namespace {

using json = nlohmann::json;
namespace ascii = decisions::i18n_ascii;

// Compares exactly, so callers must bring the language in lower case, as the catalog's tags are.
bool offered(const std::vector<std::string>& languages, std::string_view language) {
  return std::find(languages.begin(), languages.end(), language) != languages.end();
}

std::string step_text(std::string_view key, const decisions::UiLocale& locale) {
  return decisions::i18n_text("app", key, {}, locale);
}

// The stored locale is read again on each call. `osLanguages` must be given, while the region may
// be missing.
CommandResult locale_step_command(const CommandArgs& args, Shell&) {
  const std::vector<std::string> os_languages = args.texts("osLanguages");
  const std::optional<std::string> os_region = args.text_opt("osRegion");
  return page_json(locale_step_view(configured_locale(), os_languages, os_region));
}

CommandResult locale_choose_command(const CommandArgs& args, Shell&) {
  const std::string language = args.text("language");
  const std::string region = args.text("region");
  auto chosen = locale_choose(language, region);
  if (!chosen) return page_error(chosen.error());
  return page_json(*chosen);
}

}  // namespace

std::vector<std::string> language_choices() {
  std::vector<std::string> languages;
  // Nothing is sorted here: the order is the one i18n_catalog_locales gives, and both the page's
  // list and the refusal text show it as it comes.
  for (std::string& tag : decisions::i18n_catalog_locales())
    if (tag.find('-') == std::string::npos) languages.push_back(std::move(tag));
  return languages;
}

decisions::ParsedLocaleTag choose_locale_from_os(std::span<const std::string> os_languages,
                                                 const std::optional<std::string>& os_region) {
  const std::vector<std::string> languages = language_choices();
  // Starting from English means an empty list, or one with no offered language, needs no case of
  // its own.
  decisions::ParsedLocaleTag tag{"en", {}};
  for (const std::string& os_language : os_languages) {
    // Only the language part of a system tag counts. "FR_ca" gives "fr" and its "ca" is dropped;
    // countries come from `os_region` alone.
    std::string language = decisions::parse_locale(os_language).language;
    if (offered(languages, language)) {
      tag.language = std::move(language);
      break;
    }
  }
  // A region that is given can still leave the list empty, as "FIN" does, while "se,fi" gives SE
  // and then FI.
  if (os_region) tag.countries = decisions::parse_region_list(*os_region);
  return tag;
}

std::vector<std::string> market_codes() {
  std::vector<std::string> codes;
  for (const auto& [code, document] : decisions::market_table()) codes.push_back(code);
  // Sorted here so that the result does not depend on the order the table is walked in.
  std::sort(codes.begin(), codes.end());
  return codes;
}

// Further countries stay in the tag but do not show: English with SE and FI gives "en-SE".
std::string locale_tag_text(const decisions::ParsedLocaleTag& tag) {
  return tag.countries.empty() ? tag.language : tag.language + "-" + tag.countries.front();
}

json locale_step_view(const std::optional<std::string>& configured, std::span<const std::string> os_languages,
                      const std::optional<std::string>& os_region) {
  // Nothing stored and a stored text that does not read both end as an empty optional, and so take
  // the same path below.
  const std::optional<decisions::ParsedLocaleTag> stored =
      configured ? decisions::parse_locale_tag(*configured) : std::nullopt;
  // One source or the other, never a mix: a stored "sv" without a country does not borrow the
  // system's region.
  const decisions::ParsedLocaleTag tag = stored ? *stored : choose_locale_from_os(os_languages, os_region);
  const decisions::UiLocale locale = decisions::locale_from_parsed_tag(tag);
  // An object of std::map keeps its members in byte order, as the page's replies are written.
  json view = json::object();
  view["asks"] = !stored;
  view["body"] = step_text("language_step_body", locale);
  view["continue"] = step_text("language_step_continue", locale);
  view["country_label"] = step_text("language_step_country", locale);
  view["language"] = tag.language;
  view["language_label"] = step_text("language_step_language", locale);
  view["languages"] = language_choices();
  view["localised"] = true;
  view["markets"] = market_codes();
  // Null instead of a missing member, so the page gets the same set of members either way.
  view["region"] = locale.region ? json(*locale.region) : json(nullptr);
  view["tag"] = locale_tag_text(tag);
  view["title"] = step_text("language_step_title", locale);
  return view;
}

Result<decisions::ParsedLocaleTag> check_locale_choice(std::string_view language, std::string_view region) {
  const std::vector<std::string> languages = language_choices();
  const std::string_view language_given = text::trim(language);
  // The whole text is lower-cased and looked up without being split, so "sv-FI" becomes "sv-fi"
  // and is refused although "sv" is offered.
  decisions::ParsedLocaleTag tag{text::ascii_lower(language_given), {}};
  if (!offered(languages, tag.language))
    return fail(ErrorKind::invalid_input, fmt::format("'{}' is not a language this app ships. It ships: {}.",
                                                      language_given, fmt::join(languages, ", ")));
  const std::string_view region_given = text::trim(region);
  if (!region_given.empty()) {
    std::string code = text::ascii_upper(region_given);
    // The size counts bytes. "Ö" is two bytes in UTF-8 and passes the length test, so the test for
    // letters is what refuses it; " fi " arrives here as "FI".
    if (code.size() != 2 || !ascii::all_letters(code))
      return fail(ErrorKind::invalid_input,
                  fmt::format("'{}' is not a country code. Use two letters, like FI or SE.", region_given));
    tag.countries.push_back(std::move(code));
  }
  return tag;
}

Result<void> store_config_locale(const std::filesystem::path& config, std::string_view stored) {
  const std::string unreadable = "config.json could not be read";
  // Held from the read to the rename: the service takes the same lock around its own writes.
  const utils::ConfigFileLock lock(config);
  // A file larger than the limit is a failure, not a shortened text: writing back a part would
  // lose the rest.
  auto text = utils::file_io::read_text(config, kConfigFileReadLimit);
  if (!text) return fail(ErrorKind::io, unreadable);
  auto document = codec::parse_json(*text);
  if (!document) return fail(ErrorKind::malformed, unreadable);
  if (document->is_null()) *document = json::object();
  // Must come before the assignment below, because indexing an array or a text by key throws. Null
  // was turned into an object just above and passes.
  if (!document->is_object()) return fail(ErrorKind::malformed, "config.json is not a JSON object");
  (*document)["locale"] = stored;
  if (auto written =
          utils::atomic_rewrite_file_blocking(config, codec::dump_json(*document, codec::JsonStyle::pretty));
      !written)
    return fail(std::move(written.error()).context("config.json"));
  return {};
}

Result<json> locale_choose(std::string_view language, std::string_view region) {
  auto tag = check_locale_choice(language, region);
  if (!tag) return fail(std::move(tag.error()));
  // The vault has to exist before the choice is stored, since store_config_locale rewrites a
  // config.json it can read and does not make a missing one. When creation fails, its own words
  // are the answer.
  if (!vault_is_ours(current_vault_dir()))
    if (auto made = create_vault(); !made) return fail(std::move(made.error()));
  const std::string stored = decisions::format_locale_setting(*tag);
  if (auto written = store_config_locale(vault_config_json_path(), stored); !written)
    return fail(std::move(written.error()));
  // Logged only once the file is written, so a line in the log means the choice was stored.
  append_app_log("locale", fmt::format("chosen here: {}", stored));
  json out = json::object();
  out["stored"] = stored;
  // The two texts differ in form: `stored` is "sv|FI" as the configuration holds it, `tag` is
  // "sv-FI" as the screens use it.
  out["tag"] = locale_tag_text(*tag);
  return out;
}

// Choosing takes a file lock and writes to disk, and runs as a task; showing the step runs direct.
CommandTable locale_command_table() {
  CommandTable table;
  table.emplace("locale_step", CommandEntry{Runs::direct, locale_step_command});
  table.emplace("locale_choose", CommandEntry{Runs::task, locale_choose_command});
  return table;
}

}  // namespace tavrin::desktop::money
