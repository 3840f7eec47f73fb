// Seeding the made-up demo household from the dataset cache into a vault of its own: the money
// books, the read-me, the household's question cards and, when the vault has none, its
// configuration. The private record (client/demo_households.h) makes a vault the demo household;
// the rest of the service recognises it by vault_is_demo_household and runs no bank work there.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavrin::services::demo {

// The marker's path in a vault and its exact content: what the folder is, for a person to read;
// not believed (a round can write it).
inline constexpr std::string_view kDemoMarkerPath = ".quobel/demo-household";
inline constexpr std::string_view kDemoMarkerText =
    "This folder is Quobel's made-up demo household. None of it is real.\n";

// <home>/Quobel Demo.
std::filesystem::path demo_vault_path(const std::filesystem::path& home);

// Whether the provisioning recorded `vault` as the made-up household (client::is_demo_household).
bool vault_is_demo_household(const std::filesystem::path& vault);

struct DemoSeedReport {
  std::optional<std::string> latest_month;  // greatest "YYYY-MM" among the report names
  std::size_t reports = 0;                  // entries of the dataset's reports folder
  std::size_t rows = 0;                     // month row files in the vault's rows folder
  std::size_t questions = 0;                // question cards copied
  friend bool operator==(const DemoSeedReport&, const DemoSeedReport&) = default;
};

// Seeds the cached demo vault below `dataset_root` into `vault`. Errors: "the household arrived
// without any reports" (the dataset's reports folder is unreadable or empty); "<vault> already
// holds a money folder that is not the made-up household; it was left alone" (the vault is left
// unchanged); a failed folder creation, marker write, copy or configuration write, with the
// system's message. A failure after the marker is written leaves a marked, partly seeded vault
// that the next seed repairs.
Result<DemoSeedReport> seed_demo_household(const std::filesystem::path& dataset_root,
                                           const std::filesystem::path& vault);

// Replaces the household's question cards in the vault (Registry/<household>/questions) by the
// person's cards of the fixtures folder: regular files with the extension exactly "md". Returns
// the number copied; 0, with nothing changed, when the fixtures have no readable cards folder.
Result<std::size_t> seed_demo_questions(const std::filesystem::path& fixtures_dir,
                                        const std::filesystem::path& vault);

}  // namespace tavrin::services::demo
