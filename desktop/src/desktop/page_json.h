// The JSON text of a command's reply to a page.
#pragma once

#include <string>

namespace tavrin::desktop {

// Compact JSON for a page, of any nlohmann JSON type. Replies carry texts from the service and
// the vault's files: a byte that is not UTF-8 is shown replaced rather than failing the reply.
template <class Json>
std::string page_json(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace tavrin::desktop
