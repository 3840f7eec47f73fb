#include "text/replace.h"

namespace tavrin::text {

// The result is built once: erasing in place moves the tail on every hit, which is quadratic in
// a long text full of hits.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  std::size_t at = s.find(from);
  if (at == std::string::npos) return;
  std::string out;
  out.reserve(from.size() >= to.size() ? s.size()
                                       : s.size() + (s.size() / from.size()) * (to.size() - from.size()));
  std::size_t done = 0;
  for (; at != std::string::npos; at = s.find(from, done)) {
    out.append(s, done, at - done);
    out.append(to);
    done = at + from.size();
  }
  out.append(s, done, std::string::npos);
  s = std::move(out);
}

void replace_first(std::string& s, std::string_view from, std::string_view to) {
  if (const std::size_t at = s.find(from); at != std::string::npos) s.replace(at, from.size(), to);
}

}  // namespace tavrin::text
