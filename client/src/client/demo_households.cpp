#include "client/demo_households.h"

#include <sys/stat.h>

#include "client/private_records.h"
#include "platform/host.h"

namespace tavrin::client {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kDemoRecordName = "demo-households";

}  // namespace

fs::path demo_households_file() {
  return private_record_file(kDemoRecordName);
}

fs::path demo_household_folder(const fs::path& home) {
  return home / "Quobel Demo";
}

bool is_demo_household(const fs::path& vault) {
  const std::string key = private_record_path_key(vault);
  if (private_record_line(kDemoRecordName, key)) return true;
  const auto home = platform::home_dir();
  if (!home || key != private_record_path_key(demo_household_folder(*home))) return false;
  struct stat st {};
  if (::lstat((vault / ".quobel" / "demo-household").c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return record_demo_household(vault).has_value();
}

Result<void> record_demo_household(const fs::path& vault) {
  const std::string key = private_record_path_key(vault);
  return put_private_record_line(kDemoRecordName, key, key);
}

}  // namespace tavrin::client
