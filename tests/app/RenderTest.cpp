// SPDX-License-Identifier: MIT
// Pictures: the canvas fits the drawing, lines thin out and the canvas grows with its size, and
// crossing nodes show in red where they are.
#include "Render.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using crossweave::app::pictureLayout;
using crossweave::app::PictureLayout;
namespace io = crossweave::io;

io::Node nodeAt(const std::string &id, double x, double y) {
  io::Node n;
  n.id = id;
  n.position = io::Position{x, y};
  return n;
}

io::Edge edge(std::uint32_t s, std::uint32_t t) {
  io::Edge e;
  e.source = s;
  e.target = t;
  return e;
}

// An X of two edges planarized: crossing node 4 at the middle.
io::Drawing planarX() {
  io::Drawing d;
  d.nodes = {nodeAt("a", 0, 0), nodeAt("b", 200, 100), nodeAt("c", 0, 100), nodeAt("d", 200, 0),
             nodeAt("c0", 100, 50)};
  d.edges = {edge(0, 4), edge(4, 1), edge(2, 4), edge(4, 3)};
  return d;
}

// A random drawing with `edges` edges between `nodes` nodes in a 1000 x 1000 square.
io::Drawing randomDrawing(std::size_t nodes, std::size_t edges) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> coordinate(0, 1000);
  std::uniform_int_distribution<std::uint32_t> pick(0, static_cast<std::uint32_t>(nodes - 1));
  io::Drawing d;
  for (std::size_t i = 0; i < nodes; ++i)
    d.nodes.push_back(nodeAt(std::to_string(i), coordinate(random), coordinate(random)));
  for (std::size_t i = 0; i < edges; ++i)
    d.edges.push_back(edge(pick(random), pick(random)));
  return d;
}

cairo_status_t readFromString(void *closure, unsigned char *data, unsigned int length) {
  auto *rest = static_cast<std::string *>(closure);
  if (rest->size() < length)
    return CAIRO_STATUS_READ_ERROR;
  std::copy(rest->begin(), rest->begin() + length, data);
  rest->erase(0, length);
  return CAIRO_STATUS_SUCCESS;
}

// The red, green and blue of pixel (x, y) of a PNG.
struct Pixel {
  int r, g, b;
};
Pixel pixelAt(std::string png, int x, int y, int &width, int &height) {
  cairo_surface_t *image = cairo_image_surface_create_from_png_stream(readFromString, &png);
  EXPECT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
  width = cairo_image_surface_get_width(image);
  height = cairo_image_surface_get_height(image);
  const unsigned char *row =
      cairo_image_surface_get_data(image) + y * cairo_image_surface_get_stride(image);
  const std::uint32_t argb = reinterpret_cast<const std::uint32_t *>(row)[x];
  cairo_surface_destroy(image);
  return Pixel{int(argb >> 16 & 0xff), int(argb >> 8 & 0xff), int(argb & 0xff)};
}

TEST(RenderTest, TheCanvasKeepsTheDrawingsProportionsAndMargins) {
  const io::Drawing d = planarX();
  const PictureLayout l = pictureLayout(d);
  EXPECT_NEAR(double(l.width - 2 * 16) / (l.height - 2 * 16), 2.0, 0.02);
  // Every node lands inside the canvas, off its border.
  for (const io::Node &n : d.nodes) {
    const double x = l.offsetX + n.position->x * l.scale, y = l.offsetY - n.position->y * l.scale;
    EXPECT_GT(x, l.crossingRadius);
    EXPECT_LT(x, l.width - l.crossingRadius);
    EXPECT_GT(y, l.crossingRadius);
    EXPECT_LT(y, l.height - l.crossingRadius);
  }
  // y grows upwards, as in the drawing's own units.
  EXPECT_LT(l.offsetY - 100 * l.scale, l.offsetY);
}

TEST(RenderTest, LargeDrawingsGetABiggerCanvasThinnerLinesAndSmallerMarks) {
  const PictureLayout small = pictureLayout(planarX());
  const PictureLayout large = pictureLayout(randomDrawing(3000, 10000));
  EXPECT_GT(std::max(large.width, large.height), std::max(small.width, small.height));
  EXPECT_LE(std::max(large.width, large.height), 2000);
  EXPECT_LT(large.lineWidth, small.lineWidth);
  EXPECT_LE(large.lineWidth, 1.0);
  EXPECT_LT(large.crossingRadius, small.crossingRadius);
}

TEST(RenderTest, DegenerateDrawingsStillDraw) {
  io::Drawing one;
  one.nodes = {nodeAt("a", 5, 5), nodeAt("b", 5, 5)};
  one.edges = {edge(0, 1)};
  for (const io::Drawing &d : {io::Drawing(), one}) {
    const PictureLayout l = pictureLayout(d);
    EXPECT_GT(l.width, 0);
    EXPECT_GT(l.height, 0);
    EXPECT_FALSE(crossweave::app::renderPng(d, d.nodes.size()).empty());
  }
}

TEST(RenderTest, PngMarksCrossingsInRedAndLeavesTheRestWhite) {
  const io::Drawing d = planarX();
  const PictureLayout l = pictureLayout(d);
  const std::string png = crossweave::app::renderPng(d, 4);
  int width = 0, height = 0;
  const Pixel crossing =
      pixelAt(png, int(l.offsetX + 100 * l.scale), int(l.offsetY - 50 * l.scale), width, height);
  EXPECT_EQ(width, l.width);
  EXPECT_EQ(height, l.height);
  EXPECT_GT(crossing.r, 180);
  EXPECT_LT(crossing.g, 80);
  const Pixel node = pixelAt(png, int(l.offsetX), int(l.offsetY), width, height);
  EXPECT_LT(node.r, 80) << "original nodes are dark";
  const Pixel corner = pixelAt(png, 1, 1, width, height);
  EXPECT_EQ(corner.r + corner.g + corner.b, 3 * 255);
}

TEST(RenderTest, SvgHoldsOneStrokeForAllEdges) {
  const std::string svg = crossweave::app::renderSvg(randomDrawing(300, 1000), 300);
  EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
  EXPECT_NE(svg.find("</svg>"), std::string::npos);
  std::size_t strokes = 0;
  for (std::string::size_type at = 0; (at = svg.find("stroke-width", at)) != std::string::npos;
       ++at)
    ++strokes;
  EXPECT_EQ(strokes, 1u);
}

TEST(RenderTest, TheCanvasNeverPassesItsMaximum) {
  // A span whose scale, multiplied back, rounds up past the longer side.
  io::Drawing d = randomDrawing(4000, 10000);
  d.nodes[0].position = io::Position{0, 0};
  for (io::Node &n : d.nodes)
    n.position->x = n.position->x / 1000 * 0.1, n.position->y = n.position->y / 1000 * 0.05;
  d.nodes[0].position->x = 0;
  d.nodes[1].position->x = 0.11230000000000001; // 1968 / x * x + 32 is 2000.0000000000002
  const PictureLayout l = pictureLayout(d);
  EXPECT_EQ(l.width, 2000);
  EXPECT_LE(l.height, 2000);
}

// A directed X with a loop: the picture's parts, as the SVG lists them.
TEST(RenderTest, SvgShowsArrowheadsAtRealEndsLoopsAndTitledElements) {
  io::Drawing d = planarX();
  d.directed = true;
  d.nodes[0].id = "a<&>";
  d.edges[0].id = "e\x1b";
  d.edges.push_back(edge(1, 1)); // a loop at b
  // The pieces a->c0 and c->c0 end at the crossing; c0->b and c0->d at real heads.
  d.realEnds = {io::realTail, io::realHead, io::realTail, io::realHead,
                io::realTail | io::realHead};
  crossweave::app::PictureOptions options;
  const std::string svg = crossweave::app::renderSvg(d, 4, options);
  const auto count = [&](const std::string &what) {
    std::size_t n = 0;
    for (std::string::size_type at = 0; (at = svg.find(what, at)) != std::string::npos; ++at)
      ++n;
    return n;
  };
  EXPECT_EQ(count("<path d="), 2u) << "arrowheads at the two real heads, none on the loop";
  EXPECT_EQ(count("<line "), 4u);
  EXPECT_NE(svg.find("<title>a&lt;&amp;&gt;</title>"), std::string::npos);
  EXPECT_NE(svg.find("<title>e\\x1b</title>"), std::string::npos);
  EXPECT_EQ(svg.find('\x1b'), std::string::npos);
  // The crossing marks come first, under the node dots, and are smaller.
  EXPECT_LT(svg.find("class=\"crossings\""), svg.find("class=\"nodes\""));
  const PictureLayout l = pictureLayout(d);
  EXPECT_GT(l.nodeRadius, l.crossingRadius);
  EXPECT_EQ(svg.find("<text"), std::string::npos) << "labels only when asked for";
  options.labels = true;
  EXPECT_EQ(crossweave::app::renderSvg(d, 4, options).find("<text", 0) != std::string::npos, true);
}

} // namespace
