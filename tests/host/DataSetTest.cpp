// SPDX-License-Identifier: MIT
// The data set: typed entries, read back only as the type they hold.
#include <brimel/DataSet.h>
#include <brimel/IntegerProperty.h>
#include <brimel/LayoutProperty.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks that an entry is found only by its key and exact type together, that setting a key again
// replaces the entry, and that copies are independent. A failed get must leave the caller's
// variable untouched.
TEST(DataSetTest, GetAnswersTheStoredValueOfTheAskedType) {
  brm::DataSet ds;
  ds.set("count", 3);
  ds.set<std::string>("name", "x");
  int count = 0;
  std::string name;
  EXPECT_TRUE(ds.get("count", count));
  EXPECT_EQ(count, 3);
  EXPECT_TRUE(ds.get("name", name));
  EXPECT_EQ(name, "x");
  ds.set("count", 4);
  EXPECT_EQ(ds.size(), 2u);
  EXPECT_TRUE(ds.get("count", count));
  EXPECT_EQ(count, 4);
}

TEST(DataSetTest, AnEntryOfAnotherTypeCountsAsAbsent) {
  brm::DataSet ds;
  brm::LayoutProperty layout(nullptr);
  ds.set("coordinates", &layout);
  // A non-null marker, compared but not dereferenced, shows that a failed get does not even write
  // null.
  brm::IntegerProperty *asInteger = reinterpret_cast<brm::IntegerProperty *>(0x1);
  EXPECT_FALSE(ds.get("coordinates", asInteger));
  EXPECT_EQ(asInteger, reinterpret_cast<brm::IntegerProperty *>(0x1));
  brm::LayoutProperty *asLayout = nullptr;
  EXPECT_TRUE(ds.get("coordinates", asLayout));
  EXPECT_EQ(asLayout, &layout);
  long wide = 7;
  // The literal is stored as int, and asking for a long does not convert it.
  ds.set("n", 1);
  EXPECT_FALSE(ds.get("n", wide));
  EXPECT_EQ(wide, 7);
}

TEST(DataSetTest, MissingKeysAndCopies) {
  brm::DataSet ds;
  int v = 9;
  EXPECT_FALSE(ds.get("absent", v));
  EXPECT_EQ(v, 9);
  ds.set("a", 1);
  brm::DataSet copy(ds);
  copy.set("a", 2);
  // Still 1 after the copy was set to 2, so the two share no entry.
  ASSERT_TRUE(ds.get("a", v));
  EXPECT_EQ(v, 1);
  ds.remove("a");
  EXPECT_FALSE(ds.exists("a"));
  EXPECT_TRUE(copy.exists("a"));
}

} // namespace
