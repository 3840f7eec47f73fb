// Which web addresses may be used where something must not be read or altered on the way.
#pragma once

#include <string_view>

namespace tavrin::utils {

// True for an https address, and for plain http only to this machine (127.0.0.1, localhost,
// [::1]): a stand-in server in tests, never a peer on the network.
bool https_or_loopback_http(std::string_view url);

}  // namespace tavrin::utils
