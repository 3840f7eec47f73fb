/*
 * Checks that recent photos can be read, by running text recognition on the newest ones until one
 * succeeds. check_photos takes the count and the ids from the index and answers at once if the
 * index is not open, cannot be queried or lists no photo. Otherwise try_photos gathers a
 * PhotoTries tally and photos_outcome turns it into a message with a key and arguments.
 * verify_photos wraps this with timing and logging.
 */
#include "daemon/verify/photos_check.h"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

#include "daemon/state.h"
#include "daemon/verify/verify_texts.h"
#include "integrations/photos/ocr/tesseract_ocr.h"
#include "integrations/photos/photo_access.h"
#include "services/registry_index/queries/item_reads.h"
#include "services/registry_index/queries/work_queues_photos.h"
#include "services/registry_index/store/registry_index.h"
#include "services/vault_layout/identity_folder.h"
#include "text/trim.h"
#include "utils/async/blocking_bridge.h"

namespace tavrin::daemon::verify {
namespace {

namespace photos = integrations::photos;
using engine_check::VerifyStepResult;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kTextExcerpt = 120;

// With the defaults the result is a plain failure; callers pass ok or skipped to get anything
// else.
VerifyStepResult keyed(std::string_view key, std::string message, bool ok = false, bool skipped = false) {
  VerifyStepResult r;
  r.key = std::string(key);
  r.message = std::move(message);
  r.ok = ok;
  r.skipped = skipped;
  return r;
}

VerifyStepResult not_authorized(std::string_view key, std::string message) {
  auto r = keyed(key, std::move(message));
  r.error = "photos_not_authorized";
  return r;
}

// Asked only when the index lists no photos. With access granted an empty library is a success;
// without it, the answer depends on whether access was ever asked for.
VerifyStepResult access_outcome(const photos::PhotoLibraryAccess& access) {
  using Kind = photos::PhotoLibraryAccess::Kind;
  if (access.kind == Kind::authorized) return keyed("verify_photos_empty", "nothing there yet", true);
  if (access.kind == Kind::not_authorized && access.text == "not_determined")
    return not_authorized("verify_photos_not_asked",
                          "I haven't asked for your photos yet — the button above does it.");
  return not_authorized("verify_photos_denied",
                        "Photos access hasn't been given — check Privacy & Security → Photos.");
}

// One photo after the other, newest first, until one is read.
boost::asio::awaitable<PhotoTries> try_photos(const std::vector<std::string>& uuids, std::int64_t found) {
  PhotoTries tries;
  tries.found = found;
  std::optional<std::filesystem::path> root;
  std::string identity;
  // Without an active demo dataset root stays unset and identity empty, and both are passed on
  // like that.
  if (auto demo = utils::run_blocking(services::active_demo_dataset)) {
    root = demo->root;
    identity = demo->identity_id;
  }
  for (const std::string& uuid : uuids) {
    // Counted before the read, so the photo that succeeds is included: two failures and then a
    // read give 3.
    ++tries.tried;
    auto reading = co_await photos::ocr_recognize_fixture(root, identity, uuid, kPhotoTextLimit);
    if (!reading) {
      if (reading.error().kind() == ErrorKind::timed_out) {
        tries.last_failure = "not_local: timed out reading it";
        // Never reset, so a single timed-out photo is enough for the iCloud wording if no later
        // one is read. last_failure, in contrast, keeps only the latest reason.
        tries.not_local = true;
      } else {
        tries.last_failure = reading.error().to_string();
      }
      continue;
    }
    // A call that succeeds can still carry a reason for not reading the photo; an unset or empty
    // reason means it was read.
    if (reading->reason && !reading->reason->empty()) {
      tries.last_failure = *reading->reason;
      if (reading->reason->starts_with("not_local")) tries.not_local = true;
      continue;
    }
    // Set even when the trimmed text is empty, which is how photos_outcome tells a photo without
    // text from no photo read.
    tries.text = std::string(text::trim(reading->text));
    break;
  }
  co_return tries;
}

boost::asio::awaitable<VerifyStepResult> check_photos(DaemonState& state) {
  std::int64_t found = 0;
  Result<std::vector<std::string>> uuids = std::vector<std::string>{};
  {
    // Both queries run under this one read access, which ends with the block, before the slow text
    // recognition starts.
    auto slot = co_await state.registry_index->read();
    if (!*slot || !**slot)
      co_return keyed("verify_photos_opening", "Still opening your library — try again in a moment", false,
                      true);
    const services::RegistryIndex& index = ***slot;
    utils::run_blocking([&] {
      // A failed count becomes 0 and does not end the check, so a message can say 0 photos found
      // although some were tried. Only a failure to list the ids is reported.
      found = services::registry_visible_photo_count(index).value_or(0);
      uuids = services::registry_visible_photo_uuids(index, kPhotosTried);
    });
  }
  if (!uuids) {
    auto r = keyed("verify_photos_index_unreadable", "Could not read the photo index");
    r.error = uuids.error().to_string();
    co_return r;
  }
  if (uuids->empty()) co_return access_outcome(utils::run_blocking(photos::photos_access_cached));
  co_return photos_outcome(co_await try_photos(*uuids, found));
}

}  // namespace

boost::asio::awaitable<VerifyStepResult> verify_photos(DaemonState& state) {
  const auto start = Clock::now();
  VerifyStepResult result = co_await check_photos(state);
  result.latency_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
  engine_check::verify_log_outcome("photos", result);
  co_return result;
}

// Any text, even an empty one, means success whatever failed before it; not_local matters only
// when nothing was read.
VerifyStepResult photos_outcome(const PhotoTries& tries) {
  const std::string found = std::to_string(tries.found);
  const std::string count = std::to_string(tries.tried);
  if (tries.text) {
    VerifyStepResult r;
    if (!tries.text->empty()) {
      r = keyed("verify_photos_read_text",
                fmt::format("Found {} photos and read the text off one of them.", found), true);
      r.text = engine_check::one_line_excerpt(*tries.text, kTextExcerpt);
    } else {
      r = keyed(
          "verify_photos_read_no_text",
          fmt::format("Found {} photos. Read one of the most recent — no text in it, which is fine.", found),
          true);
    }
    // Here "count" holds the photos found, while in the failure results below it holds the photos
    // tried: 6 found and 2 tried gives count 6 here, but count 2 and found 6 there.
    r.args = verify_args({{"count", found}});
    return r;
  }
  VerifyStepResult r;
  if (tries.not_local) {
    // A single try is spelled "one" in the message only; the "count" argument stays "1".
    r = keyed("verify_photos_in_icloud",
              fmt::format("Found {} photos, but the {} I tried are still in iCloud. I'll read them once "
                          "they're on this PC.",
                          found, tries.tried == 1 ? std::string("one") : count),
              false, true);
  } else {
    r = keyed("verify_photos_unreadable",
              fmt::format("Found {} photos, but couldn't read any of the {} most recent.", found, count));
  }
  r.error = tries.last_failure;
  r.args = verify_args({{"count", count}, {"found", found}});
  return r;
}

}  // namespace tavrin::daemon::verify
