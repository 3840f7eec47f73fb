/*
 * Turns a problem report into the lines shown to a person before it is sent. Fields are walked in
 * key order; a nested metadata object goes through the same walk into the same output list, so
 * both levels follow the same rules. Each remaining field gets a readable label and, where its
 * type has one, a size, but its value is never shown.
 */
#include "decisions/problem_report/contents.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace tavrin::decisions {
namespace {

// Fields that say nothing a person would weigh before sending.
constexpr std::array<std::string_view, 11> kUnlistedKeys = {"ok",
                                                            "arch",
                                                            "app_brand",
                                                            "git_commit",
                                                            "git_branch",
                                                            "app_version",
                                                            "machine_arch",
                                                            "device_model",
                                                            "app_log_total_lines",
                                                            "daemon_crate_version",
                                                            "daemon_log_total_lines"};

// The order here has no effect on the output, which follows the report's keys.
constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kNamedKeys = {{
    {"description", "What you typed"},
    {"reporter_email", "Your email, if you gave one"},
    {"follows_report", "Which report this one follows up"},
    {"report_ref", "A reference, so a follow-up can name this report"},
    {"install_id", "This installation's anonymous id"},
    {"os_version", "Which version of your operating system"},
    {"system_ram_mb", "How much memory this machine has"},
    {"vram_mb", "How much graphics memory this machine has"},
    {"log_excerpt", "A recent slice of the app's log"},
    {"daemon_log_tail", "The end of the engine's log"},
    {"sanitized_config", "Your settings, with anything secret removed"},
    {"registry_stats_markdown", "How many items your vault holds, by type"},
    {"screenshot_jpeg_base64", "A picture of the app"},
    {"screenshot_dropped_bytes", "How big the picture was that could not be attached"},
}};

// Unicode scalar values of UTF-8 text: every byte that does not continue a sequence.
std::size_t character_count(std::string_view text) {
  // Continuation bytes have the top bits 10, which the mask 0xC0 isolates. "é" is C3 A9: C3 counts
  // and A9 does not, giving 1.
  return static_cast<std::size_t>(std::count_if(
      text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Numbers and booleans have no size, so their line carries the label alone. Arrays and objects
// count only their direct members.
std::optional<std::string> size_of(const nlohmann::json& value) {
  if (value.is_string()) {
    const std::size_t n = character_count(value.get_ref<const std::string&>());
    if (n < 1000) return fmt::format("{} characters", n);
    // Adding 500 rounds to the nearest thousand: 1499 gives 1 and 2500 gives 3.
    return fmt::format("about {} thousand characters", (n + 500) / 1000);
  }
  if (value.is_array()) return fmt::format("{} entries", value.size());
  if (value.is_object()) return fmt::format("{} settings", value.size());
  return std::nullopt;
}

void add_lines(const nlohmann::json& report, std::vector<ReportContentLine>& out) {
  // This also covers metadata that is not an object: it adds no line.
  if (!report.is_object()) return;
  // An object's keys iterate in byte order already; sorted again so the rule stays in sight.
  std::vector<std::pair<std::string_view, const nlohmann::json*>> fields;
  // Only views and pointers into the report are kept, so large values such as a picture are not
  // copied; the report must stay unchanged during the walk.
  for (auto it = report.begin(); it != report.end(); ++it) fields.emplace_back(it.key(), &it.value());
  std::sort(fields.begin(), fields.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [key, value] : fields) {
    if (value->is_null()) continue;
    // Its lines land where "metadata" sorts among the outer keys, ordered among themselves but not
    // merged with the outer ones.
    if (key == "metadata") {
      add_lines(*value, out);
      continue;
    }
    if (std::find(kUnlistedKeys.begin(), kUnlistedKeys.end(), key) != kUnlistedKeys.end()) continue;
    auto named =
        std::find_if(kNamedKeys.begin(), kNamedKeys.end(), [&](const auto& n) { return n.first == key; });
    // A key without a name still gets a line, such as "Also: foo", so a field added to the report
    // shows up here unless it is put on the unlisted keys.
    std::string label = named != kNamedKeys.end() ? std::string(named->second) : fmt::format("Also: {}", key);
    out.push_back({std::move(label), size_of(*value)});
  }
}

}  // namespace

std::vector<ReportContentLine> problem_report_contents(const nlohmann::json& report) {
  std::vector<ReportContentLine> out;
  add_lines(report, out);
  return out;
}

}  // namespace tavrin::decisions
