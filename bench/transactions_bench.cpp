// 50,000 bank CSV rows turned into breadcrumb entries, against reading the same file and
// splitting every line into cells: the importer's own work (header search, dates, times,
// amounts, descriptions, the local time of each row) must stay within twice that. Both run
// alternately in one process; the best of each is compared and the program exits 1 above 2x.
// The whole import, day notes and data file included, is printed beside it.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "host_load.h"
#include "models/derived_settings.h"
#include "platform/scratch_dir.h"
#include "services/config_service.h"
#include "services/importers/transactions/bank_csv.h"
#include "services/importers/transactions/bank_csv_cells.h"
#include "utils/files/file_io.h"
#include "utils/files/service_folders.h"

namespace fs = std::filesystem;
using namespace tavrin;

namespace {

constexpr int kRows = 50'000;
constexpr int kRounds = 5;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

std::string generate() {
  std::string csv =
      "Bank statement\nAccount: 1234 5678\n\nBooking date;Time;Description;Reference;Amount;Currency\n";
  const char* shops[] = {"Coffee shop", "K-Market  Kamppi", "HSL", "\"Shop; Inc\"", "Salary"};
  for (int i = 0; i < kRows; ++i) {
    const int day = i / 140;
    csv += fmt::format("{:02}.{:02}.2024;{:02}:{:02};{};Ref {};{}{},{:02};EUR\n", 1 + day % 28,
                       1 + day / 28 % 12, 7 + i % 14, i % 60, shops[i % 5], i, i % 5 == 4 ? "" : "-",
                       1 + i % 300, i % 100);
  }
  return csv;
}

}  // namespace

int main() {
  const bench::HostLoadLine host;  // the host's load and steal, printed as the run ends
  ::setenv("TZ", "Europe/Helsinki", 1);
  const platform::ScratchDir dir_scratch("transactions-bench", fs::temp_directory_path());
  const fs::path dir = dir_scratch.path();
  fs::create_directories(dir);
  const fs::path file = dir / "statement.csv";
  if (!utils::file_io::write_text(file, generate())) return 1;

  double best_split = 1e9;
  double best_import = 1e9;
  std::size_t cells = 0;
  std::size_t entries = 0;
  for (int round = 0; round < kRounds; ++round) {
    auto t0 = Clock::now();
    auto bytes = utils::file_io::read_text(file);
    cells = 0;
    std::string_view text = *bytes;
    for (std::size_t start = 0; start < text.size();) {
      auto nl = text.find('\n', start);
      if (nl == std::string_view::npos) nl = text.size();
      std::string_view line = text.substr(start, nl - start);
      cells += services::importers::split_csv_line(line, services::importers::csv_delimiter(line)).size();
      start = nl + 1;
    }
    best_split = std::min(best_split, seconds_since(t0));

    t0 = Clock::now();
    auto read = utils::file_io::read_text(file);
    auto rows = services::importers::transactions_from_csv(*read, "Checking");
    best_import = std::min(best_import, seconds_since(t0));
    if (!rows) {
      std::fprintf(stderr, "import: %s\n", rows.error().to_string().c_str());
      return 1;
    }
    entries = rows->size();
  }
  const double ratio = best_import / best_split;
  fmt::print("{} rows: read and split {:.3f} s ({} cells), entries {:.3f} s ({}): {:.2f}x (bound 2x)\n",
             kRows, best_split, cells, best_import, entries, ratio);

  // The whole import into a vault of its own, for the record.
  utils::ScopedServiceFolders folders(utils::service_folders_under(dir, dir / "cfg"));
  auto config = services::load_app_config();
  config->vault_path = (dir / "vault").string();
  config->active_identity_id = "ann";
  config->identities.push_back({"ann", "Ann", "", true, std::nullopt});
  (void)services::config_save_and_cache(*config);
  models::BreadcrumbSource source;
  source.id = "bank";
  source.identity_id = "ann";
  const auto t0 = Clock::now();
  auto written = services::importers::import_transactions_csv(source, file.string(), "Checking",
                                                              models::app_config_registry_dir(*config),
                                                              models::app_config_notes_dir(*config));
  fmt::print("whole import with day notes and data file: {:.3f} s ({})\n", seconds_since(t0),
             written ? fmt::format("{} entries", *written) : written.error().to_string());
  return entries == static_cast<std::size_t>(kRows) && ratio <= 2.0 ? 0 : 1;
}
