/*
 * Keeps a file of used stamps, so each can be taken once while the record still holds it. Both
 * writers go through change_record, which opens the folder, takes its lock, reads the whole
 * record, lets a callback edit the stamps in memory and rewrites the file if the callback says
 * something changed. Order in the file is age: new stamps go at the end and trimming takes from
 * the front. A record that cannot be read in full stops the call before anything is written.
 */
#include "utils/spent_person_oks.h"

#include <fmt/format.h>

#include <algorithm>

#include "client/person_stamp.h"
#include "client/private_file.h"
#include "text/char_class.h"
#include "text/lines.h"

namespace tavrin::utils {
namespace {

namespace fs = std::filesystem;
constexpr const char* kRecordName = "spent-oks";
constexpr std::size_t kStampSize = 64;
// A full record is kSpentOkLimit lines of a stamp and its line feed.
constexpr std::size_t kRecordLimit = kSpentOkLimit * (kStampSize + 1);

// The limit comes to 10000 * 65 = 650000 bytes, so a full record still fits.
constexpr client::PrivateFileRules kRecordRules{.what = "the record of spent OKs", .limit = kRecordLimit};

bool is_stamp(std::string_view text) {
  return text.size() == kStampSize && text::is_lower_hex(text);
}

// Adds what was being attempted to the folder's own error, for both the reading and the changing
// calls.
Result<client::PrivateFolder> open_folder() {
  auto folder = client::PrivateFolder::open();
  if (!folder) return fail(std::move(folder.error()).context("the record of spent OKs cannot be kept"));
  return folder;
}

// The record's stamps, oldest first.
Result<std::vector<std::string>> read_record(const client::PrivateFolder& folder) {
  auto text = folder.read(kRecordName, kRecordRules);
  if (!text) return fail(std::move(text.error()));
  std::vector<std::string> stamps;
  // No record yet is an empty list, not an error.
  if (!*text) return stamps;
  std::vector<std::string_view> lines = text::split_at_line_feeds(**text);
  if (lines.back().empty()) lines.pop_back();  // what follows the last line feed
  for (std::string_view line : lines) {
    // A last line cut short is not empty, so it lands here and fails the whole read. Each good
    // line before it added one stamp, hence size + 1 as the line number.
    if (!is_stamp(line))
      return fail(ErrorKind::io,
                  fmt::format("the record of spent OKs is damaged (line {})", stamps.size() + 1));
    // Copied, because the views point into `text`, which ends with this function.
    stamps.emplace_back(line);
  }
  return stamps;
}

Result<void> write_record(const client::PrivateFolder& folder, const std::vector<std::string>& stamps) {
  std::string text;
  text.reserve(stamps.size() * (kStampSize + 1));
  for (const std::string& stamp : stamps) text += stamp + "\n";
  if (auto written = folder.write(kRecordName, kRecordRules.what, text); !written)
    return fail(std::move(written.error()));
  return {};
}

// Runs `change` on the record under the folder's lock and writes what it leaves when it says so.
template <class Change>
Result<void> change_record(Change change) {
  auto folder = open_folder();
  if (!folder) return fail(std::move(folder.error()));
  // Locked before the read: stamps read earlier could miss another service's change, and the
  // rewrite would then drop it.
  if (auto locked = folder->lock(); !locked) return fail(std::move(locked.error()));
  auto stamps = read_record(*folder);
  if (!stamps) return fail(std::move(stamps.error()));
  if (!change(*stamps)) return {};
  return write_record(*folder, *stamps);
}

}  // namespace

fs::path spent_person_oks_path() {
  return client::person_stamp_key_path().parent_path() / kRecordName;
}

// Takes no lock and loses the age order, as a set sorts its stamps.
Result<std::set<std::string>> spent_person_oks() {
  auto folder = open_folder();
  if (!folder) return fail(std::move(folder.error()));
  auto stamps = read_record(*folder);
  if (!stamps) return fail(std::move(stamps.error()));
  return std::set<std::string>(stamps->begin(), stamps->end());
}

Result<std::vector<std::string>> spend_person_oks(const std::vector<std::string>& stamps) {
  // Checked before the folder is opened, so one malformed stamp means none of the list is spent.
  for (const std::string& stamp : stamps)
    if (!is_stamp(stamp)) return fail(ErrorKind::invalid_input, "an OK's stamp is not 64 hex digits");
  std::vector<std::string> spent;
  auto changed = change_record([&](std::vector<std::string>& record) {
    // Holds old and newly added stamps alike: {1, 2, 1} on an empty record spends 1 and 2, and the
    // second 1 fails to insert.
    std::set<std::string> known(record.begin(), record.end());
    for (const std::string& stamp : stamps)
      if (known.insert(stamp).second) {
        record.push_back(stamp);
        spent.push_back(stamp);
      }
    // The oldest go first: an OK that old has long been paid, declined or replaced.
    if (record.size() > kSpentOkLimit)
      record.erase(record.begin(),
                   record.begin() + static_cast<std::ptrdiff_t>(record.size() - kSpentOkLimit));
    // Nothing new means no rewrite.
    return !spent.empty();
  });
  if (!changed) return fail(std::move(changed.error()));
  return spent;
}

Result<void> return_person_oks(const std::vector<std::string>& stamps) {
  // Spares the folder and its lock when there is nothing to give back.
  if (stamps.empty()) return {};
  return change_record([&](std::vector<std::string>& record) {
    const auto before = record.size();
    std::erase_if(record, [&](const std::string& s) {
      return std::find(stamps.begin(), stamps.end(), s) != stamps.end();
    });
    // Stamps the record does not hold are ignored; if none matched, the file stays as it is.
    return record.size() != before;
  });
}

}  // namespace tavrin::utils
