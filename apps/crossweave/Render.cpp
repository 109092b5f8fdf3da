// SPDX-License-Identifier: MIT
// The picture is worked out once as shapes on the canvas; Cairo paints them for PNG (every edge in
// one path, every mark kind in another, so that 10,000 edges draw quickly), and the SVG lists
// them as elements titled with their ids.
#include "Render.h"

#include "TextPositions.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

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

// The picture as a list of shapes in canvas coordinates, drawn by Cairo for PNG and written as
// SVG elements: one list, so that both show the same.
struct Scene {
  struct Line {
    double x1, y1, x2, y2;
    const std::string *id;
  };
  struct Loop {
    double cx, cy, r;
    const std::string *id;
  };
  struct Arrow {
    double tipX, tipY, leftX, leftY, rightX, rightY;
  };
  struct Dot {
    double x, y;
    const std::string *id;
  };
  struct Label {
    double x, y;
    std::string text;
  };
  std::vector<Line> lines;
  std::vector<Loop> loops;
  std::vector<Arrow> arrows;
  std::vector<Dot> crossings, nodes;
  std::vector<Label> nodeLabels, edgeLabels;
  double fontSize = 10;
};

// The value of the key named `name` among `values`, or null.
const std::string *valueNamed(const std::vector<io::AttributeKey> &keys,
                              const io::AttributeValues &values, const std::string &name) {
  for (const auto &[key, text] : values)
    if (key < keys.size() && keys[key].name == name)
      return &text;
  return nullptr;
}

Scene sceneOf(const io::Drawing &drawing, std::size_t firstCrossing, const PictureLayout &layout,
              const PictureOptions &options) {
  Scene scene;
  const auto canvasX = [&](double x) { return layout.offsetX + x * layout.scale; };
  const auto canvasY = [&](double y) { return layout.offsetY - y * layout.scale; };
  const std::size_t crossingsFrom = std::min(firstCrossing, drawing.nodes.size());
  const double arrowLength = 3 * layout.nodeRadius + 2 * layout.lineWidth;
  const double loopRadius = std::max(3 * layout.nodeRadius, 5.0);
  scene.fontSize = std::clamp(4 * layout.nodeRadius, 8.0, 12.0);
  for (std::size_t i = 0; i < drawing.edges.size(); ++i) {
    const io::Edge &e = drawing.edges[i];
    const auto &a = drawing.nodes[e.source].position, &b = drawing.nodes[e.target].position;
    if (!a || !b)
      continue;
    const double x1 = canvasX(a->x), y1 = canvasY(a->y), x2 = canvasX(b->x), y2 = canvasY(b->y);
    const std::string *id = e.id.empty() ? nullptr : &e.id;
    if (e.source == e.target) {
      // A loop up and to the left of its node, touching it, clear of the node's label.
      const double offset = loopRadius * M_SQRT1_2;
      scene.loops.push_back({x1 - offset, y1 - offset, loopRadius, id});
    } else {
      scene.lines.push_back({x1, y1, x2, y2, id});
      // An arrowhead where the edge's head is, not at a chain's inner ends.
      const bool atHead = i < drawing.realEnds.size() ? (drawing.realEnds[i] & io::realHead) != 0
                                                      : e.target < crossingsFrom;
      const double length = std::hypot(x2 - x1, y2 - y1);
      if (drawing.directed && atHead && length > 0) {
        // The tip at the edge of the target's dot; a crossing node has none to keep clear of.
        const double ux = (x2 - x1) / length, uy = (y2 - y1) / length;
        const double gap = e.target < crossingsFrom ? layout.nodeRadius : 0;
        const double tipX = x2 - ux * gap, tipY = y2 - uy * gap;
        const double along = std::min(arrowLength, length / 2), across = along * 0.35;
        const double baseX = tipX - ux * along, baseY = tipY - uy * along;
        scene.arrows.push_back({tipX, tipY, baseX - uy * across, baseY + ux * across,
                                baseX + uy * across, baseY - ux * across});
      }
    }
    if (options.labels)
      if (const std::string *label = valueNamed(drawing.edgeKeys, e.values, "label"))
        if (!label->empty()) {
          if (e.source == e.target)
            scene.edgeLabels.push_back({x1 - loopRadius, y1 - 2 * loopRadius - 2, *label});
          else
            scene.edgeLabels.push_back({(x1 + x2) / 2, (y1 + y2) / 2 - 2, *label});
        }
  }
  for (std::size_t i = 0; i < drawing.nodes.size(); ++i) {
    const io::Node &n = drawing.nodes[i];
    if (!n.position)
      continue;
    const double x = canvasX(n.position->x), y = canvasY(n.position->y);
    if (i >= crossingsFrom) {
      scene.crossings.push_back({x, y, &n.id});
      continue;
    }
    scene.nodes.push_back({x, y, &n.id});
    if (options.labels) {
      const std::string *label = valueNamed(drawing.nodeKeys, n.values, "label");
      const std::string &text = label && !label->empty() ? *label : n.id;
      scene.nodeLabels.push_back({x + layout.nodeRadius + 2, y - layout.nodeRadius - 2, text});
    }
  }
  return scene;
}

// Colours of the paper style: dark grey lines, black nodes, red crossing marks.
constexpr double edgeGrey = 0.25, crossingRed[3] = {0.80, 0.12, 0.12};

void draw(cairo_t *cr, const Scene &scene, const PictureLayout &layout) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);

  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_width(cr, layout.lineWidth);
  cairo_set_source_rgb(cr, edgeGrey, edgeGrey, edgeGrey);
  for (const Scene::Line &l : scene.lines) {
    cairo_move_to(cr, l.x1, l.y1);
    cairo_line_to(cr, l.x2, l.y2);
  }
  for (const Scene::Loop &l : scene.loops) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, l.cx, l.cy, l.r, 0, 2 * M_PI);
  }
  cairo_stroke(cr);
  for (const Scene::Arrow &a : scene.arrows) {
    cairo_move_to(cr, a.tipX, a.tipY);
    cairo_line_to(cr, a.leftX, a.leftY);
    cairo_line_to(cr, a.rightX, a.rightY);
    cairo_close_path(cr);
  }
  cairo_fill(cr);

  // Crossing marks first: the larger node dots go over them where the two meet.
  const auto dots = [&](const std::vector<Scene::Dot> &list, double radius) {
    for (const Scene::Dot &d : list) {
      cairo_new_sub_path(cr);
      cairo_arc(cr, d.x, d.y, radius, 0, 2 * M_PI);
    }
    cairo_fill(cr);
  };
  cairo_set_source_rgb(cr, crossingRed[0], crossingRed[1], crossingRed[2]);
  dots(scene.crossings, layout.crossingRadius);
  cairo_set_source_rgb(cr, 0, 0, 0);
  dots(scene.nodes, layout.nodeRadius);

  if (scene.nodeLabels.empty() && scene.edgeLabels.empty())
    return;
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, scene.fontSize);
  const auto labels = [&](const std::vector<Scene::Label> &list, bool centred) {
    for (const Scene::Label &l : list) {
      double x = l.x;
      if (centred) {
        cairo_text_extents_t extents;
        cairo_text_extents(cr, l.text.c_str(), &extents);
        x -= extents.x_advance / 2;
      }
      cairo_move_to(cr, x, l.y);
      cairo_show_text(cr, l.text.c_str());
    }
  };
  cairo_set_source_rgb(cr, 0, 0, 0);
  labels(scene.nodeLabels, false);
  cairo_set_source_rgb(cr, edgeGrey, edgeGrey, edgeGrey);
  labels(scene.edgeLabels, true);
}

// Text for SVG: escaped for XML, and shown safely (control characters become escapes).
std::string xmlText(const std::string &text) {
  std::string out;
  for (const char c : io::visibleText(text)) {
    switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    default:
      out += c;
    }
  }
  return out;
}

std::string svgText(const Scene &scene, const PictureLayout &layout) {
  std::string svg;
  char buffer[256];
  const auto add = [&](const char *format, auto... values) {
    std::snprintf(buffer, sizeof buffer, format, values...);
    svg += buffer;
  };
  const auto title = [&](const std::string *id, const char *close) {
    if (id) {
      svg += "><title>" + xmlText(*id) + "</title></";
      svg += close;
      svg += ">\n";
    } else {
      svg += "/>\n";
    }
  };
  add("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
      "width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\">\n",
      layout.width, layout.height, layout.width, layout.height);
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  const int grey = static_cast<int>(edgeGrey * 255);
  add("<g class=\"edges\" stroke=\"#%02x%02x%02x\" stroke-width=\"%.3g\" stroke-linecap=\"round\" "
      "fill=\"none\">\n",
      grey, grey, grey, layout.lineWidth);
  for (const Scene::Line &l : scene.lines) {
    add("<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\"", l.x1, l.y1, l.x2, l.y2);
    title(l.id, "line");
  }
  for (const Scene::Loop &l : scene.loops) {
    add("<circle cx=\"%.2f\" cy=\"%.2f\" r=\"%.2f\"", l.cx, l.cy, l.r);
    title(l.id, "circle");
  }
  svg += "</g>\n";
  if (!scene.arrows.empty()) {
    add("<g class=\"arrowheads\" fill=\"#%02x%02x%02x\">\n", grey, grey, grey);
    for (const Scene::Arrow &a : scene.arrows)
      add("<path d=\"M%.2f %.2fL%.2f %.2fL%.2f %.2fZ\"/>\n", a.tipX, a.tipY, a.leftX, a.leftY,
          a.rightX, a.rightY);
    svg += "</g>\n";
  }
  const auto dots = [&](const std::vector<Scene::Dot> &list, const char *kind, double radius,
                        const char *colour) {
    add("<g class=\"%s\" fill=\"%s\">\n", kind, colour);
    for (const Scene::Dot &d : list) {
      add("<circle cx=\"%.2f\" cy=\"%.2f\" r=\"%.2f\"", d.x, d.y, radius);
      title(d.id, "circle");
    }
    svg += "</g>\n";
  };
  char red[8];
  std::snprintf(red, sizeof red, "#%02x%02x%02x", static_cast<int>(crossingRed[0] * 255),
                static_cast<int>(crossingRed[1] * 255), static_cast<int>(crossingRed[2] * 255));
  dots(scene.crossings, "crossings", layout.crossingRadius, red);
  dots(scene.nodes, "nodes", layout.nodeRadius, "black");
  const auto labels = [&](const std::vector<Scene::Label> &list, const char *kind,
                          const char *anchor) {
    if (list.empty())
      return;
    add("<g class=\"%s\" font-family=\"sans-serif\" font-size=\"%.3g\" text-anchor=\"%s\">\n", kind,
        scene.fontSize, anchor);
    for (const Scene::Label &l : list) {
      add("<text x=\"%.2f\" y=\"%.2f\">", l.x, l.y);
      svg += xmlText(l.text) + "</text>\n";
    }
    svg += "</g>\n";
  };
  labels(scene.nodeLabels, "node-labels", "start");
  labels(scene.edgeLabels, "edge-labels", "middle");
  svg += "</svg>\n";
  return svg;
}

void check(cairo_status_t status, const char *what) {
  if (status != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error(std::string("cannot draw the ") + what + ": " +
                             cairo_status_to_string(status));
}

} // namespace

PictureLayout pictureLayout(const io::Drawing &drawing, bool labels) {
  PictureLayout layout;
  const double elements = double(drawing.nodes.size() + drawing.edges.size());
  const double longSide = std::clamp(24.0 * std::sqrt(elements), double(minSide), double(maxSide));
  const double margin = labels ? 48 : 16;

  const Bounds b = boundsOf(drawing);
  const double spanX = b.empty() ? 0 : b.maxX - b.minX, spanY = b.empty() ? 0 : b.maxY - b.minY;
  const double span = std::max(spanX, spanY);
  if (span > 0 && std::isfinite(span)) {
    layout.scale = (longSide - 2 * margin) / span;
    // The longer side is longSide; rounding must not take it past that.
    const int cap = static_cast<int>(longSide);
    layout.width = std::min(cap, static_cast<int>(std::ceil(spanX * layout.scale + 2 * margin)));
    layout.height = std::min(cap, static_cast<int>(std::ceil(spanY * layout.scale + 2 * margin)));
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
  // Node dots are larger than crossing marks, so that a node on a mark still shows.
  layout.nodeRadius = std::clamp(nodeSpacing / 12, 0.9, 4.0);
  layout.crossingRadius = 0.6 * layout.nodeRadius;
  return layout;
}

std::string renderSvg(const io::Drawing &drawing, std::size_t firstCrossing,
                      const PictureOptions &options) {
  const PictureLayout layout = pictureLayout(drawing, options.labels);
  return svgText(sceneOf(drawing, firstCrossing, layout, options), layout);
}

std::string renderPng(const io::Drawing &drawing, std::size_t firstCrossing,
                      const PictureOptions &options) {
  const PictureLayout layout = pictureLayout(drawing, options.labels);
  const Scene scene = sceneOf(drawing, firstCrossing, layout, options);
  cairo_surface_t *surface =
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, layout.width, layout.height);
  cairo_t *cr = cairo_create(surface);
  draw(cr, scene, layout);
  const cairo_status_t drawn = cairo_status(cr);
  cairo_destroy(cr);
  std::string png;
  const cairo_status_t written =
      drawn == CAIRO_STATUS_SUCCESS
          ? cairo_surface_write_to_png_stream(surface, appendToString, &png)
          : drawn;
  cairo_surface_destroy(surface);
  // Labels load fonts through fontconfig, whose state Cairo and fontconfig keep until told to
  // let it go; no Cairo object is alive here, and the next picture loads it again.
  if (options.labels) {
    cairo_debug_reset_static_data();
    FcFini();
  }
  check(written, "PNG picture");
  return png;
}

} // namespace crossweave::app
