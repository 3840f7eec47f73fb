// The product editions that share this code base, in their fixed order, with the names and the
// agent round each one's texts use. This build is `Edition::quobel`.
#pragma once

#include <optional>
#include <string_view>

namespace tavrin::decisions {

enum class Edition { tavrin, sorvel, kovrix, pellix, quobel, brimlo, nestora };

inline constexpr Edition kThisEdition = Edition::quobel;

struct EditionInfo {
  std::string_view display_name;                // "Quobel"; "The Nestora"
  std::string_view command_name;                // "quobel"
  std::string_view windows_program;             // the service executable on Windows, "quobeld.exe"
  std::string_view service_program;             // the same on this system, without ".exe"
  std::string_view download_page;               // a build setting per edition
  std::optional<std::string_view> round;        // the round the texts name; none for Tavrin (its skill
                                                // names one) and Sorvel (no rounds)
  bool map_screens = false;                     // map screens (Brimlo, Nestora), spoken of in the words
                                                // `map_scheme_words` gives
  std::optional<std::string_view> map_round{};  // the cadence of its map rounds; none without maps
};

const EditionInfo& edition_info(Edition edition);

}  // namespace tavrin::decisions
