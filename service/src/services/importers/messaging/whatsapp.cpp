/*
 * Fetches messages through an outside command that answers with a single JSON document, and writes
 * them as breadcrumb entries. import_whatsapp builds the command line, runs it and gives its
 * standard output to whatsapp_entries, which decodes the document into the structs below and maps
 * each message that passes the chat filter and has a readable time. A failed run, a document that
 * does not decode and an error reported inside the document each end the import before anything is
 * written.
 */
#include "services/importers/messaging/whatsapp.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "base/error.h"
#include "codec/json_read.h"
#include "services/importers/breadcrumb_time.h"
#include "text/trim.h"
#include "text/utf8.h"
#include "time/rfc3339.h"

namespace tavrin::services::importers {

// One message as the document gives it. Timestamp is the only field declared without a default;
// the others may be missing and are then empty or false, which whatsapp_entries handles with its
// fallbacks.
struct WacliMessage {
  std::string chat_name;
  std::string chat_jid;
  std::string timestamp;
  bool from_me = false;
  std::string text;
  std::string display_text;
  std::string media_type;
};
// The quoted names are the JSON keys and must match the command's spelling, capitals included; the
// member names are free to differ.
template <class V>
void describe(V& v, WacliMessage& r) {
  using codec::field;
  v.record("WacliMessage");
  v(field("ChatName", r.chat_name).or_default());
  v(field("ChatJID", r.chat_jid).or_default());
  v(field("Timestamp", r.timestamp));
  v(field("FromMe", r.from_me).or_default());
  v(field("Text", r.text).or_default());
  v(field("DisplayText", r.display_text).or_default());
  v(field("MediaType", r.media_type).or_default());
}

struct WacliData {
  std::vector<WacliMessage> messages;
};
template <class V>
void describe(V& v, WacliData& r) {
  v.record("WacliData");
  v(codec::field("messages", r.messages));
}

// The envelope around the messages. whatsapp_entries looks at `success` first, then at `data`, so
// `error` is read only for a response that reports failure.
struct WacliResponse {
  bool success = false;
  std::optional<WacliData> data;
  std::optional<std::string> error;
};
template <class V>
void describe(V& v, WacliResponse& r) {
  using codec::field;
  v.record("WacliResponse");
  v(field("success", r.success));
  v(field("data", r.data));
  v(field("error", r.error));
}

Result<std::vector<BreadcrumbEntry>> whatsapp_entries(std::string_view document,
                                                      const std::vector<std::string>& filter_chats,
                                                      ImportTally* tally) {
  ImportTally own_tally;
  ImportTally& counts = tally ? *tally : own_tally;
  counts.unit = "messages";
  auto response = codec::from_json_text<WacliResponse>(document);
  if (!response)
    return fail(ErrorKind::malformed, "Failed to parse wacli JSON: " + response.error().outermost());
  // This test comes before the one for data, so a reported failure keeps its own text and does not
  // end as "wacli returned no data". Without an error text the message stops after the colon.
  if (!response->success) return fail("wacli error: " + response->error.value_or(""));
  if (!response->data) return fail(ErrorKind::malformed, "wacli returned no data");
  std::vector<BreadcrumbEntry> entries;
  // Counted before the filter, so skipped messages are part of the total.
  counts.read += response->data->messages.size();
  for (const auto& m : response->data->messages) {
    // The setup note lists chats by their JID.
    if (!filter_chats.empty() &&
        std::find(filter_chats.begin(), filter_chats.end(), m.chat_jid) == filter_chats.end()) {
      counts.skip("other chat");
      continue;
    }
    auto when = timefmt::parse_rfc3339(m.timestamp);
    if (!when) {
      counts.skip("undated");
      continue;
    }
    const std::int64_t ts = when->instant().seconds;
    // Falls back from the text to the display text, then to the kind of media, as in "[image]",
    // and last to "[media]". A message is therefore not skipped for lack of text.
    std::string text = !m.text.empty()           ? m.text
                       : !m.display_text.empty() ? m.display_text
                       : !m.media_type.empty()   ? "[" + m.media_type + "]"
                                                 : std::string("[media]");
    const std::string chat = !m.chat_name.empty() ? m.chat_name : m.chat_jid.substr(0, m.chat_jid.find('@'));
    BreadcrumbEntry& entry = entries.emplace_back();
    entry.ts = ts;
    entry.source = "WhatsApp";
    entry.source_detail = chat;
    entry.date = local_date_of_timestamp(ts);
    entry.hours = 0.0;
    // Messages from others carry the chat's name, since the decoded message has no sender field.
    // In a group all of them therefore share one prefix.
    entry.text = (m.from_me ? std::string("me") : chat) + ": " + text;
    // The offset in force at the message, so times across a clock change read right.
    entry.tz = local_utc_offset_text_at(ts);
  }
  counts.imported += entries.size();
  return entries;
}

ImportResult import_whatsapp(const models::BreadcrumbSource& source,
                             const std::optional<std::string>& store_path,
                             const std::vector<std::string>& filter_chats,
                             const std::filesystem::path& registry_dir,
                             const std::filesystem::path& notes_dir, std::chrono::milliseconds time_limit,
                             ImportTally* tally) {
  auto program =
      find_messaging_program({"/opt/homebrew/bin/wacli", "/usr/local/bin/wacli"}, "wacli", "wacli");
  if (!program)
    return fail(ErrorKind::unavailable,
                "wacli is not installed. Install with: brew install steipete/tap/wacli");
  std::vector<std::string> argv = {*program, "messages", "list", "--limit", "100000", "--json"};
  if (store_path) argv.insert(argv.end(), {"--store", *store_path});
  // The stored time is passed on as it stands, without being parsed here. A first import has no
  // --after, so only the limit bounds it.
  if (source.last_imported_at) argv.insert(argv.end(), {"--after", *source.last_imported_at});
  // wacli's store: the one named, else its default in the home folder.
  const char* home = std::getenv("HOME");
  // A relative or unset HOME gives an empty path, so no store folder is derived from the working
  // directory.
  const std::filesystem::path store = store_path             ? std::filesystem::path(*store_path)
                                      : home && *home == '/' ? std::filesystem::path(home) / ".wacli"
                                                             : std::filesystem::path();
  auto run = run_messaging_program("wacli", std::move(argv), {}, time_limit, store);
  if (!run) return fail(run.error());
  // The exit code is tested before any decoding, so a failed run reports its raw output even if
  // that is a JSON document.
  if (run->exit_code != 0)
    return fail("wacli failed: " + std::string(text::trim(text::utf8_lossy(run->out))));
  auto entries = whatsapp_entries(run->out, filter_chats, tally);
  if (!entries) return fail(entries.error());
  return write_breadcrumb_files_plain(*entries, source, registry_dir, notes_dir, "whatsapp");
}

}  // namespace tavrin::services::importers
