/*
 * Keeps one data session, the chosen workspace and a refresh flag for the whole process. Each
 * function takes the same lock, and readers get copies, so a session may be replaced while a
 * caller still uses its own.
 */
#include "services/other_editions/naf_companies/data_session.h"

#include <mutex>

#include <nlohmann/json.hpp>

namespace tavrin::services {

namespace {

struct Store {
  std::mutex lock;
  std::optional<DataSession> session;
  std::optional<std::string> chosen_workspace;
  // Not reset by clear_data_session, so each session set gets a new number, starting at 1.
  std::uint64_t sets = 0;
  bool wants_refresh = false;
};

// A function-local static is built once, on first use, even with several threads.
Store& store() {
  static Store s;
  return s;
}

}  // namespace

void set_data_session(std::string access_token, std::optional<std::string> workspace_id,
                      std::optional<std::string> expires_at) {
  auto& s = store();
  std::lock_guard guard(s.lock);
  ++s.sets;
  s.session = DataSession{std::move(access_token), std::move(workspace_id), std::move(expires_at), s.sets};
  // A new session fulfils the refresh request; the chosen workspace is kept.
  s.wants_refresh = false;
}

void clear_data_session() {
  auto& s = store();
  std::lock_guard guard(s.lock);
  s.session.reset();
  s.chosen_workspace.reset();
  s.wants_refresh = false;
}

std::optional<DataSession> data_session_snapshot() {
  auto& s = store();
  std::lock_guard guard(s.lock);
  return s.session;
}

nlohmann::ordered_json data_session_status_json() {
  auto& s = store();
  std::lock_guard guard(s.lock);
  nlohmann::ordered_json out;
  // Reports the expiry but leaves the access token out.
  out["expires_at"] =
      s.session && s.session->expires_at ? nlohmann::ordered_json(*s.session->expires_at) : nullptr;
  out["has_session"] = s.session.has_value();
  out["reads_company_db"] = kReadsCompanyDb;
  out["wants_refresh"] = s.wants_refresh;
  return out;
}

void mark_refresh_wanted() {
  auto& s = store();
  std::lock_guard guard(s.lock);
  s.wants_refresh = true;
}

void choose_data_session_workspace(std::string workspace_id) {
  auto& s = store();
  std::lock_guard guard(s.lock);
  s.chosen_workspace = std::move(workspace_id);
}

std::optional<std::string> chosen_data_session_workspace() {
  auto& s = store();
  std::lock_guard guard(s.lock);
  return s.chosen_workspace;
}

}  // namespace tavrin::services
