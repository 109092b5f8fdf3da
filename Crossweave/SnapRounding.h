// SPDX-License-Identifier: MIT
// Snap rounding: an exact arrangement turned into a drawing that is plane as its positions are
// written, on the grid of the positions' own number type or on a uniform grid of square pixels.
#pragma once

#include "CrossingSearch.h"
#include "ExactArrangement.h"
#include "WorkProgress.h"
#include "Point.h"

#include <brimel/Edge.h>
#include <brimel/Graph.h>

#include <string>
#include <vector>

namespace crossweave {

/// Rewrites `arrangement`, the exact arrangement of `segments` (the edges `edges`, with node
/// positions from `positions`), into its snap rounding: `grid` 0 for the cells of the numbers
/// of `precision` (nodes stay, new points at their rounded positions), or the side of a uniform
/// grid's pixels (nodes and points move to their pixel's centre, points in one pixel become
/// one). Every edge that passes through the cell of a node or a point is routed through it,
/// and the result is checked exactly on the positions it will write. False with `why` set when
/// the drawing cannot be snapped (two nodes in one pixel, a grid too fine for the coordinates,
/// or a drawing that does not settle); the graph is not touched either way. Each piece routed
/// and each row checked is a unit of `progress`, the bound raised as they become known. A run
/// the user has stopped, before or during the routing, keeps the routes as they are (at first,
/// the exact chains with their points in their pixels): consistent, but not settled. The work
/// per piece, per edge and per point runs on `threads` threads, with the same result and
/// reports on any number (but for where a stop cuts the routing short). `segments` are let go
/// of once their ends are known, which the run keeps instead.
bool snapRound(const brm::Graph &graph, const PositionSource &positions,
               const std::vector<brm::edge> &edges, std::vector<Segment> &&segments,
               Precision precision, double grid, WorkProgress &progress, Arrangement &arrangement,
               std::string &why, unsigned threads = 1);

} // namespace crossweave
