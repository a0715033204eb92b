#include "console/model/fatal_error.h"

#include <string_view>

namespace modemcheck {
namespace {

// FNV-1a over the file name and line: the same call site gives the same address on every run and
// every build, which is what a user quoting the report needs.
std::uint32_t callSiteAddress(const CallSite& where) {
  std::uint32_t hash = 2166136261u;
  auto mix = [&hash](unsigned char byte) {
    hash ^= byte;
    hash *= 16777619u;
  };
  std::string_view file = where.file;
  if (auto slash = file.rfind('/'); slash != std::string_view::npos) file.remove_prefix(slash + 1);
  for (char c : file) mix(static_cast<unsigned char>(c));
  for (std::uint32_t line = where.line; line != 0; line /= 10) mix('0' + line % 10);
  return hash;
}

}  // namespace

void raiseFatalError(int code, CallSite where) {
  throw FatalError{code, callSiteAddress(where)};
}

}  // namespace modemcheck
