// A repository's files as git stores them, read as data: beneath the repository's folder through
// no link, regular files only, opened without blocking. A loose reference is a regular file of
// its own holding an id or "ref: <name>", the packed list a regular file of "<id> <name>" lines.
// git and libgit2 follow a link planted among the references, and a reference that names no
// object stops every later fetch and push ("fatal: bad object"): the service reads references
// here and sets aside, with a log line, each that is not one git can use, so that the sync goes
// on. A round's repository (round_repository.h) is read only so.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/file_beneath.h"
#include "utils/files/beneath.h"

namespace tavrin::services::vault {

struct VaultRepo;

// A repository's folder as `root` (opened as it is) and the way below it (".git", or the round
// repository's name in its session folder): everything below `root` is opened through no link.
struct GitFolder {
  std::filesystem::path root;
  std::filesystem::path relative;
  std::filesystem::path path() const { return root / relative; }
};

// A loose reference's stored value: an object id (40 lower-case hex digits) or, for a symbolic
// one, the name of the reference it stands for.
struct StoredRef {
  std::string id;
  std::string target;
};

// The value of a loose reference file as git reads it: "<40 hex>", with nothing, or white space
// and anything after it, or "ref:", white space and a valid reference name; white space at the
// end ("\r\n", "\n\n", a blank) does not count, and a NUL ends the value ("<id>", NUL and more
// is that id). None for anything else.
std::optional<StoredRef> parse_loose_ref(std::string_view text);

struct PackedRef {
  std::string name;
  std::string id;
  friend bool operator==(const PackedRef&, const PackedRef&) = default;
};

// The lines of "packed-refs": each "<id> <name>" in file order, and the lines that are neither
// that, the "# pack-refs" header nor a peeled "^<id>" line. A line ending in "\r\n" is read
// without the "\r" and counted in `mended`: git cannot read it so, and set_aside_unusable_refs
// writes it anew.
struct PackedRefs {
  std::vector<PackedRef> refs;
  std::vector<std::string> invalid;
  std::size_t mended = 0;
};
PackedRefs parse_packed_refs(std::string_view text);

// A file of the repository (`relative` below its folder) opened as data: a regular file reached
// through no link, opened without blocking, for reading. Fails not_found when it is missing, and
// invalid_input when it is a link or no regular file.
Result<utils::OwnedFd> open_git_file(const GitFolder& git, const std::filesystem::path& relative);

// Such a file read whole, at most `limit` bytes: none when it is missing; an error when it is a
// link, no regular file, larger or unreadable.
Result<std::optional<std::string>> read_git_file(const GitFolder& git, const std::filesystem::path& relative,
                                                 std::size_t limit);

// What an entry of a repository's folder is, as it is (a link is a link).
using GitEntryType = platform::EntryType;
using GitEntry = platform::FolderEntry;
// The entries of the folder `relative` below the repository's folder, reached through no link,
// in name order; none when it is missing or no folder.
std::vector<GitEntry> list_git_folder(const GitFolder& git, const std::filesystem::path& relative);

// Whether `name` names a branch: "refs/heads/<name>", a reference name git takes.
bool is_branch_name(std::string_view name);

// The id a reference of the repository names, read as data: its loose file, else its line in
// "packed-refs", a symbolic one followed (at most five steps). None when it is missing or is
// not a valid reference.
std::optional<std::string> read_ref_id(const GitFolder& git, std::string_view name);

// Every reference below "refs/" that names an id, read as data (a loose file over a packed line
// of the same name), sorted by name; symbolic ones and those not valid are left out.
std::vector<PackedRef> read_direct_refs(const GitFolder& git);

// Sets aside each reference of the vault's repository git could not use: a loose one that is a
// link, no regular file, holds no valid value, bears a name git refuses or lies deeper than 64
// folders goes to ".git/refs.set-aside/" (its place below "refs/" kept), one whose object is
// missing or is a link too; a "packed-refs" that is a link goes whole to "packed-refs.set-aside",
// its lines ending in "\r\n" are written anew without the "\r", and each of its lines git's
// reader would stop at (not valid, a peeled line after no reference) or that names such an
// object is taken out (under git's own lock) and added to that file. Then a HEAD git cannot use
// (put_back_unusable_head, or naming an object that is missing or no commit) is put back. Each
// is logged; answers the names set aside. Lock files are left alone.
std::vector<std::string> set_aside_unusable_refs(const VaultRepo& repo);

// Puts the HEAD of the repository at `root` back on a branch of its (the local one the remote's
// HEAD names, else "main", else "master", else the first) when it is a link, no regular file or
// holds no valid value, what it was kept in ".git/HEAD.set-aside"; logged. Works on the files
// alone, before the repository is opened: git and libgit2 cannot open it otherwise.
void put_back_unusable_head(const std::filesystem::path& root);

}  // namespace tavrin::services::vault
