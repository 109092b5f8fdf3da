// SPDX-License-Identifier: MIT
// A library that loads cleanly and kills its process when it is unloaded or the process ends, as
// a plug-in with damaged finalisers can: its static object's destructor dies of SIGSEGV.
#include <csignal>

namespace {

struct DiesAtTheEnd {
  ~DiesAtTheEnd() { std::raise(SIGSEGV); }
};

[[maybe_unused]] const DiesAtTheEnd dies;

} // namespace
