// The bodies of the weekly, monthly and yearly rollup notes, each made from the finished notes
// of the period below it. Source notes that are missing, unreadable or not done are skipped.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavrin::workers::rollup_processor {

// The sum of the "(n)" counts of a daily note's "###" headings.
std::uint64_t count_note_captures(std::string_view text);

// Blocking. "Invalid ISO week" / "Invalid date" when the period does not exist.
Result<std::string> build_weekly_rollup(const std::filesystem::path& notes_dir, std::int32_t year,
                                        std::uint32_t week);
Result<std::string> build_monthly_rollup(const std::filesystem::path& notes_dir, std::int32_t year,
                                         std::uint32_t month);
Result<std::string> build_yearly_rollup(const std::filesystem::path& notes_dir, std::int32_t year);

}  // namespace tavrin::workers::rollup_processor
