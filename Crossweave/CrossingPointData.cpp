// SPDX-License-Identifier: MIT
// The crossing record, kept apart from the plug-in object so the search stages can use it alone.
#include "Crossweave.h"

CrossingPointData::CrossingPointData(brm::node theNode, brm::Coord position)
    : theNode(theNode), position(position) {}
