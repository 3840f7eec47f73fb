#include "services/vault/private_git_config.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include "base/log.h"
#include "client/person_stamp.h"
#include "platform/host.h"
#include "services/vault/git_util.h"
#include "text/case.h"
#include "utils/files/atomic_write.h"
#include "utils/files/file_io.h"

namespace tavrin::services::vault {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kLog = "tavrin::services::vault_repo";
constexpr std::size_t kIdentityValueLimit = 256;
constexpr std::size_t kPersonGitFileLimit = 1 << 20;
constexpr const char* kSystemFile = "/etc/gitconfig";

bool config_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

// Reads one configuration file's text the way git does, for the few things asked of it.
class ConfigReader {
 public:
  explicit ConfigReader(std::string_view text) : text_(text) {}

  template <class Entry>
  void each(Entry entry) {
    while (at_ < text_.size()) {
      skip_blank();
      if (at_ >= text_.size()) break;
      const char c = text_[at_];
      if (c == '\n') {
        ++at_;
      } else if (c == '#' || c == ';') {
        skip_line();
      } else if (c == '[') {
        if (!header()) skip_line();
      } else if (std::isalpha(static_cast<unsigned char>(c))) {
        std::string key;
        while (at_ < text_.size() &&
               (std::isalnum(static_cast<unsigned char>(text_[at_])) || text_[at_] == '-'))
          key += text_[at_++];
        skip_blank();
        std::optional<std::string> v;
        if (at_ < text_.size() && text_[at_] == '=') {
          ++at_;
          v = value();
        } else {
          skip_line();
        }
        if (!section_.empty()) entry(section_, subsection_, text::ascii_lower(key), v);
      } else {
        skip_line();
      }
    }
  }

 private:
  void skip_blank() {
    while (at_ < text_.size() && config_space(text_[at_])) ++at_;
  }
  void skip_line() {
    while (at_ < text_.size() && text_[at_] != '\n') ++at_;
  }

  // "[section]", "[section "sub"]" or the old "[section.sub]"; false when malformed.
  bool header() {
    ++at_;
    std::string name;
    while (at_ < text_.size() &&
           (std::isalnum(static_cast<unsigned char>(text_[at_])) || text_[at_] == '-' || text_[at_] == '.'))
      name += text_[at_++];
    subsection_.reset();
    if (at_ < text_.size() && config_space(text_[at_])) {
      skip_blank();
      if (at_ >= text_.size() || text_[at_] != '"') return false;
      ++at_;
      std::string sub;
      while (at_ < text_.size() && text_[at_] != '"' && text_[at_] != '\n') {
        if (text_[at_] == '\\' && at_ + 1 < text_.size() && text_[at_ + 1] != '\n') ++at_;
        sub += text_[at_++];
      }
      if (at_ >= text_.size() || text_[at_] != '"') return false;
      ++at_;
      subsection_ = std::move(sub);
    } else if (const auto dot = name.find('.'); dot != std::string::npos) {
      subsection_ = text::ascii_lower(name.substr(dot + 1));
      name.resize(dot);
    }
    if (at_ >= text_.size() || text_[at_] != ']' || name.empty()) {
      section_.clear();
      return false;
    }
    ++at_;
    section_ = text::ascii_lower(name);
    return true;
  }

  // The value after "=": quotes taken off, escapes read, a line ended by "\" continued, a
  // comment outside quotes dropped, white space at either end (outside quotes) dropped.
  std::string value() {
    std::string out;
    std::size_t kept = 0;  // the length up to the last character that is not trailing space
    bool quoted = false;
    skip_blank();
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '\n') break;
      if (c == '\\' && at_ < text_.size()) {
        const char e = text_[at_++];
        if (e == '\n') continue;
        if (e == '\r' && at_ < text_.size() && text_[at_] == '\n') {
          ++at_;
          continue;
        }
        out += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'b' ? '\b' : e;
        kept = out.size();
        continue;
      }
      if (c == '"') {
        quoted = !quoted;
        kept = out.size();
        continue;
      }
      if (!quoted && (c == '#' || c == ';')) {
        skip_line();
        break;
      }
      out += c;
      if (quoted || !config_space(c)) kept = out.size();
    }
    out.resize(kept);
    return out;
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::string section_;
  std::optional<std::string> subsection_;
};

bool usable_identity_value(const std::optional<std::string>& value) {
  return value && !value->empty() && value->size() <= kIdentityValueLimit &&
         std::none_of(value->begin(), value->end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

// A value written back in double quotes, so that no character of it starts a comment.
std::string config_quoted(std::string_view value) {
  std::string out = "\"";
  for (char c : value) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The person's files, in the order git reads them (the later wins).
std::vector<fs::path> person_git_files() {
  std::vector<fs::path> files{platform::config_home() / "git" / "config"};
  if (auto home = platform::home_dir()) files.push_back(*home / ".gitconfig");
  return files;
}

// What tells a changed file from an unchanged one: the path, and its identity, size and time.
std::string person_files_signature(const std::vector<fs::path>& files) {
  std::string sig;
  for (const fs::path& file : files) {
    struct stat st {};
    sig += file.string();
    if (::stat(file.c_str(), &st) == 0)
      sig += fmt::format(":{}:{}:{}:{}.{}", st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec,
                         st.st_mtim.tv_nsec);
    sig += '\n';
  }
  return sig;
}

struct AppliedGitConfig {
  std::mutex mu;
  std::string data_home;
  std::string signature;
  std::string search_global;
  bool system = false;
  bool set_once = false;
};

AppliedGitConfig& applied_git_config() {
  static AppliedGitConfig a;
  return a;
}

void set_libgit2_search_path(int level, const std::string& path) {
  git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, level, path.c_str());
}

}  // namespace

void read_person_git_settings(std::string_view text, PersonGitSettings& settings) {
  ConfigReader reader(text);
  reader.each([&](const std::string& section, const std::optional<std::string>& sub, const std::string& key,
                  const std::optional<std::string>& value) {
    std::optional<std::string>* kept = nullptr;
    if (!sub && section == "user" && key == "name") kept = &settings.user_name;
    if (!sub && section == "user" && key == "email") kept = &settings.user_email;
    if (!sub && section == "init" && key == "defaultbranch") kept = &settings.default_branch;
    if (kept && usable_identity_value(value)) {
      *kept = value;
      return;
    }
    std::string name = section + (sub ? ".*" : "") + "." + key;
    if (std::find(settings.not_used.begin(), settings.not_used.end(), name) == settings.not_used.end())
      settings.not_used.push_back(std::move(name));
  });
}

std::string private_git_config_text(const PersonGitSettings& settings) {
  std::string text =
      "# The git settings of Quobel's service, kept by it: the identity and first branch read from\n"
      "# the person's own git files, and nothing else of them. Rewritten when those files change.\n";
  if (settings.user_name || settings.user_email) {
    text += "[user]\n";
    if (settings.user_name) text += "\tname = " + config_quoted(*settings.user_name) + "\n";
    if (settings.user_email) text += "\temail = " + config_quoted(*settings.user_email) + "\n";
  }
  if (settings.default_branch)
    text += "[init]\n\tdefaultBranch = " + config_quoted(*settings.default_branch) + "\n";
  return text;
}

fs::path private_git_config_path() {
  return client::person_stamp_key_path().parent_path() / "git" / ".gitconfig";
}

bool system_git_config_is_roots() {
  struct stat st {};
  return ::lstat(kSystemFile, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == 0 && (st.st_mode & 022) == 0;
}

fs::path private_git_config() {
  AppliedGitConfig& a = applied_git_config();
  std::lock_guard lock(a.mu);
  const fs::path copy = private_git_config_path();
  const std::vector<fs::path> files = person_git_files();
  const std::string signature = person_files_signature(files);
  bool usable = true;
  if (a.data_home != platform::data_home().string() || a.signature != signature) {
    PersonGitSettings settings;
    std::vector<std::string> unread;
    for (const fs::path& file : files) {
      if (!utils::file_io::entry_exists(file)) continue;
      auto text = utils::file_io::read_text(file, kPersonGitFileLimit);
      if (text)
        read_person_git_settings(*text, settings);
      else
        unread.push_back(fmt::format("{} ({})", file.string(), text.error().to_string()));
    }
    auto folder = client::private_folder();
    std::error_code ec;
    if (folder) fs::create_directory(copy.parent_path(), ec);
    auto written = folder ? utils::atomic_write_file_blocking(copy, private_git_config_text(settings), 0600)
                          : Result<void>(std::unexpected(folder.error()));
    if (!written) {
      usable = false;
      TV_WARN(kLog, "vault-sync: the service's git reads no personal git settings: {}",
              written.error().to_string());
    } else {
      a.data_home = platform::data_home().string();
      a.signature = signature;
      if (!settings.not_used.empty())
        TV_INFO(kLog,
                "vault-sync: the service's git takes only user.name, user.email and init.defaultBranch "
                "from ~/.gitconfig and {}; not used there: {}",
                (platform::config_home() / "git" / "config").string(), fmt::join(settings.not_used, ", "));
      for (const std::string& file : unread) TV_WARN(kLog, "vault-sync: cannot read {}", file);
    }
  }
  const std::string global = usable ? copy.parent_path().string() : std::string();
  const bool system = system_git_config_is_roots();
  if (!a.set_once || a.search_global != global || a.system != system) {
    init_libgit2();
    set_libgit2_search_path(GIT_CONFIG_LEVEL_GLOBAL, global);
    set_libgit2_search_path(GIT_CONFIG_LEVEL_XDG, "");
    set_libgit2_search_path(GIT_CONFIG_LEVEL_PROGRAMDATA, "");
    set_libgit2_search_path(GIT_CONFIG_LEVEL_SYSTEM, system ? "/etc" : "");
    a.search_global = global;
    a.system = system;
    a.set_once = true;
  }
  return usable ? copy : fs::path("/dev/null");
}

}  // namespace tavrin::services::vault
