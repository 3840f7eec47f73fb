/*
 * Turns recorded speech into a note's transcript and reports on the voice model that does it,
 * talking to the vault's daemon over local HTTP. A clip goes out through submit_clip, which hands
 * back the path of the filed note; clip_transcript reads that note's status and words;
 * clip_wait_verdict turns status and elapsed time into "show", "keep" or "stop". The command
 * handlers gather arguments, port and files, then leave the wording to functions that return JSON
 * text. What lasts between calls here is a marker file in the cache folder, written once a
 * transcript has been read back.
 */
#include "desktop/speech/voice.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "codec/json_read.h"
#include "decisions/using_the_app/edition.h"
#include "desktop/app_log.h"
#include "desktop/app_paths.h"
#include "desktop/daemon_http.h"
#include "desktop/first_run_files.h"
#include "desktop/progress_forwarder.h"
#include "text/case.h"
#include "text/trim.h"
#include "utils/files/file_io.h"
#include "utils/web/percent_encode.h"

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace tavrin::desktop {
namespace {

// 64 MiB, 67108864 bytes; a clip of exactly this size is still sent.
constexpr std::size_t kLongestClip = 64u << 20;
// 16 MiB, the limit handed to the read of a note.
constexpr std::size_t kLongestNote = 16u << 20;

// Gives nothing for a missing key, a negative number, a fraction or a non-number, so callers
// choose their own default.
std::optional<std::uint64_t> non_negative(const Json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  // The library can hold a number as signed though it is not negative, so the sign is tested
  // before the cast; a cast of -1 would become a huge count.
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return std::nullopt;
}

}  // namespace

// Counts in decimal gigabytes, to one place: 1610000000 bytes gives "1.6 GB".
std::string gigabytes_text(std::uint64_t bytes) {
  return fmt::format("{:.1f} GB", static_cast<double>(bytes) / 1e9);
}

// Every key is present in every reply, null where nothing is known. An absent body, one that does
// not parse, or one without a boolean "ready" gives the same plain not-ready reply with no line.
// After that the cases are tried in order: ready, failed, not started, under way.
std::string voice_model_status_json(const std::optional<std::string>& body) {
  Json reply = {{"ready", false},           {"working", false},          {"line", nullptr},
                {"bytes_present", nullptr}, {"bytes_expected", nullptr}, {"error", nullptr}};
  if (!body) return reply.dump();
  const auto status = codec::parse_ordered_json(*body).value_or(Json());
  // The object is const, and indexing a const object by a missing key is undefined, so contains()
  // has to come before each [].
  if (!status.is_object() || !status.contains("ready") || !status["ready"].is_boolean()) return reply.dump();
  const bool ready = status["ready"].get<bool>();
  const std::uint64_t present = non_negative(status, "bytes_present").value_or(0);
  const auto expected = non_negative(status, "bytes_expected");
  reply["ready"] = ready;
  reply["bytes_present"] = present;
  if (expected) reply["bytes_expected"] = *expected;
  if (ready) return reply.dump();
  // The service's own record of its download: one under way counts from its first byte, and
  // the reason the last one failed is shown rather than a call to start it.
  const bool downloading = status.contains("downloading") && status["downloading"].is_boolean() &&
                           status["downloading"].get<bool>();
  // An old error is passed over while a new download runs; an empty error string counts as none.
  const auto failure = status.find("error");
  if (!downloading && failure != status.end() && failure->is_string() &&
      !failure->get_ref<const std::string&>().empty()) {
    reply["error"] = *failure;
    reply["line"] = fmt::format("The voice model download failed: {}", failure->get<std::string>());
    return reply.dump();
  }
  // No bytes and no download under way means nothing was begun. Bytes present without the
  // downloading flag fall through to the progress line instead.
  if (present == 0 && !downloading) {
    reply["line"] =
        "Speech needs a voice model, about 1.6 GB, which has not been downloaded yet. Reach for the "
        "microphone and "
        "I'll fetch it.";
    return reply.dump();
  }
  // With 800000000 of 1600000000 bytes the line ends "0.8 GB of 1.6 GB."; without a usable total
  // it ends "0.8 GB so far."
  reply["working"] = true;
  reply["line"] = expected
                      ? fmt::format("Downloading the voice model \u2014 {} of {}.", gigabytes_text(present),
                                    gigabytes_text(*expected))
                      : fmt::format("Downloading the voice model \u2014 {} so far.", gigabytes_text(present));
  return reply.dump();
}

// Stalled means that the last four samples are equal and not zero: 5, 7, 7, 7 is still moving, 5,
// 7, 7, 7, 7 is not. Four zeros are no stall, since nothing has arrived yet.
std::string voice_model_stalled_json(std::span<const std::uint64_t> samples) {
  const std::size_t n = samples.size();
  // The count is tested first because n is unsigned: with three samples, n - 4 would wrap round
  // and index far outside the span.
  bool stalled = n >= 4 && samples[n - 4] != 0 && samples[n - 3] == samples[n - 4] &&
                 samples[n - 2] == samples[n - 4] && samples[n - 1] == samples[n - 4];
  Json reply = {{"stalled", stalled}, {"line", nullptr}};
  if (stalled)
    reply["line"] = fmt::format(
        "The voice model download has stopped at {} and is not moving. Reach for the microphone again to "
        "pick it up "
        "where it left off.",
        gigabytes_text(samples[n - 1]));
  return reply.dump();
}

// Parameters after the first ";" are dropped and case is ignored, so "Audio/WebM; codecs=opus"
// gives "webm". Without a ";" find returns npos and substr keeps the whole text.
std::optional<std::string> recorder_format_ext(std::string_view mime) {
  const std::string type = text::ascii_lower(text::trim(mime.substr(0, mime.find(';'))));
  if (type == "audio/webm" || type == "video/webm") return "webm";
  if (type == "audio/mp4" || type == "audio/m4a" || type == "audio/x-m4a") return "m4a";
  if (type == "audio/wav" || type == "audio/wave" || type == "audio/x-wav") return "wav";
  if (type == "audio/ogg" || type == "audio/opus") return "ogg";
  if (type == "audio/mpeg") return "mp3";
  return std::nullopt;
}

std::string clip_wait_verdict_json(std::string_view status, std::uint64_t elapsed_secs,
                                   bool transcript_present) {
  status = text::trim(status);
  auto answer = [](std::string_view action, std::string line) {
    return Json{{"action", action}, {"line", std::move(line)}}.dump();
  };
  // Words in hand win over any status, even "failed" or one not known here; this reply carries no
  // line.
  if (transcript_present) return Json{{"action", "show"}}.dump();
  if (status == "done") return answer("stop", "I didn't catch any words in that. The clip is kept.");
  if (status == "failed") return answer("stop", "I could not read that one back. The clip is kept.");
  if (status == "cancelled") return answer("stop", "That transcription was cancelled. The clip is kept.");
  if (status == "pending" || status == "processing") {
    // The longer limit has to be tested first, or the 40-second case would catch it. At 39 seconds
    // the short line shows, from 40 to 2700 the longer one, and at 2701 the waiting stops.
    if (elapsed_secs > 2700)
      return answer("stop",
                    "It is still filed and still queued, but I have stopped watching. The clip is kept.");
    if (elapsed_secs >= 40)
      return answer("keep", "Reading it back \u2014 on this machine that can take a few minutes.");
    return answer("keep", "Reading it back\u2026");
  }
  return answer("stop",
                fmt::format("The transcript came back in a state I don't recognise ({}). The clip is kept.",
                            status.empty() ? std::string_view("no status") : status));
}

// Joins the two with one blank line, both trimmed; when either is blank the other comes back
// alone, with no stray blank line.
std::string merged_answer(std::string_view existing, std::string_view transcript) {
  existing = text::trim(existing);
  transcript = text::trim(transcript);
  if (existing.empty()) return std::string(transcript);
  if (transcript.empty()) return std::string(existing);
  return fmt::format("{}\n\n{}", existing, transcript);
}

namespace {

struct Reading {
  std::string status;
  std::optional<std::string> transcript;
};

// Takes the first line that begins with "audio_status:", with no indent; a last line without a
// newline is looked at too. Without such a line the status stays empty.
Reading read_note(std::string_view text) {
  Reading out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string_view line =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (line.starts_with("audio_status:")) {
      // 13 is the length of "audio_status:".
      out.status = std::string(text::trim(line.substr(13)));
      break;
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // Words are looked for only under the status "done", so a heading in an unfinished note gives no
  // transcript. They run from the heading, 16 characters long, to the end of the note; a heading
  // with only blanks after it counts as no transcript.
  if (out.status == "done") {
    if (auto at = text.find("## Transcription"); at != std::string_view::npos) {
      std::string_view words = text::trim(text.substr(at + 16));
      if (!words.empty()) out.transcript = std::string(words);
    }
  }
  return out;
}

}  // namespace

std::string clip_reading_json(std::string_view note_text, std::string_view file_path) {
  Reading reading = read_note(note_text);
  Json reply = {{"audio_status", reading.status},
                {"transcript", nullptr},
                {"progress_percent", nullptr},
                {"stage", nullptr}};
  // With a transcript, progress and stage stay null and live progress is not asked for.
  if (reading.transcript) {
    reply["transcript"] = *reading.transcript;
    return reply.dump();
  }
  if (auto live = live_progress_for_path(file_path)) {
    // JSON has no NaN or infinity, so such a figure leaves the null in place.
    if (live->progress_percent && std::isfinite(*live->progress_percent))
      reply["progress_percent"] = *live->progress_percent;
    if (live->detail) reply["stage"] = *live->detail;
  }
  return reply.dump();
}

std::optional<fs::path> voice_proven_marker_path() {
  auto cache = app_cache_dir();
  if (!cache) return std::nullopt;
  return *cache / "voice-proven";
}

// Only the marker's existence counts, not its content; no cache folder or a failed lookup reads as
// not proven.
bool voice_proven() {
  auto marker = voice_proven_marker_path();
  std::error_code ec;
  return marker && fs::exists(*marker, ec) && !ec;
}

// The edition is a compile-time constant, so a given build either accepts every command here or
// refuses every one.
Result<void> require_dictation_edition(std::string_view command) {
  using decisions::Edition;
  if constexpr (decisions::kThisEdition == Edition::sorvel) {
    return {};
  } else {
    return fail(ErrorKind::unavailable,
                fmt::format("{} is a Sorvel command, and this is {}", command,
                            decisions::edition_info(decisions::kThisEdition).display_name));
  }
}

namespace {

// Does nothing once the marker exists. A failure is only logged, and a later transcript tries
// again.
void prove_voice() {
  auto marker = voice_proven_marker_path();
  if (!marker || voice_proven()) return;
  std::error_code ec;
  // The error code is not looked at here: a folder that could not be made shows up as the failed
  // write below.
  fs::create_directories(marker->parent_path(), ec);
  std::ofstream out(*marker, std::ios::binary | std::ios::trunc);
  out << "proven\n";
  // Flushed before the test, since a write error may not show while the text is still buffered.
  out.flush();
  if (!out)
    append_app_log("voice", fmt::format("could not write {}: {}", marker->string(), std::strerror(errno)));
}

CommandResult voice_model_status(const CommandArgs&, Shell&) {
  auto port = read_vault_daemon_port(current_vault_dir());
  // No port file gives the plain not-ready reply, not an error.
  if (!port) return voice_model_status_json(std::nullopt);
  // A service that refuses or fails the request is the page's failure, in its words.
  auto body = daemon_http_get(*port, "/models/whisper/status");
  if (!body) return page_error(body.error());
  return voice_model_status_json(*body);
}

CommandResult voice_model_stalled(const CommandArgs& args, Shell&) {
  return voice_model_stalled_json(args.unsigneds("samples"));
}

// The clip is checked for emptiness, size and format before the daemon's port is looked up, so a
// refused recording is never sent.
CommandResult submit_clip(const CommandArgs& args, Shell&) {
  ensure_progress_forwarder();
  std::string clip = args.bytes("bytes");
  std::string mime = args.text("mime");
  bool answers_setup = args.boolean_opt("answersSetup").value_or(false);
  if (clip.empty()) return std::unexpected(std::string("nothing was recorded"));
  // A recording past this size came as hundreds of megabytes of numbers: refused before it is sent.
  if (clip.size() > kLongestClip)
    return std::unexpected(std::string(
        "That recording is too long to send. The clip is kept \u2014 nothing has been thrown away."));
  auto ext = recorder_format_ext(mime);
  if (!ext) {
    std::string_view named = text::trim(mime);
    return std::unexpected(
        fmt::format("This machine's recorder produced {}, which I don't know how to file. The clip is kept "
                    "\u2014 nothing has been "
                    "thrown away.",
                    named.empty() ? std::string_view("an unnamed format") : named));
  }
  auto port = read_vault_daemon_port(current_vault_dir());
  if (!port) return std::unexpected(std::string("no daemon port file"));
  std::string target = "/transcriptions/record?ext=" + utils::percent_encode(*ext);
  // The card's path is encoded because a space or "&" in it would break the query.
  if (answers_setup)
    target += "&answers=" + utils::percent_encode(load_setup_question_card(current_vault_dir()).string());
  auto body = daemon_http_post_bytes(*port, target, std::move(clip), "application/octet-stream",
                                     std::chrono::seconds(120));
  if (!body) return page_error(body.error());
  auto parsed = codec::parse_ordered_json(*body);
  if (!parsed) return std::unexpected(parsed.error().to_string());
  const Json& reply = *parsed;
  // Starts from a refusal: a reply that is valid JSON but lacks a boolean "ok" still returns, as
  // ok false. The extension is the one chosen here, not the daemon's.
  Json out = {{"ok", false}, {"file_path", nullptr}, {"ext", *ext}};
  if (reply.is_object()) {
    if (auto ok = reply.find("ok"); ok != reply.end() && ok->is_boolean()) out["ok"] = ok->get<bool>();
    if (auto path = reply.find("file_path"); path != reply.end() && path->is_string())
      out["file_path"] = *path;
  }
  return out.dump();
}

CommandResult clip_transcript(const CommandArgs& args, Shell&) {
  ensure_progress_forwarder();
  std::string file_path = args.text("filePath");
  // Only a note of this vault is read: the page names the path, so a path elsewhere, or a link
  // that leads out, is refused before anything is opened.
  std::error_code ec;
  fs::path vault = fs::canonical(current_vault_dir(), ec);
  if (ec) return std::unexpected(std::string("not a note of this vault"));
  // Links are resolved on both sides, so real paths are compared. The weak form accepts a note
  // that does not exist, leaving that failure to the read.
  fs::path file = fs::weakly_canonical(fs::path(file_path), ec);
  if (ec || !fs::path(file_path).is_absolute())
    return std::unexpected(std::string("not a note of this vault"));
  // For a vault /v, /v/a/b.md gives a/b.md, while /v2/b.md gives ../v2/b.md and is refused, which
  // a plain prefix test on the text would let through. The empty test also has to precede the look
  // at the first part.
  fs::path relative = file.lexically_relative(vault);
  if (relative.empty() || *relative.begin() == ".." || relative.is_absolute())
    return std::unexpected(std::string("not a note of this vault"));
  auto text = utils::file_io::read_text_beneath(vault, relative, kLongestNote);
  if (!text) return page_error(text.error());
  std::string reading = clip_reading_json(*text, file_path);
  const Json read = codec::parse_ordered_json(reading).value_or(Json());
  // A transcript read back is the proof that voice works here; a note still waiting or failed
  // leaves the marker alone.
  if (const auto t = read.find("transcript"); t != read.end() && t->is_string()) prove_voice();
  return reading;
}

CommandResult clip_wait_verdict(const CommandArgs& args, Shell&) {
  std::string status = args.text("status");
  std::uint64_t elapsed = args.unsigned_integer("elapsedSecs");
  bool present = args.boolean("transcriptPresent");
  return clip_wait_verdict_json(status, elapsed, present);
}

CommandResult merged_answer_command(const CommandArgs& args, Shell&) {
  auto existing = args.text_opt("existing");
  std::string transcript = args.text("transcript");
  // Returned as a quoted JSON string, so line breaks in the answer are escaped.
  return Json(merged_answer(existing.value_or(""), transcript)).dump();
}

}  // namespace

// Those marked task use files or the daemon; those marked direct only compute from their
// arguments.
CommandTable voice_command_table() {
  return {
      {"clip_transcript", {Runs::task, clip_transcript}},
      {"clip_wait_verdict", {Runs::direct, clip_wait_verdict}},
      {"merged_answer", {Runs::direct, merged_answer_command}},
      {"submit_clip", {Runs::task, submit_clip}},
      {"voice_model_stalled", {Runs::direct, voice_model_stalled}},
      {"voice_model_status", {Runs::task, voice_model_status}},
  };
}

}  // namespace tavrin::desktop
