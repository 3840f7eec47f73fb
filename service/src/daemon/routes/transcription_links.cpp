/*
 * Keeps one process-wide table of callable steps behind a mutex. The first access fills it with
 * defaults, so a caller can invoke a member even if nothing was plugged in. Setting overwrites
 * members one at a time, while reading hands out a copy that is then called without the lock.
 */
#include "daemon/routes/transcription_links.h"

#include <mutex>

#include "daemon/server/api_reply.h"
#include "services/setup_answer_clip/setup_answer_clip.h"
#include "services/transcription_workflow/workflow_folders.h"

namespace tavrin::daemon::server {
namespace {

// The steps this build has, and stand-ins for the others.
TranscriptionLinks stand_ins() {
  TranscriptionLinks l;
  l.open_start = [](const std::string&, const std::string&) -> Result<services::OpenLookupStart> {
    return fail("Opening a transcription by its recording is not available in this build yet");
  };
  l.open_lookup = [](const services::OpenLookupStart&,
                     const services::RegistryIndex*) -> Result<std::string> {
    return fail("Opening a transcription by its recording is not available in this build yet");
  };
  // Unlike its neighbours, this default does the work itself, loading the folders afresh on each
  // call.
  l.attach_answer_clip = [](const std::string& card, const std::string& memo_note) -> Result<void> {
    auto folders = services::load_workflow_folders();
    if (!folders) return fail(std::move(folders.error()));
    return services::attach_answer_clip_to_card(card, memo_note, folders->registry);
  };
  // Captures nothing, so the suspended coroutine never reaches back into the closure; a
  // replacement with captures must outlive its task.
  l.retry = [](std::shared_ptr<DaemonState>, RetryRequest) -> boost::asio::awaitable<HttpResponse> {
    constexpr std::string_view why = "Retrying failed assets is not available in this build yet";
    co_return mark_unavailable(api_error(std::string(why)), why);
  };
  return l;
}

std::mutex links_mu;
// Call with links_mu held: the static's initialisation is thread-safe by itself, later use of the
// reference is not.
TranscriptionLinks& current() {
  static TranscriptionLinks links = stand_ins();
  return links;
}

}  // namespace

void set_transcription_links(TranscriptionLinks links) {
  std::lock_guard lock(links_mu);
  auto& c = current();
  // Without these tests an empty member would erase the callable, and invoking it would throw
  // std::bad_function_call.
  if (links.open_start) c.open_start = std::move(links.open_start);
  if (links.open_lookup) c.open_lookup = std::move(links.open_lookup);
  if (links.attach_answer_clip) c.attach_answer_clip = std::move(links.attach_answer_clip);
  if (links.retry) c.retry = std::move(links.retry);
}

TranscriptionLinks transcription_links() {
  std::lock_guard lock(links_mu);
  // The copy is made before the lock is released.
  return current();
}

}  // namespace tavrin::daemon::server
