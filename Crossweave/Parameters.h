// SPDX-License-Identifier: MIT
// The names under which the Crossweave plug-in registers and declares its parameters: every
// layer that runs it (the planarization library, the program, the Python module, the tests)
// spells them from here, so that a renamed parameter is renamed everywhere at once.
#pragma once

namespace crossweave::parameters {

/// The name the plug-in registers under.
inline constexpr const char *pluginName = "Crossweave";

/// The layout property that holds the positions; the plug-in adds the crossings' to it.
inline constexpr const char *coordinates = "coordinates";
/// The integer property the plug-in fills with each element's original id (-1 for new nodes).
inline constexpr const char *originalElts = "original elts";
/// Boolean: exact crossing decisions instead of the floating-point test with a tolerance.
inline constexpr const char *exact = "exact";
/// Boolean: the exact arrangement snap-rounded onto a grid.
inline constexpr const char *snapRounding = "snap rounding";
/// Floating-point: the side of the snap-rounding grid's pixels (0: the doubles' own grid).
inline constexpr const char *grid = "grid";
/// DoubleLayout *: the positions in double precision, which the exact and snap modes decide on.
inline constexpr const char *doubleCoordinates = "double coordinates";
/// Unsigned: the number of threads a run may use (0: one per core).
inline constexpr const char *threads = "threads";

} // namespace crossweave::parameters
