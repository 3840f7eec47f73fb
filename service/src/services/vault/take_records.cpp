#include "services/vault/take_records.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <charconv>
#include <system_error>

#include "codec/json_read.h"
#include "codec/json_write.h"
#include "platform/file_beneath.h"
#include "utils/files/atomic_write.h"
#include "utils/files/beneath.h"
#include "utils/files/remove_beneath.h"

namespace tavrin::services::vault {

namespace {

namespace fs = std::filesystem;

// A record is a few hundred bytes.
constexpr std::size_t kRecordLimit = 64 * 1024;
constexpr std::string_view kRecordEnding = ".json";
constexpr std::string_view kStagingEnding = ".objects";

bool is_plain_name(std::string_view session) {
  return !session.empty() && session.front() != '.' && session.find('/') == std::string_view::npos &&
         session.find('\0') == std::string_view::npos;
}

// What the service writes and nothing else: a record names its own session and the repository
// beside it, and a take's locks only the index or a branch below the repository's folder with a
// temporary of the service's own beside it, so that settling removes no other file.
bool is_sound(const TakeRecord& r) {
  if (r.state != "watched" && r.state != "taking" && r.state != "untaken") return false;
  if (!is_plain_name(r.session) || r.repository != r.session + ".git" || !fs::path(r.vault).is_absolute())
    return false;
  if (!r.take) return true;
  for (const TakeLock& lock : r.take->locks) {
    for (const std::string* name : {&lock.file, &lock.temporary})
      if (name->empty() || name->front() == '/' || name->find("..") != std::string::npos ||
          name->find('\0') != std::string::npos)
        return false;
    if ((lock.file != "index" && !lock.file.starts_with("refs/heads/")) ||
        !lock.temporary.starts_with(lock.file + ".") || !utils::is_temporary_name(lock.temporary))
      return false;
  }
  return true;
}

std::string record_name(std::string_view session) {
  return std::string(session) + std::string(kRecordEnding);
}

// The folder itself through no link: it is read as the service's own, whatever lies in it.
Result<utils::OwnedFd> open_takes(const fs::path& takes) {
  return utils::open_beneath(takes.parent_path(), takes.filename(), O_RDONLY | O_DIRECTORY);
}

// A record is a regular file of a few hundred bytes of text, reached through no link.
std::optional<TakeRecord> read_record_in(int folder, std::string_view session) {
  if (!is_plain_name(session)) return std::nullopt;
  platform::FileRead read =
      platform::read_file_beneath(folder, record_name(session), {.limit = kRecordLimit, .text = true});
  if (read.fault != platform::FileFault::none) return std::nullopt;
  auto record = codec::from_json_text<TakeRecord>(read.bytes);
  if (!record || !is_sound(*record) || record->session != session) return std::nullopt;
  return std::move(*record);
}

}  // namespace

fs::path takes_folder(const fs::path& files) {
  return files / ".takes";
}

Result<void> write_take_record(const fs::path& takes, const TakeRecord& record) {
  if (!is_plain_name(record.session)) return fail(ErrorKind::invalid_input, "no session name");
  const fs::path file = takes / record_name(record.session);
  const std::string text = codec::to_json_text(record, codec::JsonStyle::pretty) + "\n";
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
  auto folder = open_takes(takes);
  if (!folder) return std::nullopt;
  return read_record_in(folder->get(), session);
}

std::vector<TakeRecord> read_take_records(const fs::path& takes) {
  std::vector<TakeRecord> out;
  auto folder = open_takes(takes);
  if (!folder) return out;
  for (const platform::FolderEntry& entry : platform::list_folder(folder->get())) {
    if (entry.type != platform::EntryType::file || !entry.name.ends_with(kRecordEnding)) continue;
    const std::string session = entry.name.substr(0, entry.name.size() - kRecordEnding.size());
    if (auto record = read_record_in(folder->get(), session)) out.push_back(std::move(*record));
  }
  return out;
}

bool has_take_record(const fs::path& takes, std::string_view session) {
  std::error_code ec;
  return is_plain_name(session) && fs::exists(fs::symlink_status(takes / record_name(session), ec));
}

void remove_take_record(const fs::path& takes, std::string_view session) {
  if (!is_plain_name(session)) return;
  std::error_code ec;
  fs::remove_all(take_staging_folder(takes, session), ec);
  fs::remove(takes / record_name(session), ec);
  // Nothing is left in the runtime folder once no session is watched: only an empty folder goes.
  (void)::rmdir(takes.c_str());
}

std::size_t sweep_take_record_temporaries(const fs::path& takes,
                                          const std::function<bool(std::string_view session)>& ours) {
  auto folder = open_takes(takes);
  if (!folder) return 0;
  std::size_t swept = 0;
  const std::string marker = std::string(kRecordEnding) + ".";
  for (const platform::FolderEntry& entry : platform::list_folder(folder->get())) {
    if (entry.type == platform::EntryType::folder || !utils::is_temporary_name(entry.name)) continue;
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

namespace tavrin::codec {

Result<services::vault::NanosecondsText> JsonCodec<services::vault::NanosecondsText>::from_json(
    const nlohmann::json& value) {
  if (!value.is_string())
    return fail(ErrorKind::invalid_input, invalid_type_text(scalar_of(value), "nanoseconds as text"));
  const std::string& text = value.get_ref<const std::string&>();
  services::vault::NanosecondsText out;
  if (const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out.value);
      ec != std::errc() || end != text.data() + text.size())
    return fail(ErrorKind::invalid_input,
                "invalid value: string \"" + text + "\", expected nanoseconds as text");
  return out;
}

void JsonCodec<services::vault::NanosecondsText>::to_json(JsonSink& out,
                                                          const services::vault::NanosecondsText& value) {
  out.string(std::to_string(value.value));
}

}  // namespace tavrin::codec
