// The first filling of the life map from the people of the registry: the map file, a who file
// and a party record for each person, with log lines drawn from photos and months. Only files
// the notes snapshot lacks are made; existing records are never rewritten.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "decisions/other_editions/life_records/person_kind.h"
#include "decisions/other_editions/naf_records/map_folders.h"

namespace tavrin::decisions {

// A file for the caller to write: vault-relative path ("/" separators) and full text.
struct NewFile {
  std::string path;
  std::string text;
  friend bool operator==(const NewFile&, const NewFile&) = default;
};

// The new files in the order they are to be written: "Notes/tavrin/maps/life/map.md" named
// after the household ("You" when unnamed) when missing, then per person in list order its who
// file and its party record, each only when missing (an existing party record stops the
// person's files there). A person's slug is `slug`, else made from `name`; a person with an
// empty slug, a slug an earlier person had, or a slug that is not one plain file name
// ("/", "\", ":", "." or "..") is skipped.
std::vector<NewFile> import_life_people(const std::vector<Person>& people,
                                        const std::optional<std::string>& household,
                                        const NotesSnapshot& notes, std::string_view today);

}  // namespace tavrin::decisions
