#pragma once

#include <errno.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace modemcheck::fuzzing {

// A broken invariant: say which, then abort so libFuzzer keeps the input that broke it.
[[noreturn]] inline void fail(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "%s: %s %s\n", program_invocation_short_name, what, detail.c_str());
  std::abort();
}

inline void require(bool ok, const char* what) {
  if (!ok) fail(what);
}

// The detail is built only when the check fails: the checks run millions of times.
template <typename Detail>
void require(bool ok, const char* what, Detail detail) {
  if (!ok) fail(what, detail());
}

}  // namespace modemcheck::fuzzing
