/*
 * Decides whether a target may go to the desktop's handler and, if so, starts `xdg-open` with it.
 * open_with_default_app asks default_app_refusal first, so a refused target leads to no lookup and
 * no started program.
 */
#include "platform/default_app.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/program_lookup.h"
#include "platform/session_spawn.h"
#include "text/case.h"

namespace tavrin::platform {

namespace {

// `prefix` has to be in lower case already: the text's characters are lowered, the prefix's are
// not.
bool starts_with_ascii_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (text::ascii_lower(text[i]) != prefix[i]) return false;
  }
  return true;
}

bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Unsigned, since plain char may be signed: 0xc3 would then be negative and count as below
    // 0x20.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) return true;
    // U+0080 to U+009F in UTF-8.
    if (c == 0xc2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9f) return true;
    }
  }
  return false;
}

}  // namespace

std::optional<std::string> default_app_refusal(std::string_view target) {
  if (target.empty()) return "nothing to open";
  if (has_control_character(target)) return "the address holds a control character";
  for (std::string_view scheme : {"https://", "http://", "mailto:"})
    if (starts_with_ascii_nocase(target, scheme)) {
      if (target.size() == scheme.size()) return "the address is incomplete";
      return std::nullopt;
    }
  // An absolute path cannot begin with "-", so a target such as "--help" does not reach the
  // handler as an option.
  if (target.front() != '/') return "only web and mail addresses can be opened";
  std::error_code ec;
  // Links are followed, so a link to a file is judged as that file; with `ec` a failed lookup
  // yields another type rather than an exception.
  const auto kind = std::filesystem::status(std::filesystem::path(target), ec).type();
  if (kind != std::filesystem::file_type::regular && kind != std::filesystem::file_type::directory)
    return "there is no such file or folder";
  return std::nullopt;
}

Result<> open_with_default_app(std::string_view target) {
  if (auto refused = default_app_refusal(target)) return fail(std::move(*refused));
  const auto program = find_trusted_program("xdg-open");
  if (!program) return fail(ErrorKind::not_found, "xdg-open was not found");

  if (auto started = start_detached({program->string(), std::string(target)}); !started)
    return fail(std::strerror(started.error()));
  return {};
}

}  // namespace tavrin::platform
