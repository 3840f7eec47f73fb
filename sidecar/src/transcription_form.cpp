/*
 * Turns the parts of a multipart form into the options of one whisper run, one field at a time,
 * and returns at the first field that fails. Fields that are absent keep the defaults of the
 * options struct, apart from the thread count, which is taken from the machine. Numbers and
 * booleans go through two strict parsers that put the field's name in their error. The result
 * points at the file part inside the caller's vector, so that vector must outlive it and stay
 * unmodified.
 */
#include "transcription_form.h"

#include <algorithm>
#include <charconv>
#include <thread>

#include <whisper.h>

namespace tavrin::wirrel {
namespace {

constexpr int kMaxThreads = 256;
constexpr int kMaxBeams = 16;  // whisper's decoder limit

Result<bool> read_bool(std::string_view name, std::string_view text) {
  if (text == "true" || text == "1") return true;
  if (text == "false" || text == "0") return false;
  return fail("invalid value for `" + std::string(name) + "`: expected true or false");
}

// The whole text must be one number: "4x" parses as 4 but leaves `end` at the x and is refused.
// Empty text, a leading space or plus sign, and a value too large for int fail too, all with the
// same message. Both bounds are inclusive.
Result<int> read_int(std::string_view name, std::string_view text, int min, int max) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || value < min || value > max) {
    return fail("invalid value for `" + std::string(name) + "`: expected an integer from " +
                std::to_string(min) + " to " + std::to_string(max));
  }
  return value;
}

}  // namespace

int default_thread_count() {
  unsigned hw = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 when the count is unknown, which is taken as 4. So 2 gives
  // 2, and 0 or 16 gives 4.
  return static_cast<int>(std::clamp(hw == 0 ? 4u : hw, 1u, 4u));
}

Result<TranscriptionForm> read_transcription_form(const std::vector<FormPart>& parts) {
  TranscriptionForm form;
  form.file = find_part(parts, "file");
  if (!form.file) return fail("missing form field `file`");
  auto& o = form.options;
  // Set before the fields are read, so an "n_threads" part replaces it; a request may go up to
  // kMaxThreads, past the default's cap of 4.
  o.n_threads = default_thread_count();

  if (auto* p = find_part(parts, "language"); p && !p->content.empty() && p->content != "auto") {
    // The copy supplies the terminating null that whisper_lang_id needs.
    std::string code(p->content);
    if (whisper_lang_id(code.c_str()) < 0) return fail("unknown language `" + code + "`");
    o.language = code;
  }
  if (auto* p = find_part(parts, "translate")) {
    auto v = read_bool("translate", p->content);
    if (!v) return fail(v.error());
    o.translate = *v;
  }
  if (auto* p = find_part(parts, "n_threads")) {
    auto v = read_int("n_threads", p->content, 1, kMaxThreads);
    if (!v) return fail(v.error());
    o.n_threads = *v;
  }
  if (auto* p = find_part(parts, "beam_size")) {
    auto v = read_int("beam_size", p->content, 1, kMaxBeams);
    if (!v) return fail(v.error());
    o.beam_size = *v;
  }
  if (auto* p = find_part(parts, "sampling_strategy")) {
    if (p->content == "beam_search") {
      o.beam_search = true;
    } else if (p->content == "greedy") {
      o.beam_search = false;
    } else {
      return fail("invalid value for `sampling_strategy`: expected beam_search or greedy");
    }
  }
  if (auto* p = find_part(parts, "prompt")) {
    // Bounded before whisper's tokenizer sees it: its word splitter recurses once per letter, and
    // a long run without spaces overflows the stack. The token bound comes after, with the model.
    if (p->content.size() > kMaxPromptBytes)
      return fail("the `prompt` is longer than " + std::to_string(kMaxPromptBytes) + " bytes");
    o.prompt = std::string(p->content);
  }
  // "stream" and "enhance_audio" are accepted; the answer always streams and the audio is
  // transcribed as it is.
  for (const char* name : {"stream", "enhance_audio"}) {
    // The value is checked and then dropped, so a malformed one still fails the whole request.
    if (auto* p = find_part(parts, name)) {
      auto v = read_bool(name, p->content);
      if (!v) return fail(v.error());
    }
  }
  return form;
}

}  // namespace tavrin::wirrel
