// The made-up household: the marker that tells its vault apart, and the sentences the screens show
// when the demo cannot be opened. The money screens' demo command, the service supervisor and the
// start-up share the marker test, so a folder a reply names is opened only when it is the demo.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "decisions/i18n/locale.h"

namespace tavrin::desktop {

// Whether the service's provisioning recorded `vault` as the made-up household in the private
// folder (client::is_demo_household); a ".quobel/demo-household" a round wrote is not believed.
bool gui_vault_has_demo_household(const std::filesystem::path& vault);
// The current vault when it holds the made-up household; none otherwise.
std::optional<std::filesystem::path> demo_household_vault();

// "<word>: this is the made-up household, so nothing is sent" when the current vault is the
// made-up household, for commands that would hand something to the round or a peer; else none.
std::optional<std::string> demo_nothing_sent_note(std::string_view word);

// Why a demo is refused when the service names a folder without the marker.
inline constexpr std::string_view kDemoNotHouseholdWhy = "the folder it named is not the made-up household.";

// The money text `demo_failed` with {why} = kDemoNotHouseholdWhy.
std::string demo_not_household_text(const decisions::UiLocale& locale);
// None without an error; else the money text `demo_failed` with {why} = the error and a full stop.
std::optional<std::string> demo_failed_text(const std::optional<std::string>& error,
                                            const decisions::UiLocale& locale);

}  // namespace tavrin::desktop
