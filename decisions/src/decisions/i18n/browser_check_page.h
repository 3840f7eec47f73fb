// The address of the product site's page that the browser self-test opens, in the site's
// language for the reader's locale.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrin::decisions {

// The product site's base address (scheme and host, no trailing "/"), set at build time with
// the CMake setting QUOBEL_PRODUCT_SITE.
std::string_view product_site_base();

// "<base>/browser-automation-works", or "<base>/<segment>/browser-automation-works" when the
// locale's language has a site segment (English and languages the site lacks have none).
std::string browser_check_page_url(std::optional<std::string_view> locale_tag);

}  // namespace tavrin::decisions
