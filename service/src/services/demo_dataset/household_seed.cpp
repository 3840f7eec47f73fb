/*
 * Turns the cached demo dataset into a vault of its own. A seed first checks that the dataset has
 * reports and that the target's books may be replaced, and changes the vault only after that. It
 * then makes the folders, records the vault as the demo household, and replaces the books and
 * question cards, while an existing configuration stays. Recording comes before copying, so a seed
 * that breaks off later leaves a vault the next run accepts and fills again. The first failing
 * step ends the seed, and nothing is rolled back.
 */
#include "services/demo_dataset/household_seed.h"

#include <fmt/core.h>

#include <system_error>
#include <vector>

#include "client/demo_households.h"
#include "decisions/money_round/books_folders.h"
#include "services/demo_dataset/dataset_sources.h"
#include "services/demo_dataset/demo_identity.h"
#include "services/demo_dataset/household_config.h"
#include "services/demo_dataset/month_names.h"
#include "services/demo_dataset/tree_copy.h"
#include "utils/files/file_io.h"
#include "utils/files/io_error.h"

namespace tavrin::services::demo {
namespace fs = std::filesystem;
namespace {

// The names of the folder's entries; none when it cannot be listed.
std::optional<std::vector<std::string>> entry_names(const fs::path& folder) {
  // The error code keeps a missing folder from throwing. It gives no value, while an empty folder
  // gives an empty list; the seed refuses both.
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  std::vector<std::string> out;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return std::nullopt;
    out.push_back(it->path().filename().string());
  }
  return out;
}

// A path that does not exist is no error for the removal, so a first seed needs no check
// beforehand.
void remove_tree_quietly(const fs::path& path) {
  std::error_code ignored;
  // The demo household's own folders, seeded here; no round or session makes them.
  fs::remove_all(path, ignored);
}

Result<> make_dirs(const fs::path& dir) {
  return with_context(utils::file_io::make_dirs(dir), "could not create " + dir.string());
}

}  // namespace

fs::path demo_vault_path(const fs::path& home) {
  return client::demo_household_folder(home);
}

bool vault_is_demo_household(const fs::path& vault) {
  return client::is_demo_household(vault);
}

Result<DemoSeedReport> seed_demo_household(const fs::path& dataset_root, const fs::path& vault) {
  const fs::path fixtures = dataset_root / std::string(kDemoVaultPrefix);
  const fs::path books_source = decisions::money_books_dir(fixtures, std::nullopt);
  const fs::path books_target = decisions::money_books_dir(vault, std::nullopt);

  // Read from the dataset before the vault is touched, so a dataset without reports leaves an
  // earlier seed intact. The names are used again at the end for the count and the latest month.
  auto reports =
      entry_names(decisions::money_books_entry_path(fixtures, std::nullopt, decisions::BooksEntry::Reports));
  if (!reports || reports->empty()) return fail("the household arrived without any reports");

  // Has to run before the vault is recorded below, because afterwards the test would accept it. A
  // vault without a books folder passes unrecorded, and a recorded one passes with its books,
  // which is what lets a seed be repeated.
  if (utils::file_io::entry_exists(books_target) && !vault_is_demo_household(vault))
    return fail(
        fmt::format("{} already holds a money folder that is not the made-up household; it was left alone",
                    vault.string()));

  for (const fs::path& dir : {vault / ".quobel", vault / "Registry", vault / "Notes", vault / "Media"})
    if (auto made = make_dirs(dir); !made) return fail(std::move(made.error()));
  // The mark the service and the app believe is the private record; the file in the vault only
  // tells a person (or a former version) what the folder is.
  if (auto recorded = client::record_demo_household(vault); !recorded)
    return fail(std::move(recorded.error()).context("could not record " + vault.string() + " as made up"));
  const fs::path marker = vault / std::string(kDemoMarkerPath);
  if (auto written = utils::file_io::write_text(marker, kDemoMarkerText); !written)
    return fail(std::move(written.error()).context("could not write " + marker.string()));

  // The old books go first so that files the dataset no longer has do not survive beside the new
  // ones. The check above has made sure that books found here belong to a recorded demo household.
  remove_tree_quietly(books_target);
  if (auto copied = copy_tree(books_source, books_target); !copied) return fail(std::move(copied.error()));
  // Done after the copy, so an entry of this kind that came with the dataset is removed as well.
  remove_tree_quietly(decisions::money_books_entry_path(vault, std::nullopt, decisions::BooksEntry::Phone));

  std::error_code ec;
  // The status is taken without following links, so a link named README.md is not copied. A
  // missing file has another type and is skipped without an error, since the read-me is optional.
  if (fs::symlink_status(fixtures / "README.md", ec).type() == fs::file_type::regular) {
    if (auto copied = copy_tree(fixtures / "README.md", vault / "README.md"); !copied)
      return fail(std::move(copied.error()));
  }

  DemoSeedReport report;
  auto questions = seed_demo_questions(fixtures, vault);
  if (!questions) return fail(std::move(questions.error()));
  report.questions = *questions;

  const fs::path config = vault / ".quobel" / "config.json";
  // A repeated seed keeps the configuration, including changes made to it since, although the
  // books are replaced each time.
  if (!utils::file_io::entry_exists(config)) {
    if (auto written = utils::file_io::write_text(config, demo_household_config_json(vault, timefmt::now()));
        !written)
      return fail(std::move(written.error()).context("could not write " + config.string()));
  }

  // Rows are counted in the vault after the copy, whereas reports are counted from the names read
  // in the dataset at the start.
  report.rows = count_month_entries(
      decisions::money_books_entry_path(vault, std::nullopt, decisions::BooksEntry::Rows));
  report.latest_month = latest_year_month(*reports);
  report.reports = reports->size();
  return report;
}

Result<std::size_t> seed_demo_questions(const fs::path& fixtures_dir, const fs::path& vault) {
  // The cards are filed under the person's id in the fixtures and under the household's slug in
  // the vault. They are listed before anything is removed, so fixtures without a cards folder
  // leave the vault's present cards alone.
  const auto cards = dataset_card_files(fixtures_dir / "Registry" / std::string(kDemoPersonId) / "questions");
  if (!cards) return 0;

  const fs::path target = vault / "Registry" / std::string(kDemoHouseholdSlug) / "questions";
  remove_tree_quietly(target);
  if (auto made = make_dirs(target); !made) return fail(std::move(made.error()));
  // Cards land side by side under their file names. The first copy that fails ends the loop with
  // an error; the cards already copied stay, and the next run clears the folder again before
  // copying.
  for (const auto& card : *cards) {
    const fs::path to = target / card.filename();
    std::error_code ec;
    fs::copy_file(card, to, fs::copy_options::overwrite_existing, ec);
    if (ec)
      return fail(utils::io_error(ec).context("could not copy " + card.string() + " to " + to.string()));
  }
  return cards->size();
}

}  // namespace tavrin::services::demo
