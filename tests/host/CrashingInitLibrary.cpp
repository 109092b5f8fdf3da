// SPDX-License-Identifier: MIT
// A library whose loading kills its process, as a plug-in with damaged code can: its static
// initialiser dies of SIGSEGV. No check of its file can tell.
#include <csignal>

namespace {

[[maybe_unused]] const int dies = [] {
  std::raise(SIGSEGV);
  return 0;
}();

} // namespace
