// Which hosted sign-in service ("project") the product account talks to: one per edition that
// has an account, its REST origin and public anonymous key fixed by the build.
#pragma once

#include <optional>
#include <string>

#include "decisions/using_the_app/edition.h"

namespace tavrin::desktop::account {

struct AuthProject {
  // The REST origin without a trailing slash; request paths are appended as they stand.
  std::string url;
  // The public anonymous key (a JWT), sent in the `apikey` header of every request.
  std::string anon_key;
};

// The project of `edition`: Kovrix, Quobel, Brimlo and Nestora have one, the others none. A
// built address that is neither https nor plain http to this machine counts as none, so the
// refresh token never travels in the clear.
std::optional<AuthProject> auth_project_for_edition(decisions::Edition edition);

// This build's project. $QUOBEL_AUTH_URL, when it is an https address or an http address on this
// machine, replaces the built address (a stand-in service in tests); any other value is ignored.
std::optional<AuthProject> this_auth_project();

}  // namespace tavrin::desktop::account
