#include "services/install_failure.h"

#include <string_view>

#include "codec/debug_text.h"

namespace tavrin::services {
namespace {

std::string named(std::string_view name, std::string_view message) {
  std::string out(name);
  out.push_back('(');
  codec::append_debug_quoted(out, message);
  out.push_back(')');
  return out;
}

}  // namespace

std::string log_text(const NodeInstallFailure& f) {
  using K = NodeInstallFailure::Kind;
  std::string_view name = f.kind == K::Download ? "Download" : f.kind == K::Checksum ? "Checksum" : "Setup";
  return named(name, f.message);
}

std::string log_text(const ChromeInstallFailure& f) {
  using K = ChromeInstallFailure::Kind;
  std::string_view name = f.kind == K::Download     ? "Download"
                          : f.kind == K::Unverified ? "Unverified"
                                                    : "Setup";
  return named(name, f.message);
}

}  // namespace tavrin::services
