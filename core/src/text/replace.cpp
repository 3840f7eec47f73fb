#include "text/replace.h"

namespace tavrin::text {

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

void replace_first(std::string& s, std::string_view from, std::string_view to) {
  if (const std::size_t at = s.find(from); at != std::string::npos) s.replace(at, from.size(), to);
}

}  // namespace tavrin::text
