// SPDX-License-Identifier: MIT
// Pictures of a planarized drawing: every edge as a thin line (with an arrowhead at its real end
// when the drawing is directed), crossing nodes as small red marks under the larger node dots,
// fitted to a canvas that suits the drawing's size. PNG through Cairo, SVG written directly.
#pragma once

#include "Drawing.h"

#include <cstddef>
#include <string>

namespace crossweave::app {

/// How a picture is laid out, worked out from the drawing.
struct PictureLayout {
  int width = 0, height = 0;                 ///< canvas size in pixels (SVG: points)
  double scale = 1;                          ///< pixels per drawing unit
  double offsetX = 0, offsetY = 0;           ///< canvas position of drawing (0, 0); y grows upwards
  double lineWidth = 1;                      ///< of every edge, in pixels
  double nodeRadius = 1, crossingRadius = 1; ///< of the marks of original and crossing nodes
};

/// The layout for `drawing`: the longer side grows with the number of elements up to a cap,
/// lines and marks get thinner as the drawing gets denser; with `labels`, wider margins hold
/// the labels of the outer nodes.
PictureLayout pictureLayout(const io::Drawing &drawing, bool labels = false);

/// What a picture shows beyond the drawing.
struct PictureOptions {
  /// Node labels (the "label" attribute, else the id) and edge labels ("label").
  bool labels = false;
};

/// The SVG text of `drawing`, whose nodes from `firstCrossing` on are crossing nodes. Each node
/// and edge carries its id as its title. Arrowheads go where Drawing::realEnds puts an edge's
/// head (without it, at every target that is no crossing node).
std::string renderSvg(const io::Drawing &drawing, std::size_t firstCrossing,
                      const PictureOptions &options = {});
/// The PNG bytes of the same picture.
std::string renderPng(const io::Drawing &drawing, std::size_t firstCrossing,
                      const PictureOptions &options = {});

} // namespace crossweave::app
