// Reading a tool's parameter record from a call's `arguments`: absent arguments read as an empty
// object; a failed read is the -32602 error "failed to deserialize parameters: <reader's text>"
// without data; a text that holds a NUL is refused the same way ("<key>: must not contain a NUL
// character"). Include from .cpp files only (it brings in the JSON reader).
#pragma once

#include <utility>
#include <variant>

#include "codec/json_read.h"
#include "mcp/tool_router.h"
#include "utils/nul_text.h"

namespace tavrin::mcp {

ProtocolError parameter_error(const Error& reader_error);

template <class R>
std::variant<R, ProtocolError> extract_tool_params(ToolCall& call) {
  nlohmann::json arguments = call.arguments ? std::move(*call.arguments) : nlohmann::json::object();
  call.arguments.reset();
  auto record = codec::from_json_value<R>(arguments);
  if (!record) return parameter_error(record.error());
  // Paths, names and ids are refused whole when they hold a NUL (utils/nul_text.h).
  if (auto key = utils::first_nul_field(*record))
    return parameter_error(Error(ErrorKind::invalid_input, *key + ": " + std::string(utils::kNulRefusal)));
  return std::move(*record);
}

// Registration of a tool whose record is read by the shared reader.
template <class R>
void add_record_tool(ToolTable& table, Tool tool, RecordHandler<R> handler,
                     decisions::ToolGroup family = decisions::ToolGroup::core) {
  add_tool<R>(table, std::move(tool), RecordExtraction<R>(&extract_tool_params<R>), std::move(handler),
              family);
}

}  // namespace tavrin::mcp
