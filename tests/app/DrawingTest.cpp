// SPDX-License-Identifier: MIT
// Tests of the drawing model's shared values: copies read one value until one of them is
// changed, and a value outlives every copy but the last; formats' records, which answer only to
// their own type; and texts of a file made safe to show.
#include "Drawing.h"
#include "TextPositions.h"

#include <gtest/gtest.h>

#include <memory>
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

// What a message shows of a text from a file: terminal controls and bytes that are no UTF-8 as
// escapes, everything else (also non-ASCII letters) as it is.
// Two formats' records, as two readers would keep them.
struct OneFormatsRecord : FormatRecord {
  std::string text;
  std::shared_ptr<int> alive = std::make_shared<int>(); ///< held while the record lives
};
struct AnotherFormatsRecord : FormatRecord {
  std::string text;
};

TEST(DrawingTest, ARecordAnswersOnlyToItsOwnType) {
  Node node;
  EXPECT_EQ(recordOf<OneFormatsRecord>(node), nullptr) << "no record";
  OneFormatsRecord kept;
  kept.text = "1.50";
  node.record = SharedRecord::make(kept);
  ASSERT_NE(recordOf<OneFormatsRecord>(node), nullptr);
  EXPECT_EQ(recordOf<OneFormatsRecord>(node)->text, "1.50");
  EXPECT_EQ(recordOf<AnotherFormatsRecord>(node), nullptr) << "another format's writer sees none";
}

TEST(DrawingTest, ARecordOutlivesEveryCopyButTheLast) {
  OneFormatsRecord kept;
  const std::weak_ptr<int> alive = kept.alive;
  std::optional<Edge> edge(Edge{});
  edge->record = SharedRecord::make(std::move(kept));
  std::vector<Edge> pieces(3, *edge); // the pieces of a chain share their edge's record
  edge.reset();
  pieces.erase(pieces.begin(), pieces.begin() + 2);
  EXPECT_FALSE(alive.expired());
  Edge moved = std::move(pieces[0]);
  pieces.clear();
  EXPECT_FALSE(alive.expired());
  EXPECT_EQ(recordOf<OneFormatsRecord>(moved)->text, "");
  moved.record.reset();
  EXPECT_TRUE(alive.expired());
}

TEST(DrawingTest, PositionTextsStandOnlyForThePositionTheySpell) {
  const PositionTexts texts{{1.5, -0.0}, "1.50", "-0"};
  EXPECT_EQ(texts.of(Position{1.5, -0.0}), &texts);
  EXPECT_EQ(texts.of(Position{1.5, 0.0}), nullptr) << "0 is not the -0 the text spells";
  EXPECT_EQ(texts.of(Position{1.25, -0.0}), nullptr) << "moved";
  EXPECT_EQ(texts.of(std::nullopt), nullptr);
}

// Which texts a reader may leave to the writer (the shortest form), which it keeps as the
// shortest form padded with zeros, and which it keeps whole.
TEST(DrawingTest, PositionTextsAreTheShortestFormPaddedOrTheirOwn) {
  struct Row {
    const char *text;
    double value;
    bool shortest;
    int zeros; ///< -1: not padded
    bool point;
  };
  const Row rows[] = {
      {"1.5", 1.5, true, 0, false},
      {"1.50", 1.5, false, 1, false},
      {"100", 100, true, 0, false},
      {"100.", 100, false, 0, true},
      {"100.000", 100, false, 3, true},
      {"-0", -0.0, true, 0, false},
      {"-0.0", -0.0, false, 1, true},
      {"0.1", 0.1, true, 0, false},
      {"1e+22", 1e22, true, 0, false},
      {"1e2", 100, false, -1, false},
      {"1E2", 100, false, -1, false},
      {"+1", 1, false, -1, false},
      {".5", 0.5, false, -1, false},
      {"0.10", 0.1, false, 1, false},
      {"0.1000000000000000055511151231257827", 0.1, false, -1, false},
      {"292.319490", 292.31949, false, 1, false},
      {"1e+220", 1e220, true, 0, false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ((PositionTexts{{row.value, 0.0}, row.text, "0"}.formattedAfresh()), row.shortest);
    const std::optional<ZeroPadding> padding = ZeroPadding::of(row.text, row.value);
    ASSERT_EQ(padding.has_value(), row.zeros >= 0);
    if (padding) {
      EXPECT_EQ(padding->zeros, row.zeros);
      EXPECT_EQ(padding->point, row.point);
      EXPECT_EQ(padding->text(row.value), row.text);
    }
  }
  EXPECT_FALSE((PositionTexts{{1.5, 2}, "1.5", "2.0"}.formattedAfresh())) << "y is padded";
}

struct ShownText {
  const char *name, *text, *shown;
};

class VisibleTextTest : public ::testing::TestWithParam<ShownText> {};

TEST_P(VisibleTextTest, ShowsControlsAsEscapes) {
  EXPECT_EQ(visibleText(GetParam().text), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, VisibleTextTest,
    ::testing::ValuesIn(std::vector<ShownText>{
        {"Plain", "node 'a b'", "node 'a b'"},
        {"Letters", "n\xC3\xA9ud \xE2\x82\xAC", "n\xC3\xA9ud \xE2\x82\xAC"},
        // Clear the screen, set the window's title, ring the bell.
        {"TerminalEscapes", "\x1b[2J\x1b]0;owned\x07", "\\x1b[2J\\x1b]0;owned\\x07"},
        {"LineBreaksAndTabs", "a\nb\r\tc\x7f", "a\\x0ab\\x0d\\x09c\\x7f"},
        {"InvalidUtf8", "\xff\xC3(", "\\xff\\xc3("},
        {"Overlong", "\xC0\xAF", "\\xc0\\xaf"},
        // A C1 control (CSI), and the overrides that reverse what follows them.
        {"C1Control",
         "\xC2\x9B"
         "2J",
         "\\u009b2J"},
        {"BidiOverride",
         "abc\xE2\x80\xAE"
         "fed",
         "abc\\u202efed"},
        {"BidiIsolate", "\xE2\x81\xA6x", "\\u2066x"},
    }),
    [](const ::testing::TestParamInfo<ShownText> &c) { return c.param.name; });

} // namespace
} // namespace crossweave::io
