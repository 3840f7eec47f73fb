// Test helper: a note's frontmatter as PyYAML reads it, for checking that what the service
// writes reads the same in another reader. Time stamps stay texts, as for a YAML 1.2 reader:
// PyYAML's 1.1 resolver would make them dates.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace tavrin::testing {

// The frontmatter (the text between the first two "---\n") as JSON; discarded (is_discarded())
// when python3 with PyYAML cannot read it.
inline nlohmann::json pyyaml_frontmatter(const std::filesystem::path& file) {
  const std::string cmd =
      "python3 -c 'import sys, json, yaml\n"
      "class L(yaml.SafeLoader): pass\n"
      "L.yaml_implicit_resolvers = {k: [r for r in v if r[0] != \"tag:yaml.org,2002:timestamp\"] "
      "for k, v in yaml.SafeLoader.yaml_implicit_resolvers.items()}\n"
      "t = open(sys.argv[1], encoding=\"utf-8\").read()\n"
      "print(json.dumps(yaml.load(t.split(\"---\\n\")[1], Loader=L)))' '" +
      file.string() + "'";
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    while (auto n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
  }
  return nlohmann::json::parse(out, nullptr, false);
}

}  // namespace tavrin::testing
