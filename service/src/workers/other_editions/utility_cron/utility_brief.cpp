#include "workers/other_editions/utility_cron/utility_brief.h"

#include <fmt/format.h>

#include "texts/embedded_texts.h"

namespace tavrin::workers {

std::string utility_cron_brief(std::string_view now_utc, const std::filesystem::path& vault,
                               std::string_view tools, std::string_view app_name) {
  return fmt::format(fmt::runtime(texts::utility_brief()), fmt::arg("now", now_utc),
                     fmt::arg("app", app_name), fmt::arg("vault", vault.string()), fmt::arg("tools", tools));
}

}  // namespace tavrin::workers
