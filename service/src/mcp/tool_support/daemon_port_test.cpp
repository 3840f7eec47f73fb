/*
 * Drives the lookup through its host hook, first unset, then empty, throwing and answering; one
 * server value is reused, so each assignment replaces the hook before it.
 */
#include "mcp/tool_support/daemon_port.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace tavrin::mcp {
namespace {

TEST(DaemonPortForToolTest, TheHostsAnswerOrTheOneFailureText) {
  McpToolServer server;
  EXPECT_EQ(find_daemon_port_for_tool(server).error().to_string(), kNoDaemonForVault);
  server.host.find_daemon_port = [] { return std::optional<std::uint16_t>(); };
  EXPECT_EQ(find_daemon_port_for_tool(server).error().to_string(), kNoDaemonForVault);
  server.host.find_daemon_port = []() -> std::optional<std::uint16_t> {
    throw std::runtime_error("probe broke");
  };
  EXPECT_EQ(find_daemon_port_for_tool(server).error().to_string(), kNoDaemonForVault);
  // The blocking lookup runs on a thread of its own.
  const auto caller = std::this_thread::get_id();
  std::thread::id ran_on;
  server.host.find_daemon_port = [&] {
    ran_on = std::this_thread::get_id();
    return std::optional<std::uint16_t>(21441);
  };
  EXPECT_EQ(find_daemon_port_for_tool(server), 21441);
  // `ran_on` is written on the probe thread and read here without a lock, which holds because the
  // probe is joined before the call returns.
  EXPECT_NE(ran_on, caller);
}

}  // namespace
}  // namespace tavrin::mcp
