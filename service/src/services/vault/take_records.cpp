#include "services/vault/take_records.h"

#include <sys/stat.h>

#include <charconv>
#include <nlohmann/json.hpp>
#include <system_error>

#include "services/vault/git_data.h"
#include "utils/files/atomic_write.h"
#include "utils/files/remove_beneath.h"

namespace tavrin::services::vault {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A record is a few hundred bytes.
constexpr std::size_t kRecordLimit = 64 * 1024;
constexpr std::string_view kRecordEnding = ".json";
constexpr std::string_view kStagingEnding = ".objects";

bool is_plain_name(std::string_view session) {
  return !session.empty() && session.front() != '.' && session.find('/') == std::string_view::npos &&
         session.find('\0') == std::string_view::npos;
}

json optional_text(const std::optional<std::string>& text) {
  return text ? json(*text) : json(nullptr);
}

std::optional<std::string> read_optional_text(const json& j, const char* key) {
  const auto it = j.find(key);
  if (it == j.end() || it->is_null()) return std::nullopt;
  return it->get<std::string>();
}

json to_json(const TakeRecord& r) {
  json j = {{"session", r.session},       {"vault", r.vault.string()},
            {"repository", r.repository}, {"started_at", r.started_at},
            {"state", r.state},           {"reason", r.reason},
            {"branch", r.branch},         {"base", optional_text(r.base)}};
  if (r.take) {
    j["take"] = {{"step", r.take->step},
                 {"old_head", optional_text(r.take->old_head)},
                 {"new_head", r.take->new_head},
                 {"branch", r.take->branch}};
    if (!r.take->locks.empty()) {
      json locks = json::array();
      for (const TakeLock& l : r.take->locks)
        locks.push_back({{"file", l.file},
                         {"temporary", l.temporary},
                         {"device", l.device},
                         {"inode", l.inode},
                         {"size", l.size},
                         // As text: readers that hold numbers as doubles would round it.
                         {"written_ns", std::to_string(l.written_ns)}});
      j["take"]["locks"] = std::move(locks);
    }
  }
  return j;
}

std::optional<TakeRecord> from_json(const json& j) try {
  TakeRecord r;
  r.session = j.at("session").get<std::string>();
  r.vault = j.at("vault").get<std::string>();
  r.repository = j.at("repository").get<std::string>();
  r.started_at = j.at("started_at").get<std::int64_t>();
  r.state = j.at("state").get<std::string>();
  r.reason = j.value("reason", std::string());
  r.branch = j.value("branch", std::string());
  r.base = read_optional_text(j, "base");
  if (r.state != "watched" && r.state != "taking" && r.state != "untaken") return std::nullopt;
  if (!is_plain_name(r.session) || r.repository != r.session + ".git" || !r.vault.is_absolute())
    return std::nullopt;
  if (const auto take = j.find("take"); take != j.end() && !take->is_null()) {
    TakeStep step;
    step.step = take->at("step").get<std::string>();
    step.old_head = read_optional_text(*take, "old_head");
    step.new_head = take->at("new_head").get<std::string>();
    step.branch = take->at("branch").get<std::string>();
    if (const auto locks = take->find("locks"); locks != take->end())
      for (const json& l : locks->get_ref<const json::array_t&>()) {
        TakeLock lock{l.at("file").get<std::string>(),          l.at("temporary").get<std::string>(),
                      l.at("device").get<unsigned long long>(), l.at("inode").get<unsigned long long>(),
                      l.at("size").get<unsigned long long>(),   0};
        const std::string written = l.at("written_ns").get<std::string>();
        if (const auto [end, ec] =
                std::from_chars(written.data(), written.data() + written.size(), lock.written_ns);
            ec != std::errc() || end != written.data() + written.size())
          return std::nullopt;
        // The index or a branch below the repository's folder, never out of it, and a temporary of
        // the service's own beside it: what settling removes is never another file.
        for (const std::string* name : {&lock.file, &lock.temporary})
          if (name->empty() || name->front() == '/' || name->find("..") != std::string::npos ||
              name->find('\0') != std::string::npos)
            return std::nullopt;
        if ((lock.file != "index" && !lock.file.starts_with("refs/heads/")) ||
            !lock.temporary.starts_with(lock.file + ".") || !utils::is_temporary_name(lock.temporary))
          return std::nullopt;
        step.locks.push_back(std::move(lock));
      }
    r.take = std::move(step);
  }
  return r;
} catch (const json::exception&) {
  return std::nullopt;
}

}  // namespace

fs::path takes_folder(const fs::path& files) {
  return files / ".takes";
}

Result<void> write_take_record(const fs::path& takes, const TakeRecord& record) {
  if (!is_plain_name(record.session)) return fail(ErrorKind::invalid_input, "no session name");
  const fs::path file = takes / (record.session + std::string(kRecordEnding));
  const std::string text = to_json(record).dump(2) + "\n";
  // Made with the first record; the last one removed takes it along (remove_take_record), so a
  // removal between the making and the write is met by making it once more.
  (void)::mkdir(takes.c_str(), 0700);
  if (auto written = utils::atomic_write_file_blocking(file, text, 0600);
      written || !written.error().is(ErrorKind::not_found))
    return written;
  (void)::mkdir(takes.c_str(), 0700);
  return utils::atomic_write_file_blocking(file, text, 0600);
}

std::optional<TakeRecord> read_take_record(const fs::path& takes, std::string_view session) {
  if (!is_plain_name(session)) return std::nullopt;
  const GitFolder folder{takes.parent_path(), takes.filename()};
  auto text = read_git_file(folder, std::string(session) + std::string(kRecordEnding), kRecordLimit);
  if (!text || !*text) return std::nullopt;
  const json j = json::parse(**text, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  auto record = from_json(j);
  if (!record || record->session != session) return std::nullopt;
  return record;
}

std::vector<TakeRecord> read_take_records(const fs::path& takes) {
  std::vector<TakeRecord> out;
  const GitFolder folder{takes.parent_path(), takes.filename()};
  for (const GitEntry& entry : list_git_folder(folder, ".")) {
    if (entry.type != GitEntryType::file || !entry.name.ends_with(kRecordEnding)) continue;
    const std::string session = entry.name.substr(0, entry.name.size() - kRecordEnding.size());
    if (auto record = read_take_record(takes, session)) out.push_back(std::move(*record));
  }
  return out;
}

bool has_take_record(const fs::path& takes, std::string_view session) {
  std::error_code ec;
  return is_plain_name(session) &&
         fs::exists(fs::symlink_status(takes / (std::string(session) + std::string(kRecordEnding)), ec));
}

void remove_take_record(const fs::path& takes, std::string_view session) {
  if (!is_plain_name(session)) return;
  std::error_code ec;
  fs::remove_all(take_staging_folder(takes, session), ec);
  fs::remove(takes / (std::string(session) + std::string(kRecordEnding)), ec);
  // Nothing is left in the runtime folder once no session is watched: only an empty folder goes.
  (void)::rmdir(takes.c_str());
}

std::size_t sweep_take_record_temporaries(const fs::path& takes,
                                          const std::function<bool(std::string_view session)>& ours) {
  std::size_t swept = 0;
  const GitFolder folder{takes.parent_path(), takes.filename()};
  const std::string marker = std::string(kRecordEnding) + ".";
  for (const GitEntry& entry : list_git_folder(folder, ".")) {
    if (entry.type == GitEntryType::folder || !utils::is_temporary_name(entry.name)) continue;
    const auto at = entry.name.rfind(marker);
    if (at == std::string::npos || !ours(std::string_view(entry.name).substr(0, at))) continue;
    if (auto gone = utils::remove_beneath(takes, entry.name, utils::RemoveWhat::regular_file); gone && *gone)
      ++swept;
  }
  return swept;
}

fs::path take_staging_folder(const fs::path& takes, std::string_view session) {
  return takes / (std::string(session) + std::string(kStagingEnding));
}

}  // namespace tavrin::services::vault
