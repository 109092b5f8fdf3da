// Every edge goes into one path and every mark kind into another, so that a drawing of 10,000
// edges makes a compact SVG and draws quickly.
#include "Render.h"

#include <cairo-svg.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>

namespace crossweave::app {

namespace {

constexpr int minSide = 480, maxSide = 2000;

cairo_status_t appendToString(void *closure, const unsigned char *data, unsigned int length) {
  static_cast<std::string *>(closure)->append(reinterpret_cast<const char *>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

struct Bounds {
  double minX = std::numeric_limits<double>::infinity(), minY = minX;
  double maxX = -std::numeric_limits<double>::infinity(), maxY = maxX;
  bool empty() const { return minX > maxX; }
};

Bounds boundsOf(const io::Drawing &drawing) {
  Bounds b;
  for (const io::Node &n : drawing.nodes)
    if (n.position) {
      b.minX = std::min(b.minX, n.position->x);
      b.maxX = std::max(b.maxX, n.position->x);
      b.minY = std::min(b.minY, n.position->y);
      b.maxY = std::max(b.maxY, n.position->y);
    }
  return b;
}

void draw(cairo_t *cr, const io::Drawing &drawing, std::size_t firstCrossing,
          const PictureLayout &layout) {
  auto canvasX = [&](double x) { return layout.offsetX + x * layout.scale; };
  auto canvasY = [&](double y) { return layout.offsetY - y * layout.scale; };

  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);

  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_width(cr, layout.lineWidth);
  cairo_set_source_rgba(cr, 0.16, 0.24, 0.42, 0.85);
  for (const io::Edge &e : drawing.edges) {
    const auto &a = drawing.nodes[e.source].position, &b = drawing.nodes[e.target].position;
    if (!a || !b)
      continue;
    cairo_move_to(cr, canvasX(a->x), canvasY(a->y));
    cairo_line_to(cr, canvasX(b->x), canvasY(b->y));
  }
  cairo_stroke(cr);

  auto marks = [&](std::size_t from, std::size_t to, double radius) {
    for (std::size_t i = from; i < to; ++i)
      if (const auto &p = drawing.nodes[i].position) {
        cairo_new_sub_path(cr);
        cairo_arc(cr, canvasX(p->x), canvasY(p->y), radius, 0, 2 * M_PI);
      }
    cairo_fill(cr);
  };
  const std::size_t crossingsFrom = std::min(firstCrossing, drawing.nodes.size());
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  marks(0, crossingsFrom, layout.nodeRadius);
  cairo_set_source_rgba(cr, 0.85, 0.1, 0.1, 0.85);
  marks(crossingsFrom, drawing.nodes.size(), layout.crossingRadius);
}

void check(cairo_status_t status, const char *what) {
  if (status != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error(std::string("cannot draw the ") + what + ": " +
                             cairo_status_to_string(status));
}

} // namespace

PictureLayout pictureLayout(const io::Drawing &drawing) {
  PictureLayout layout;
  const double elements = double(drawing.nodes.size() + drawing.edges.size());
  const double longSide = std::clamp(24.0 * std::sqrt(elements), double(minSide), double(maxSide));
  const double margin = 16;

  const Bounds b = boundsOf(drawing);
  const double spanX = b.empty() ? 0 : b.maxX - b.minX, spanY = b.empty() ? 0 : b.maxY - b.minY;
  const double span = std::max(spanX, spanY);
  if (span > 0 && std::isfinite(span)) {
    layout.scale = (longSide - 2 * margin) / span;
    layout.width = static_cast<int>(std::ceil(spanX * layout.scale + 2 * margin));
    layout.height = static_cast<int>(std::ceil(spanY * layout.scale + 2 * margin));
  } else {
    // One point or none: a small square canvas around it.
    layout.scale = 1;
    layout.width = layout.height = minSide / 2;
  }
  const double centreX = b.empty() ? 0 : (b.minX + b.maxX) / 2;
  const double centreY = b.empty() ? 0 : (b.minY + b.maxY) / 2;
  layout.offsetX = layout.width / 2.0 - centreX * layout.scale;
  layout.offsetY = layout.height / 2.0 + centreY * layout.scale;

  // Lines as wide as leaves most of the canvas white however long the edges are, and no wider
  // than the spacing of as many edges side by side allows; marks as large as the room per node.
  double inkLength = 0;
  for (const io::Edge &e : drawing.edges) {
    const auto &p = drawing.nodes[e.source].position, &q = drawing.nodes[e.target].position;
    if (p && q)
      inkLength += std::hypot(q->x - p->x, q->y - p->y) * layout.scale;
  }
  const double area = double(layout.width) * layout.height;
  const double edgeSpacing = longSide / std::sqrt(std::max(1.0, double(drawing.edges.size())));
  const double coverage = inkLength > 0 ? 0.1 * area / inkLength : 2.0;
  layout.lineWidth = std::clamp(std::min(coverage, edgeSpacing / 16), 0.25, 2.0);
  const double nodeSpacing = std::sqrt(area / std::max(1.0, double(drawing.nodes.size())));
  layout.nodeRadius = std::clamp(nodeSpacing / 14, 0.6, 3.5);
  layout.crossingRadius = std::clamp(nodeSpacing / 12, 0.8, 4.0);
  return layout;
}

std::string renderSvg(const io::Drawing &drawing, std::size_t firstCrossing) {
  const PictureLayout layout = pictureLayout(drawing);
  std::string svg;
  cairo_surface_t *surface =
      cairo_svg_surface_create_for_stream(appendToString, &svg, layout.width, layout.height);
  cairo_t *cr = cairo_create(surface);
  draw(cr, drawing, firstCrossing, layout);
  const cairo_status_t drawn = cairo_status(cr);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  const cairo_status_t finished = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  check(drawn, "SVG picture");
  check(finished, "SVG picture");
  return svg;
}

std::string renderPng(const io::Drawing &drawing, std::size_t firstCrossing) {
  const PictureLayout layout = pictureLayout(drawing);
  cairo_surface_t *surface =
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, layout.width, layout.height);
  cairo_t *cr = cairo_create(surface);
  draw(cr, drawing, firstCrossing, layout);
  const cairo_status_t drawn = cairo_status(cr);
  cairo_destroy(cr);
  std::string png;
  const cairo_status_t written =
      drawn == CAIRO_STATUS_SUCCESS
          ? cairo_surface_write_to_png_stream(surface, appendToString, &png)
          : drawn;
  cairo_surface_destroy(surface);
  check(written, "PNG picture");
  return png;
}

} // namespace crossweave::app
