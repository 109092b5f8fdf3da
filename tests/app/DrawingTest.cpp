// Tests of the drawing model's shared values: copies read one value until one of them is
// changed, and a value outlives every copy but the last.
#include "Drawing.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace crossweave::io {
namespace {

using Entries = std::vector<AttributeValues::Entry>;

Entries entries(const AttributeValues &values) { return {values.begin(), values.end()}; }

TEST(DrawingTest, ChangingOneCopyOfValuesLeavesTheOthers) {
  std::optional<AttributeValues> original(AttributeValues{{0, "red"}});
  AttributeValues piece = *original, other = piece;
  piece.emplace_back(1, "origin");
  EXPECT_EQ(entries(*original), (Entries{{0, "red"}}));
  EXPECT_EQ(entries(piece), (Entries{{0, "red"}, {1, "origin"}}));
  // The list of the first copy goes with it; the two copies still sharing one keep it.
  original.reset();
  EXPECT_EQ(entries(other), (Entries{{0, "red"}}));
  AttributeValues last = other;
  other = AttributeValues();
  last.emplace_back(2, "alone");
  EXPECT_EQ(entries(last), (Entries{{0, "red"}, {2, "alone"}}));
  EXPECT_TRUE(other.empty());
}

TEST(DrawingTest, SharedTextOutlivesTheCopyItCameFrom) {
  std::optional<SharedText> kept(SharedText(std::string(40, 'x')));
  SharedText copy = *kept, moved = SharedText("y");
  moved = std::move(copy);
  kept.reset();
  EXPECT_EQ(moved.str(), std::string(40, 'x'));
  EXPECT_TRUE(SharedText("").empty());
  moved.clear();
  EXPECT_TRUE(moved.empty());
  EXPECT_EQ(moved.str(), "");
}

} // namespace
} // namespace crossweave::io
