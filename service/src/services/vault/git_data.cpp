#include "services/vault/git_data.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <system_error>

#include "base/log.h"
#include "platform/atomic_file.h"
#include "platform/file_beneath.h"
#include "platform/owned_fd.h"
#include "services/vault/git_util.h"
#include "services/vault/vault_repo.h"
#include "text/truncate.h"
#include "utils/files/beneath.h"
#include "utils/files/io_error.h"

namespace tavrin::services::vault {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLog = "tavrin::services::vault_repo";
// A reference file holds one id or name: far less than this.
constexpr std::size_t kRefFileLimit = 4096;
constexpr std::size_t kPackedRefsLimit = std::size_t{256} << 20;
constexpr int kRefFolderDepth = 64;
constexpr int kSymbolicSteps = 5;
// libgit2 takes no reference name longer than this (its GIT_REFNAME_MAX): a longer one would
// stop every fetch and push it makes.
constexpr std::size_t kRefNameLimit = 1024;
// What git's own reader counts as white space around a value (not '\v' nor '\f').
constexpr std::string_view kGitSpace = " \t\n\r";

bool is_git_space(char c) {
  return kGitSpace.find(c) != std::string_view::npos;
}

bool is_object_id(std::string_view text) {
  return text.size() == 40 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

std::string lower_id(std::string_view id) {
  std::string out(id);
  for (char& c : out)
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool is_reference_name(const std::string& name) {
  if (name.size() > kRefNameLimit) return false;
  // As git checks names (check-ref-format): no control byte, DEL among them, which libgit2
  // lets through; and a NUL would end the name libgit2 reads.
  if (std::any_of(name.begin(), name.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
    return false;
  ensure_libgit2();
  int valid = 0;
  return git_reference_name_is_valid(&valid, name.c_str()) == 0 && valid != 0;
}

// One file met below "refs/": its value, or why git could not use it as it is stored.
struct RefFile {
  std::string name;
  std::optional<StoredRef> value;
  std::string fault;
};

void list_ref_files(const GitFolder& git, const std::string& folder, int depth, std::vector<RefFile>& out) {
  for (const GitEntry& entry : list_git_folder(git, folder)) {
    const std::string name = folder + "/" + entry.name;
    switch (entry.type) {
      case GitEntryType::folder:
        if (depth < kRefFolderDepth)
          list_ref_files(git, name, depth + 1, out);
        else
          out.push_back({name, std::nullopt, fmt::format("deeper than {} folders", kRefFolderDepth)});
        break;
      case GitEntryType::link:
        out.push_back({name, std::nullopt, "a link"});
        break;
      case GitEntryType::other:
        out.push_back({name, std::nullopt, "not a regular file"});
        break;
      case GitEntryType::file: {
        // A writer's lock: git's own, in the middle of an update.
        if (entry.name.ends_with(".lock")) break;
        auto text = read_git_file(git, name, kRefFileLimit);
        if (!text) {
          out.push_back({name, std::nullopt, text.error().to_string()});
        } else if (*text) {  // else gone meanwhile
          auto value = parse_loose_ref(**text);
          if (!is_reference_name(name))
            out.push_back({name, std::nullopt, "a name git refuses"});
          else if (!value)
            out.push_back({name, std::nullopt, "it holds no id and no reference name"});
          else
            out.push_back({name, std::move(value), {}});
        }
        break;
      }
    }
  }
}

std::vector<RefFile> loose_ref_files(const GitFolder& git) {
  std::vector<RefFile> out;
  list_ref_files(git, "refs", 0, out);
  return out;
}

// Why the object `id` cannot be read as data: its loose file is a link (or its folder is), or
// the repository has no such object; empty when it is fine.
std::string object_fault(const GitFolder& git, git_odb* odb, const std::string& id) {
  const fs::path folder = git.relative / "objects" / id.substr(0, 2);
  auto dir = utils::open_beneath(git.root, folder, O_PATH | O_DIRECTORY);
  if (!dir && errno != ENOENT) return "its object's folder is not one";
  if (dir) {
    struct stat st {};
    if (::fstatat(dir->get(), id.substr(2).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode))
      return "its object is a link or no file";
  }
  git_oid oid;
  if (git_oid_fromstr(&oid, id.c_str()) != 0 || !git_odb_exists(odb, &oid)) return "it names no object here";
  return {};
}

// A free place below `folder` for `relative`: the name itself, else with ".2", ".3", … after it.
fs::path free_place(const fs::path& folder, const fs::path& relative) {
  fs::path place = folder / relative;
  std::error_code ec;
  for (int n = 2; fs::exists(fs::symlink_status(place, ec)); ++n)
    place = folder / (relative.string() + "." + std::to_string(n));
  return place;
}

void log_set_aside(const std::string& name, std::string_view why, const fs::path& aside) {
  TV_WARN(kLog, "vault-sync: {} is not a reference git can use ({}); set aside in {} — the sync goes on",
          name, why, aside.string());
}

// One "<id> <name>" line of "packed-refs"; none for any other line.
std::optional<PackedRef> packed_ref_line(std::string_view line) {
  if (line.size() <= 41 || line[40] != ' ' || !is_object_id(line.substr(0, 40))) return std::nullopt;
  std::string name(line.substr(41));
  if (!name.starts_with("refs/") || !is_reference_name(name)) return std::nullopt;
  return PackedRef{std::move(name), lower_id(line.substr(0, 40))};
}

// The lines of "packed-refs" as git's reader takes them: the header only as the first line, a
// peeled line only right after a reference's line; any other line stops git ("unexpected
// line"). `why` is empty for a line git takes. A line ending in "\r\n" (an editor's or another
// system's) git takes for a name with a carriage return in it and stops too; it is read without
// the "\r", as the line it was meant to be, and `mended` says so.
struct PackedLine {
  std::string_view text;
  std::optional<PackedRef> ref;
  bool peeled = false;
  bool mended = false;
  std::string_view why;
};

std::vector<PackedLine> packed_lines(std::string_view text) {
  std::vector<PackedLine> out;
  bool after_ref = false;
  for (bool first = true; !text.empty(); first = false) {
    const auto end = text.find('\n');
    PackedLine line;
    line.text = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.text.ends_with('\r')) {
      line.text.remove_suffix(1);
      line.mended = true;
    }
    if (line.text.starts_with('^')) {
      line.peeled = true;
      if (!after_ref)
        line.why = "a peeled line after no reference";
      else if (!is_object_id(line.text.substr(1)))
        line.why = "a peeled line that holds no id";
      after_ref = false;
    } else if (first && line.text.starts_with("# pack-refs with:")) {
      after_ref = false;
    } else if ((line.ref = packed_ref_line(line.text))) {
      after_ref = true;
    } else {
      line.why = "the line holds no id and reference name";
      after_ref = false;
    }
    out.push_back(line);
  }
  return out;
}

// `contents` put in place as `name` of the repository's folder `folder` as git changes its own
// files (platform::GitLockFile): written whole beside it, placed as "<name>.lock" only where no
// lock stands, then renamed over `name`. `still`, run once the lock stands, says whether the
// change still holds; a false answer drops the lock. EEXIST when another program holds the lock,
// ECANCELED when `still` said no, else 0 or the errno of the failure; no lock of ours stays.
int put_under_git_lock(const fs::path& folder, const char* name, std::string_view contents,
                       const std::function<bool()>& still) {
  const utils::OwnedFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir) return errno;
  const platform::GitLockFile lock{dir.get(), name};
  const std::string temporary = platform::temporary_name_for(name);
  platform::FileIdentity ours;
  if (const int err = lock.write(temporary.c_str(), contents, &ours); err != 0) return err;
  if (const int err = lock.place(temporary.c_str()); err != 0) {
    ::unlinkat(dir.get(), temporary.c_str(), 0);
    return err;
  }
  if (still && !still()) {
    lock.drop(ours);
    return ECANCELED;
  }
  if (const int err = lock.put(ours); err != 0) {
    lock.drop(ours);
    return err;
  }
  return 0;
}

// Rewrites "packed-refs" under git's lock without its lines that are not valid and those of the
// references in `unusable` (each with why), a dropped line's peeled line with it; what goes is
// added to "packed-refs.set-aside" and logged. False when another writer holds the lock.
bool rewrite_packed_refs(const GitFolder& git, const std::map<std::string, std::string>& unusable,
                         std::vector<std::string>& set_aside) {
  const fs::path folder = git.path();
  auto now = read_git_file(git, "packed-refs", kPackedRefsLimit);
  if (!now || !*now) return true;
  std::string kept, dropped;
  std::vector<std::pair<std::string, std::string>> gone;  // what, why
  bool dropping = false;                                  // a dropped reference's peeled line goes with it
  std::size_t mended = 0;
  for (const PackedLine& line : packed_lines(**now)) {
    mended += line.mended ? 1 : 0;
    bool drop = false;
    if (line.peeled && dropping) {
      drop = true;
    } else if (!line.why.empty()) {
      drop = dropping = true;
      gone.emplace_back(text::prefix_within_bytes(line.text, 80), std::string(line.why));
    } else if (auto why = line.ref ? unusable.find(line.ref->name) : unusable.end(); why != unusable.end()) {
      drop = dropping = true;
      gone.emplace_back(line.ref->name, why->second);
    } else {
      dropping = false;
    }
    // Every line kept ends in a line feed: git stops at a last line without one.
    (drop ? dropped : kept).append(line.text).push_back('\n');
  }
  if (gone.empty() && mended == 0 && ((**now).empty() || (**now).ends_with('\n'))) return true;
  // Read again under the lock: a writer may have rewritten it since, and its change is kept.
  const auto unchanged = [&] {
    auto again = read_git_file(git, "packed-refs", kPackedRefsLimit);
    return again && *again && **again == **now;
  };
  if (const int err = put_under_git_lock(folder, "packed-refs", kept, unchanged); err != 0) {
    if (err == EEXIST || err == ECANCELED) return false;
    TV_WARN(kLog, "vault-sync: {} could not be rewritten without its unusable lines: {}",
            (folder / "packed-refs").string(), std::system_category().message(err));
    return true;
  }
  const fs::path aside = folder / "packed-refs.set-aside";
  // Only lines set aside make the file: a mend alone sets nothing aside.
  const int out = dropped.empty()
                      ? -1
                      : ::open(aside.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (out >= 0) {
    utils::OwnedFd owned(out);
    (void)platform::write_all(out, dropped);
  }
  for (const auto& [what, why] : gone) {
    log_set_aside(what, why, aside);
    set_aside.push_back(what);
  }
  if (mended != 0)
    TV_WARN(kLog,
            "vault-sync: {} had {} line(s) ending in a carriage return, which git cannot read; written anew "
            "without it — the sync goes on",
            (folder / "packed-refs").string(), mended);
  return true;
}

// The branch HEAD goes back to when it is no HEAD git can use: the local branch the remote's
// HEAD names, else "main", else "master", else the first there is; "main" in a repository
// without branches (an unborn one, as a new repository's).
std::string kept_branch(const GitFolder& git) {
  std::vector<std::string> heads;
  for (const PackedRef& ref : read_direct_refs(git))
    if (ref.name.starts_with("refs/heads/")) heads.push_back(ref.name);
  const auto has = [&](const std::string& name) { return std::ranges::find(heads, name) != heads.end(); };
  constexpr std::string_view kOriginRefs = "refs/remotes/origin/";
  if (auto origin = read_git_file(git, "refs/remotes/origin/HEAD", kRefFileLimit); origin && *origin)
    if (auto value = parse_loose_ref(**origin); value && value->target.starts_with(kOriginRefs))
      if (std::string local = "refs/heads/" + value->target.substr(kOriginRefs.size()); has(local))
        return local;
  for (const char* name : {"refs/heads/main", "refs/heads/master"})
    if (has(name)) return name;
  return heads.empty() ? "refs/heads/main" : heads.front();
}

// Why the repository's HEAD is none git can use (a link, no regular file, no value, an object
// that is missing or no commit; the object only looked at with `odb`); empty when it is one.
// A missing HEAD is no repository's, and is left to whoever opens it.
std::string head_fault(const GitFolder& git, git_odb* odb) {
  auto text = read_git_file(git, "HEAD", kRefFileLimit);
  if (!text) return text.error().to_string();
  if (!*text) return {};
  const auto value = parse_loose_ref(**text);
  if (!value) return "it holds no id and no reference name";
  if (value->id.empty() || !odb) return {};
  git_oid oid;
  std::size_t size = 0;
  git_object_t type = GIT_OBJECT_INVALID;
  if (git_oid_fromstr(&oid, value->id.c_str()) != 0 || git_odb_read_header(&size, &type, odb, &oid) != 0)
    return "it names no object here";
  if (type != GIT_OBJECT_COMMIT) return "it names no commit";
  return {};
}

// HEAD written anew on kept_branch under git's lock, what it was kept beside it (a link as the
// link, a file as a copy: HEAD is never missing meanwhile). Logged.
void put_back_head(const GitFolder& git, const std::string& why) {
  const std::string branch = kept_branch(git);
  const fs::path folder = git.path();
  const fs::path head = folder / "HEAD";
  const fs::path aside = free_place(folder, "HEAD.set-aside");
  // Kept aside once the lock stands, just before the new HEAD goes in.
  const auto keep_aside = [&] {
    std::error_code ec;
    const auto status = fs::symlink_status(head, ec);
    if (fs::is_symlink(status)) {
      const fs::path target = fs::read_symlink(head, ec);
      if (!ec) fs::create_symlink(target, aside, ec);
    } else if (fs::is_regular_file(status)) {
      fs::copy_file(head, aside, ec);
    } else if (fs::exists(status)) {
      fs::rename(head, aside, ec);  // a folder or the like cannot be written over
    }
    return true;
  };
  if (const int err = put_under_git_lock(folder, "HEAD", "ref: " + branch + "\n", keep_aside); err != 0) {
    if (err == EEXIST)
      TV_WARN(kLog, "vault-sync: HEAD is none git can use ({}) and is being written by another", why);
    else
      TV_WARN(kLog, "vault-sync: HEAD is none git can use ({}) and could not be put back on {}: {}", why,
              branch, std::system_category().message(err));
    return;
  }
  TV_WARN(
      kLog,
      "vault-sync: HEAD was none git can use ({}); put back on {}, what it was kept in {} — the sync goes on",
      why, branch, aside.string());
}

}  // namespace

bool is_branch_name(std::string_view name) {
  return name.starts_with("refs/heads/") && name.size() > 11 && is_reference_name(std::string(name));
}

void put_back_unusable_head(const fs::path& root) {
  const GitFolder git{root, ".git"};
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(git.path(), ec))) return;
  if (std::string why = head_fault(git, nullptr); !why.empty()) put_back_head(git, why);
}

std::optional<StoredRef> parse_loose_ref(std::string_view text) {
  while (!text.empty() && is_git_space(text.back())) text.remove_suffix(1);
  // git reads the value as a C string: a NUL ends it, and what follows is never looked at.
  text = text.substr(0, text.find('\0'));
  if (text.starts_with("ref:")) {
    text.remove_prefix(4);
    while (!text.empty() && is_git_space(text.front())) text.remove_prefix(1);
    const std::string target(text);
    if (!target.starts_with("refs/") || !is_reference_name(target)) return std::nullopt;
    return StoredRef{{}, target};
  }
  // As git reads it: the id, then nothing or white space and whatever follows (FETCH_HEAD's form).
  if (text.size() < 40 || !is_object_id(text.substr(0, 40)) || (text.size() > 40 && !is_git_space(text[40])))
    return std::nullopt;
  return StoredRef{lower_id(text.substr(0, 40)), {}};
}

PackedRefs parse_packed_refs(std::string_view text) {
  PackedRefs out;
  for (PackedLine& line : packed_lines(text)) {
    out.mended += line.mended ? 1 : 0;
    if (!line.why.empty())
      out.invalid.emplace_back(line.text);
    else if (line.ref)
      out.refs.push_back(std::move(*line.ref));
  }
  return out;
}

Result<utils::OwnedFd> open_git_file(const GitFolder& git, const fs::path& relative) {
  auto opened = utils::open_beneath(git.root, git.relative / relative, O_RDONLY | O_NONBLOCK);
  if (!opened) {
    if (errno == ENOENT) return fail(ErrorKind::not_found, "missing");
    if (utils::leaves_folder(opened.error())) return fail(ErrorKind::invalid_input, "a link");
    return fail(std::move(opened.error()));
  }
  struct stat st {};
  if (::fstat(opened->get(), &st) != 0) return fail(utils::io_error(errno));
  if (!S_ISREG(st.st_mode)) return fail(ErrorKind::invalid_input, "not a regular file");
  return std::move(*opened);
}

Result<std::optional<std::string>> read_git_file(const GitFolder& git, const fs::path& relative,
                                                 std::size_t limit) {
  auto opened = open_git_file(git, relative);
  if (!opened) {
    if (opened.error().is(ErrorKind::not_found)) return std::optional<std::string>();
    return fail(std::move(opened.error()));
  }
  platform::FileRead read = platform::read_opened_file(opened->get(), {.limit = limit});
  switch (read.fault) {
    case platform::FileFault::none:
      return std::optional<std::string>(std::move(read.bytes));
    case platform::FileFault::not_plain:
      return fail(ErrorKind::invalid_input, "not a regular file");
    case platform::FileFault::too_large:
      return fail(ErrorKind::invalid_input, fmt::format("larger than {} bytes", limit));
    default:
      return fail(utils::io_error(read.err));
  }
}

std::vector<GitEntry> list_git_folder(const GitFolder& git, const fs::path& relative) {
  auto folder = utils::open_beneath(git.root, git.relative / relative, O_RDONLY | O_DIRECTORY);
  if (!folder) return {};
  return platform::list_folder(folder->get());
}

std::optional<std::string> read_ref_id(const GitFolder& git, std::string_view wanted) {
  std::string name(wanted);
  std::optional<PackedRefs> packed;
  for (int step = 0; step < kSymbolicSteps; ++step) {
    if (!name.starts_with("refs/") || !is_reference_name(name)) return std::nullopt;
    auto loose = read_git_file(git, name, kRefFileLimit);
    if (!loose) return std::nullopt;
    if (*loose) {
      auto value = parse_loose_ref(**loose);
      if (!value) return std::nullopt;
      if (!value->id.empty()) return value->id;
      name = value->target;
      continue;
    }
    if (!packed) {
      auto text = read_git_file(git, "packed-refs", kPackedRefsLimit);
      if (!text) return std::nullopt;
      packed = parse_packed_refs(text->value_or(std::string()));
    }
    for (const PackedRef& ref : packed->refs)
      if (ref.name == name) return ref.id;
    return std::nullopt;
  }
  return std::nullopt;
}

std::vector<PackedRef> read_direct_refs(const GitFolder& git) {
  std::map<std::string, std::string> ids;
  for (const RefFile& file : loose_ref_files(git))
    if (file.value && !file.value->id.empty() && is_reference_name(file.name))
      ids[file.name] = file.value->id;
  if (auto text = read_git_file(git, "packed-refs", kPackedRefsLimit); text && *text)
    for (PackedRef& ref : parse_packed_refs(**text).refs) ids.try_emplace(ref.name, std::move(ref.id));
  std::vector<PackedRef> out;
  for (auto& [name, id] : ids) out.push_back({name, std::move(id)});
  return out;
}

namespace {

void set_aside_refs(const GitFolder& git, git_odb* odb, std::vector<std::string>& set_aside) {
  std::error_code ec;

  const fs::path loose_aside = git.path() / "refs.set-aside";
  for (const RefFile& file : loose_ref_files(git)) {
    std::string why = file.fault;
    if (why.empty() && file.value && !file.value->id.empty()) why = object_fault(git, odb, file.value->id);
    if (why.empty()) continue;
    const fs::path place = free_place(loose_aside, fs::path(file.name).lexically_relative("refs"));
    fs::create_directories(place.parent_path(), ec);
    fs::rename(git.path() / file.name, place, ec);
    if (ec) {
      TV_WARN(kLog, "vault-sync: {} is not a reference git can use ({}) and cannot be set aside: {}",
              file.name, why, ec.message());
      continue;
    }
    log_set_aside(file.name, why, place);
    set_aside.push_back(file.name);
  }

  auto packed = read_git_file(git, "packed-refs", kPackedRefsLimit);
  if (!packed) {
    const fs::path place = free_place(git.path(), "packed-refs.set-aside");
    fs::rename(git.path() / "packed-refs", place, ec);
    if (!ec) {
      log_set_aside("packed-refs", packed.error().to_string(), place);
      set_aside.emplace_back("packed-refs");
    }
    return;
  }
  if (!*packed) return;
  std::map<std::string, std::string> unusable;
  const PackedRefs lines = parse_packed_refs(**packed);
  for (const PackedRef& ref : lines.refs)
    if (std::string why = object_fault(git, odb, ref.id); !why.empty()) unusable.emplace(ref.name, why);
  const bool unterminated = !(**packed).empty() && !(**packed).ends_with('\n');
  if ((!unusable.empty() || !lines.invalid.empty() || lines.mended != 0 || unterminated) &&
      !rewrite_packed_refs(git, unusable, set_aside))
    TV_INFO(kLog, "vault-sync: packed-refs is being written by git; its unusable lines are set aside later");
}

}  // namespace

std::vector<std::string> set_aside_unusable_refs(const VaultRepo& vault) {
  std::vector<std::string> set_aside;
  const GitFolder git{vault.root, ".git"};
  std::error_code ec;
  if (!vault.repo() || !fs::is_directory(fs::symlink_status(git.path(), ec))) return set_aside;
  git_odb* raw_odb = nullptr;
  if (git_repository_odb(&raw_odb, vault.repo()) != 0) return set_aside;
  GitPtr<git_odb, git_odb_free> odb(raw_odb);
  set_aside_refs(git, odb.get(), set_aside);
  // After the references: the branch HEAD goes back on is one git can use.
  if (std::string why = head_fault(git, odb.get()); !why.empty()) put_back_head(git, why);
  return set_aside;
}

}  // namespace tavrin::services::vault
