/*
 * Keeps the program's version text behind a mutex and cuts the package version and commit from it.
 * Readers parse a copy, so the lock is not held meanwhile.
 */
#include "cli/program_version.h"

#include <mutex>

namespace tavrin::cli {
namespace {
std::mutex mutex;
std::string version_text;

std::string copy_text() {
  std::lock_guard lock(mutex);
  return version_text;
}
}  // namespace

void set_program_version(std::string_view text) {
  std::lock_guard lock(mutex);
  version_text = text;
}

std::string program_package_version() {
  auto text = copy_text();
  // Without a blank, find gives npos and substr keeps the whole text.
  return text.substr(0, text.find(' '));
}

std::string program_commit() {
  auto text = copy_text();
  auto open = text.find('(');
  if (open == std::string::npos) return "000000000";
  // The commit ends at a blank or the closing bracket, whichever comes first.
  auto end = text.find_first_of(" )", open + 1);
  if (end == std::string::npos || end == open + 1) return "000000000";
  return text.substr(open + 1, end - open - 1);
}

}  // namespace tavrin::cli
