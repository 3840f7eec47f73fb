// The processor family of the machine, named in the lines that explain engine defaults.
#pragma once

#include <string_view>

namespace tavrin::models {

enum class ChipArch { AppleSilicon, Intel };

// "AppleSilicon" or "Intel".
constexpr std::string_view chip_arch_name(ChipArch arch) {
  return arch == ChipArch::AppleSilicon ? "AppleSilicon" : "Intel";
}

}  // namespace tavrin::models
