// Pictures of a planarized drawing with Cairo: every edge as a thin line, original nodes as small
// dots and crossing nodes as red marks, fitted to a canvas that suits the drawing's size.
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
/// lines and marks get thinner as the drawing gets denser.
PictureLayout pictureLayout(const io::Drawing &drawing);

/// The SVG text of `drawing`, whose nodes from `firstCrossing` on are crossing nodes.
std::string renderSvg(const io::Drawing &drawing, std::size_t firstCrossing);
/// The PNG bytes of the same picture.
std::string renderPng(const io::Drawing &drawing, std::size_t firstCrossing);

} // namespace crossweave::app
