#include <fmt/format.h>

#include "mcp/tool_results.h"
#include "mcp/tool_support/handler_pieces.h"
#include "mcp/tools/app_view/app_view_tools.h"
#include "utils/app_names.h"

namespace tavrin::mcp {

ToolOutcome eval_frontend_tool(const McpToolServer&, const EvalFrontendParams&) {
  if (!read_gui_fda_token())
    return internal_error(fmt::format("GUI app is not running (no FDA token found). Start the {} app first.",
                                      utils::app_name()));
  // The desktop application of this build opens no evaluation port, so whatever listens on it is
  // not ours: the script and the token go nowhere.
  return internal_error(
      "Could not reach GUI app at :21435 \u2014 is it running? Error: this build's app has no evaluation "
      "endpoint");
}

}  // namespace tavrin::mcp
