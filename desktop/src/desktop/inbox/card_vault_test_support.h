// Test support for the inbox's and the pay control's tests: a vault of their own whose active
// person is "ana", and an open card.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "desktop/app_log.h"
#include "desktop/test_support.h"

namespace tavrin::desktop {

// A vault whose active person is "ana" as this process's vault, the application's data (its log
// and the stamp key) beside it.
struct CardVault {
  testing::TempDir scratch;
  std::filesystem::path vault = scratch.path() / "vault";
  std::filesystem::path questions = vault / "Registry" / "ana" / "questions";
  testing::ScopedEnv vault_env{"QUOBEL_VAULT", vault.string()};
  testing::ScopedEnv data_env{"XDG_DATA_HOME", (scratch.path() / "data").string()};
  testing::ScopedEnv home_env{"HOME", (scratch.path() / "home").string()};
  CardVault() {
    std::filesystem::create_directories(questions);
    std::filesystem::create_directories(vault / ".quobel");
    std::ofstream(vault / ".quobel" / "config.json") << R"({"active_identity_id": "ana"})";
  }
  void put(const std::filesystem::path& relative, std::string_view text) const {
    std::filesystem::create_directories((vault / relative).parent_path());
    std::ofstream(vault / relative, std::ios::binary) << text;
  }
  void card(const std::string& name, std::string_view text) const {
    put(questions.lexically_relative(vault) / name, text);
  }
  std::string read(const std::filesystem::path& relative) const {
    return testing::read_all(vault / relative);
  }
  std::string card_text(const std::string& name) const { return testing::read_all(questions / name); }
  std::string log() const { return testing::read_all(app_log_path()); }
};

inline std::string open_card(std::string_view slug, std::string_view extra = "") {
  return "---\nslug: " + std::string(slug) +
         "\nquestion: \"Which books?\"\nstatus: open\nkind: allocation\n" + std::string(extra) +
         "---\n\nThe body.\n";
}

}  // namespace tavrin::desktop
