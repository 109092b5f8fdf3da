// SPDX-License-Identifier: MIT
// Parameter declarations and the documentation the host makes for them.
#include <brimel/LayoutProperty.h>
#include <brimel/WithParameter.h>

#include <gtest/gtest.h>

namespace {

// Checks that the first declaration of a parameter name wins and how help text becomes an HTML
// document. The subclass makes the base's declaring call reachable from a test, always with the
// same layout type and default, so that two calls can differ in name and help alone.
class Declaring : public brm::WithParameter {
public:
  void declare(const std::string &name, const std::string &help) {
    addInOutParameter<brm::LayoutProperty>(name, help, "viewLayout", true, "");
  }
};

TEST(ParameterTest, ARepeatedNameIsDroppedWithoutGeneratingDocumentation) {
  Declaring d;
  d.declare("coordinates", "first");
  // Taken after the first declaration, so any document generated for the repeated name would show
  // as a difference.
  const unsigned long made = brm::ParameterDescriptionList::documentationCount();
  d.declare("coordinates", "second");
  EXPECT_EQ(brm::ParameterDescriptionList::documentationCount(), made);
  ASSERT_EQ(d.getParameters().size(), 1u);
  EXPECT_NE(d.getParameters()[0].help.find("first"), std::string::npos);
  // The type is kept as its mangled name, with lengths before the parts: 3 for brm, 14 for
  // LayoutProperty.
  EXPECT_EQ(d.getParameters()[0].type, "N3brm14LayoutPropertyE");
  EXPECT_EQ(d.getParameters()[0].direction, brm::INOUT_PARAM);
}

TEST(ParameterTest, DocumentsPassThroughAndPlainTextsAreWrapped) {
  brm::ParameterDescriptionList list;
  const std::string doc = "<!DOCTYPE html><html><body>x</body></html>";
  EXPECT_EQ(list.generateParameterHTMLDocumentation("p", doc, "i", "", "", brm::IN_PARAM), doc);
  const std::string made = list.generateParameterHTMLDocumentation(
      "p", "a <b> & c", "N3brm15IntegerPropertyE", "", "", brm::OUT_PARAM);
  // Searching backwards from position 0 can match only at the very start, so this tests a prefix.
  EXPECT_EQ(made.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(made.find("a &lt;b&gt; &amp; c"), std::string::npos);
  EXPECT_NE(made.find("IntegerProperty"), std::string::npos);
  EXPECT_NE(made.find("none"), std::string::npos);
}

} // namespace
