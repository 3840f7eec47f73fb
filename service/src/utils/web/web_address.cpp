/*
 * Parses the address before judging it, so text that is no absolute URI is refused; an IPv6 host
 * keeps its brackets, hence "[::1]".
 */
#include "utils/web/web_address.h"

#include <boost/url/parse.hpp>

namespace tavrin::utils {

bool https_or_loopback_http(std::string_view url) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return false;
  const auto scheme = parsed->scheme();
  if (scheme == "https") return true;
  if (scheme != "http") return false;
  const auto host = parsed->host();
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

}  // namespace tavrin::utils
