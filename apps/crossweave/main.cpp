// SPDX-License-Identifier: MIT
// crossweave: reads a drawing, planarizes it with the Crossweave plug-in loaded through the host's
// registry, and writes the result (and pictures of it) without ever leaving a torn output.
#include "Interrupt.h"
#include "Options.h"
#include "Program.h"

#include <exception>
#include <iostream>
#include <optional>

int main(int argc, char **argv) {
  using namespace crossweave::app;
  installInterruptHandlers();
  try {
    Options options;
    if (const std::optional<int> status =
            parseCommandLine(argc, argv, options, std::cout, std::cerr))
      return *status;
    return runProgram(options);
  } catch (const std::exception &e) {
    return endUnexpectedly(e);
  }
}
