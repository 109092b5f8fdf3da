// SPDX-License-Identifier: MIT
// A program of another author that planarizes a drawing held in its own arrays through the
// installed library: find_package(Crossweave), <crossweave/...>, Crossweave::planarize.
#include <crossweave/Planarization.h>
#include <crossweave/PluginSearch.h>
#include <crossweave/Version.h>

#include <iostream>
#include <type_traits>
#include <vector>

// The coordinate type the library takes positions in.
using Coordinate = std::remove_cv_t<std::remove_pointer_t<decltype(crossweave::DrawingView::xy)>>;

int main() {
  // The two diagonals of a square, and a side that meets them nowhere but at a corner.
  const std::vector<Coordinate> xy{0, 0, 10, 10, 0, 10, 10, 0};
  const std::vector<std::uint32_t> edges{0, 1, 2, 3, 0, 2};
  try {
    crossweave::requireCrossweave({}, "The installed plug-in folder is missing.");
    crossweave::RunSettings settings;
    settings.mode = crossweave::Mode::exact;
    const crossweave::PlanarDrawing out =
        crossweave::planarize({xy.data(), xy.size() / 2, edges.data(), edges.size() / 2}, settings);
    std::cout << "crossweave " << crossweave::version << ": " << out.nodeCount() << " nodes, "
              << out.edgeCount() << " edges, crossing at (" << out.xy[8] << ", " << out.xy[9]
              << ")\n";
    return out.nodeCount() == 5 && out.edgeCount() == 5 ? 0 : 1;
  } catch (const std::exception &e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
}
