/*
 * Builds default configurations and moves AppConfig between JSON and memory on top of the generic
 * codec. The codec handles the members listed in describe; `whisper_threads` is not among them, so
 * both readers look for it in a second step and the writer slips it in between two described keys.
 * The text and value writers share app_config_write_json and differ only in the sink they pass.
 */
#include "models/app_config.h"

#include <sys/random.h>

#include <chrono>
#include <cstdio>

#include "codec/json_read.h"
#include "codec/json_write.h"

namespace tavrin::models {

std::string default_active_tab() {
  return "timeline";
}
std::string default_whisper_model() {
  return "large-v3-turbo";
}
std::string default_whisper_language() {
  return "auto";
}
std::string default_vlm_model() {
  return "openbmb/minicpm-v4.5";
}
std::string default_time_log_editor() {
  return "obsidian";
}
std::string default_triage_model() {
  return "qwen3:4b";
}
std::string default_claude_ollama_model() {
  return "gpt-oss:120b-cloud";
}

namespace {

// Takes the lowest four bits each round and puts their digit in front, so 0x1F gives "f" and then
// "1f". Zero needs its own answer because the loop would leave the string empty.
std::string hex128(unsigned __int128 value) {
  static constexpr char kHex[] = "0123456789abcdef";
  if (value == 0) return "0";
  std::string s;
  while (value) {
    s.insert(s.begin(), kHex[static_cast<unsigned>(value & 0xF)]);
    value >>= 4;
  }
  return s;
}

}  // namespace

std::string default_install_id() {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  unsigned __int128 clock = nanos > 0 ? static_cast<unsigned __int128>(nanos) : 0;
  // 64 bits that differ between runs and between calls, from the OS random source.
  std::uint64_t noise = 0;
  // Anything but the full 8 bytes counts as failure. The noise then comes from a stack address
  // mixed with the clock, so an id is returned in either case.
  if (getrandom(&noise, sizeof noise, 0) != static_cast<ssize_t>(sizeof noise)) {
    noise = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&noise)) ^ 0xDEADBEEFu ^
            static_cast<std::uint64_t>(nanos);
  }
  return hex128(clock) + "-" + hex128(noise);
}

AppConfig app_config_default() {
  AppConfig config;
  config.install_id = default_install_id();
  return config;
}

namespace {

constexpr std::string_view kWhisperThreads = "whisper_threads";

// `whisper_threads` from the object form; anything but a 32-bit integer leaves it unset.
void read_whisper_threads(const nlohmann::json& document, AppConfig& config) {
  if (!document.is_object()) return;
  auto it = document.find(kWhisperThreads);
  if (it == document.end()) return;
  // Two layers: a null reads successfully as an empty optional, while a string or an oversized
  // number fails and its error is dropped. Both leave the setting unset and the rest of the record
  // intact.
  auto threads = codec::from_json_value<std::optional<std::int32_t>>(*it);
  if (threads) config.whisper_threads = *threads;
}

// The record's keys in declared order, with `whisper_threads` after `whisper_initial_prompt`.
struct ConfigFieldWriter {
  codec::json_detail::FieldWriter keys;
  const std::optional<std::int32_t>& whisper_threads;
  void record(std::string_view name) { keys.record(name); }
  template <class F>
  void operator()(const F& f) {
    keys(f);
    // Runs after each described key and acts on one of them; if that key were renamed in describe,
    // the thread setting would no longer be written.
    if (f.key == "whisper_initial_prompt" && whisper_threads) {
      keys.out.key(kWhisperThreads);
      keys.out.i64(*whisper_threads);
    }
  }
};

}  // namespace

Result<AppConfig> app_config_from_json_text(std::string_view text) {
  auto config = codec::from_json_text<AppConfig>(text);
  // The plain search saves a second parse when the name appears nowhere in the text. A hit inside
  // some other string does no harm, since the parsed document is then searched for the key itself.
  if (!config || text.find(kWhisperThreads) == std::string_view::npos) return config;
  if (auto document = codec::read_json_text<nlohmann::json>(text)) read_whisper_threads(*document, *config);
  return config;
}

Result<AppConfig> app_config_from_json_value(const nlohmann::json& value) {
  auto config = codec::from_json_value<AppConfig>(value);
  if (config) read_whisper_threads(value, *config);
  return config;
}

void app_config_write_json(const AppConfig& config, codec::JsonSink& out) {
  out.begin_object();
  ConfigFieldWriter writer{{out}, config.whisper_threads};
  describe(writer, const_cast<AppConfig&>(config));
  out.end_object();
}

namespace {
struct KeyFinder {
  std::string_view wanted;
  bool found = false;
  void record(std::string_view) {}
  template <class F>
  void operator()(const F& f) {
    found = found || f.matches(wanted);
  }
};
}  // namespace

// Walks the described fields of a throwaway record, whose values play no part. `whisper_threads`
// gives false, because describe does not list it.
bool app_config_knows_key(std::string_view key) {
  KeyFinder finder{key};
  AppConfig scratch = app_config_default();
  describe(finder, scratch);
  return finder.found;
}

std::string app_config_to_json_text(const AppConfig& config) {
  std::string text;
  codec::JsonTextSink sink(text, codec::JsonStyle::pretty);
  app_config_write_json(config, sink);
  return text;
}

nlohmann::json app_config_to_json_value(const AppConfig& config) {
  codec::JsonValueSink<nlohmann::json> sink;
  app_config_write_json(config, sink);
  return std::move(sink.result());
}

}  // namespace tavrin::models
