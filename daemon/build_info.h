// Facts fixed when the program was built.
#pragma once

namespace tavrin {

// The short commit hash of the build (nine hexadecimal digits), "000000000" outside git.
const char* build_commit();
// The branch the build was made from, "unknown" outside git.
const char* build_branch();
// The package version, such as "0.2.2".
const char* package_version();

}  // namespace tavrin
