/*
 * Checks which ports may hold an Ollama server and which one the resolver picks. The first tests
 * parse port lists and host values into candidates and a user port. The resolver tests then start
 * fake servers on real loopback ports and vary the port file, so a pick depends on what answers
 * there. The last tests cover the port-use and version probes and the mode of the published file.
 */
#include "integrations/ollama/port_discovery.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>

#include "integrations/ollama/ollama_test_fake.h"

namespace tavrin::integrations::ollama {
namespace {

// 21434 stands apart from the run after it: 21460 to 21474 is 15 ports, which with the first makes
// 16.
TEST(OllamaPorts, DefaultsAndTheTestOverride) {
  auto defaults = ollama_default_ports();
  ASSERT_EQ(defaults.candidates.size(), 16u);
  EXPECT_EQ(defaults.candidates.front(), 21434);
  EXPECT_EQ(defaults.candidates[1], 21460);
  EXPECT_EQ(defaults.candidates.back(), 21474);
  EXPECT_EQ(defaults.user_port, 11434);

  auto listed = ollama_ports_from("40001,40002");
  EXPECT_EQ(listed.candidates, (std::vector<std::uint16_t>{40001, 40002}));
  EXPECT_EQ(listed.user_port, 0);  // tests never reach a server the user runs
  // One bad entry drops the whole list: "40001,x" does not keep 40001. 70000 is past the 65535 a
  // port can hold.
  for (const char* bad : {"", "40001,x", "0", "70000", ","})
    EXPECT_EQ(ollama_ports_from(bad).candidates, defaults.candidates) << bad;
}

TEST(OllamaPorts, OllamaHostNamesTheUsersPortOnLoopbackOnly) {
  const std::pair<const char*, std::optional<std::uint16_t>> cases[] = {
      {nullptr, std::nullopt},
      {"", std::nullopt},
      {"127.0.0.1:11500", 11500},
      {"http://localhost:11501/", 11501},
      {":11502", 11502},
      {"0.0.0.0:11503", 11503},
      {"[::1]:11504", 11504},
      {"localhost", 11434},
      {"[::1]", 11434},
      {"192.168.1.20:11434", std::nullopt},
      {"ollama.example.com", std::nullopt},
      {"127.0.0.1:port", std::nullopt},
      {"127.0.0.1:0", std::nullopt},
      {"[::1", std::nullopt},
  };
  for (const auto& [value, port] : cases)
    EXPECT_EQ(ollama_host_port(value), port) << (value ? value : "unset");
}

TEST(OllamaPortResolve, TrustsOnlyAnOllamaOfOursAndPrefersTheCandidates) {
  testing::TempDir dir;
  const auto port_file = dir / "ollama.port";
  FakeOllamaServer first, second, user;
  FakeOllamaServer not_ollama(nlohmann::json{{"version", nullptr}});
  // The port of a server that is gone by the closing brace, so nothing listens there during the
  // cases.
  std::uint16_t nobody;
  {
    FakeOllamaServer gone;
    nobody = gone.port();
  }
  // The dead port and the server that is not Ollama come ahead of `first`, so getting `first`
  // shows that both were skipped. `second` comes after it, so only the port file can select it.
  OllamaPorts ports{{nobody, not_ollama.port(), first.port(), second.port()}, user.port()};

  struct Case {
    const char* name;
    const char* file;  // nullptr: no port file
    std::uint16_t expected;
  };
  // The table keeps bare pointers into these strings, so they must outlive it.
  const std::string second_text = std::to_string(second.port()) + "\n";
  const std::string nobody_text = std::to_string(nobody);
  const Case cases[] = {
      {"no file: the first candidate with a server", nullptr, first.port()},
      {"the file's port with its line end", second_text.c_str(), second.port()},
      {"a port outside ours is ignored", "8080", first.port()},
      {"a stale file is ignored", nobody_text.c_str(), first.port()},
      {"not a number", "abc", first.port()},
  };
  for (const Case& c : cases) {
    // Each case starts without a file, so the text of the case before cannot decide it.
    std::filesystem::remove(port_file);
    if (c.file) testing::write_file(port_file, c.file);
    EXPECT_EQ(ollama_resolve_port(ports, port_file), c.expected) << c.name;
  }
  std::filesystem::remove(port_file);
  // A plain blocking open of a FIFO for reading waits for a writer. None ever comes here, so such
  // an open would hang the test.
  ASSERT_EQ(::mkfifo(port_file.c_str(), 0600), 0);
  EXPECT_EQ(ollama_resolve_port(ports, port_file), first.port()) << "a FIFO is not waited on";
  std::filesystem::remove(port_file);
  OllamaPorts no_candidates{{nobody, not_ollama.port()}, user.port()};
  EXPECT_EQ(ollama_resolve_port(no_candidates, port_file), user.port());  // the user's server comes last
  // User port 0 means there is none to fall back on, so the result is empty.
  OllamaPorts nothing{{nobody, not_ollama.port()}, 0};
  EXPECT_EQ(ollama_resolve_port(nothing, port_file), std::nullopt);
}

// A round that took the sidecar's first port (or the user's) before its network was its own: a
// server that answers as Ollama does, run in a namespace of its own, is passed over.
TEST(OllamaPortResolve, PassesOverAServerInAnAgentsSandbox) {
  testing::TempDir dir;
  const auto port_file = dir / "ollama.port";
  std::optional<FakeOllamaServer> sandboxed;
  try {
    // Built inside the optional so that a throw can be caught here while the server still outlives
    // the try block.
    sandboxed.emplace(nlohmann::json::object(), 0, FakeServerPlace::sandbox);
  } catch (const std::exception& e) {
    GTEST_SKIP() << "bubblewrap cannot make a namespace here: " << e.what();
  }
  FakeOllamaServer person;
  ASSERT_TRUE(ollama_server_version(sandboxed->port()).has_value());  // it answers as Ollama does
  // The sandboxed server is named by the file and is also the first candidate, so reaching
  // `person` shows that neither route accepts it.
  testing::write_file(port_file, std::to_string(sandboxed->port()));
  OllamaPorts ports{{sandboxed->port(), person.port()}, 0};
  EXPECT_EQ(ollama_resolve_port(ports, port_file), person.port());
  OllamaPorts only_the_user_port{{}, sandboxed->port()};
  EXPECT_EQ(ollama_resolve_port(only_the_user_port, port_file), std::nullopt);
}

TEST(OllamaPortProbes, VersionAndPortUse) {
  // The version is served with spaces around it and must come back trimmed.
  FakeOllamaServer server(nlohmann::json{{"version", " 0.6.8 "}});
  EXPECT_TRUE(ollama_port_in_use(server.port()));
  EXPECT_EQ(ollama_server_version(server.port()), "0.6.8");
  const std::uint16_t port = server.port();
  server.stop();
  EXPECT_FALSE(ollama_port_in_use(port));
  EXPECT_EQ(ollama_server_version(port), std::nullopt);
}

TEST(OllamaPortFile, DigitsOnlyAndPrivate) {
  testing::TempDir dir;
  // Nothing here creates the "cache" folder, so the write has to.
  const auto file = dir / "cache" / "ollama.port";
  ASSERT_TRUE(write_ollama_port_file(file, 21460).has_value());
  EXPECT_EQ(testing::read_file(file), "21460");
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace
}  // namespace tavrin::integrations::ollama
