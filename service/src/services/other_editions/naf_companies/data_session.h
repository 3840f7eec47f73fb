// The company database's data session: the access token the desktop application hands the
// service, kept in memory only (never on disk, never in a log), one store per process behind one
// lock that no operation holds while it waits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace tavrin::services {

// Whether this edition reads the online company database.
inline constexpr bool kReadsCompanyDb = false;
// Why nothing was searched in it when it is not read.
inline constexpr std::string_view kCompanyDbNotUsed = "this app does not use the company database";

struct DataSession {
  std::string access_token;
  std::optional<std::string> workspace_id;
  std::optional<std::string> expires_at;  // as handed over, not parsed
  std::uint64_t generation = 0;           // grows with every handover, never reset
};

void set_data_session(std::string access_token, std::optional<std::string> workspace_id,
                      std::optional<std::string> expires_at);
void clear_data_session();
std::optional<DataSession> data_session_snapshot();
// {"expires_at", "has_session", "reads_company_db", "wants_refresh"}, in that order.
nlohmann::ordered_json data_session_status_json();
void mark_refresh_wanted();
// The firm the person chose after a which-workspace answer; signing out clears it.
void choose_data_session_workspace(std::string workspace_id);
std::optional<std::string> chosen_data_session_workspace();

}  // namespace tavrin::services
