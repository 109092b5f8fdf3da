// SPDX-License-Identifier: MIT
// The plug-in as a host finds it: loading, registration, metadata and parameters.
#include "PluginHarness.h"

#include <algorithm>

namespace {

using crossweave_test::loadPlugin;
using crossweave_test::makeCrossweave;

// The registry belongs to the process, so repeated loads add up. The test loads through the
// harness, then by file, then by directory, and compares the whole list each time, so a duplicate
// entry or any other registered plug-in fails it.
TEST(CrossweaveLoadTest, LoadingRegistersOneFactoryOnce) {
  loadPlugin();
  EXPECT_EQ(brm::PluginLister::availablePlugins(), std::vector<std::string>{"Crossweave"});
  std::string error;
  EXPECT_TRUE(brm::PluginLibraryLoader::loadPluginLibrary(CROSSWEAVE_PLUGIN_FILE, error));
  std::vector<std::string> errors;
  EXPECT_TRUE(brm::PluginLibraryLoader::loadPluginsFromDir(CROSSWEAVE_PLUGIN_DIR, errors));
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(brm::PluginLister::availablePlugins(), std::vector<std::string>{"Crossweave"});
  // An unregistered name yields null rather than an error, even without a context.
  EXPECT_EQ(brm::PluginLister::getPluginObject("Nothing", nullptr), nullptr);
}

// Both loaders report failure through their return value and through text. The single-file loader
// fills one string, which must mention the file; the directory loader appends to a vector, which
// must hold exactly one entry for an unreadable directory.
TEST(CrossweaveLoadTest, AFailingLibraryGivesTheLoadersOwnText) {
  std::string error;
  EXPECT_FALSE(brm::PluginLibraryLoader::loadPluginLibrary("/nonexistent/libx.so", error));
  EXPECT_NE(error.find("libx.so"), std::string::npos) << error;
  std::vector<std::string> errors;
  EXPECT_FALSE(brm::PluginLibraryLoader::loadPluginsFromDir("/nonexistent", errors));
  EXPECT_EQ(errors.size(), 1u);
}

TEST(CrossweaveLoadTest, MetadataAndInheritedAnswers) {
  const std::unique_ptr<brm::Algorithm> p = makeCrossweave(nullptr);
  // An ASSERT, because every later line dereferences the pointer.
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->name(), "Crossweave");
  EXPECT_EQ(p->group(), "General");
  EXPECT_EQ(p->author(), "Crossweave developers");
  EXPECT_EQ(p->date(), "10/12/2009");
  EXPECT_EQ(p->info(), "Alpha");
  EXPECT_EQ(p->release(), "1.1");
  EXPECT_EQ(p->brimelRelease(), "5.0.0");
  // The parts must agree with the full strings above: "1.1" gives 1 and 1, and "5.0.0" gives 5 and
  // 0, without the last component.
  EXPECT_EQ(p->major(), "1");
  EXPECT_EQ(p->minor(), "1");
  EXPECT_EQ(p->brimelMajor(), "5");
  EXPECT_EQ(p->brimelMinor(), "0");
  EXPECT_EQ(p->icon(), ":/brimel/gui/icons/32/plugin_algorithm.png");
  EXPECT_EQ(p->category(), "Algorithm");
  // The preset text shows that a successful check leaves the caller's message alone; an empty
  // string could not tell that apart from being cleared.
  std::string message = "untouched";
  EXPECT_TRUE(p->check(message));
  EXPECT_EQ(message, "untouched");
  EXPECT_TRUE(p->dependencies().empty());
}

TEST(CrossweaveLoadTest, InstancesTakeTheContextAndAreIndependent) {
  const std::unique_ptr<brm::Algorithm> bare = makeCrossweave(nullptr);
  EXPECT_EQ(bare->graph, nullptr);
  EXPECT_EQ(bare->pluginProgress, nullptr);
  EXPECT_EQ(bare->dataSet, nullptr);

  // Declared before the context and the instances, so it is destroyed after them; they hold only
  // raw pointers to it.
  std::unique_ptr<brm::Graph> g(brm::newGraph());
  // The result is dropped because the call matters for its effect on the graph. The name is the
  // default of the "coordinates" parameter.
  g->getLocalProperty<brm::LayoutProperty>("viewLayout");
  brm::DataSet ds;
  brm::SimplePluginProgress progress;
  brm::AlgorithmContext context(g.get(), &ds, &progress);
  std::unique_ptr<brm::Algorithm> first = makeCrossweave(&context);
  const std::unique_ptr<brm::Algorithm> second = makeCrossweave(&context);
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(second->graph, g.get());
  EXPECT_EQ(second->dataSet, &ds);
  EXPECT_EQ(second->pluginProgress, &progress);
  // Destroying one instance before using the other would expose state that they wrongly shared.
  // The run works on a graph to which this test adds no nodes or edges.
  first.reset();
  EXPECT_EQ(second->name(), "Crossweave");
  EXPECT_TRUE(second->run());
}

// The help documents, piece by piece as the parameter table lays them out.
std::string helpDocument(const std::vector<std::pair<std::string, std::string>> &rows,
                         const std::string &sentence) {
  // This has to be a std::string: two adjacent operands of + that are both plain literals would
  // not compile.
  const std::string q = "\"";
  // Compared character for character, so the leading spaces and the repeated font name count. This
  // opening part is 435 characters long, before any row.
  std::string doc =
      "<!DOCTYPE html><html><head><style type=" + q + "text/css" + q + ">" +
      ".body { font-family: " + q + "Segoe UI" + q + ", Candara, " + q + "Bitstream Vera Sans" + q +
      ", " + q + "DejaVu Sans" + q + ", " + q + "Bitstream Vera Sans" + q + ", " + q +
      "Trebuchet MS" + q + ", Verdana, " + q + "Verdana Ref" + q + ", sans-serif; }" +
      "    .paramtable { width: 100%; border: 0px; border-bottom: 1px solid #C9C9C9; "
      "padding: 5px; }" +
      "    .help { font-style: italic; font-size: 90%; }" + "    .b { padding-left: 5px; }" +
      "</style></head><body><table border=" + q + "0" + q + " class=" + q + "paramtable" + q + ">";
  // Rows appear in the order given. Each adds 39 characters of markup, two of them quotes, besides
  // its own two texts.
  for (const auto &row : rows)
    doc += "<tr><td><b>" + row.first + "</b><td class=" + q + "b" + q + ">" + row.second +
           "</td></tr>";
  return doc + "</table><p class=" + q + "help" + q + ">" + sentence + "</p></body></html>";
}

TEST(CrossweaveLoadTest, ParametersFieldByField) {
  const std::unique_ptr<brm::Algorithm> p = makeCrossweave(nullptr);
  const brm::ParameterDescriptionList &params = p->getParameters();
  // Stops the test here on a mismatch, since the indexes below reach params[6].
  ASSERT_EQ(params.size(), 7u);

  const brm::ParameterDescription &coordinates = params[0];
  EXPECT_EQ(coordinates.name, "coordinates");
  // Types are compared as mangled names in the Itanium C++ ABI form, where 14 is the length of
  // "LayoutProperty". A compiler with another scheme would give other strings.
  EXPECT_EQ(coordinates.type, "N3brm14LayoutPropertyE");
  EXPECT_EQ(coordinates.direction, brm::INOUT_PARAM);
  EXPECT_TRUE(coordinates.mandatory);
  EXPECT_EQ(coordinates.defaultValue, "viewLayout");
  EXPECT_EQ(coordinates.help, helpDocument({{"Type", "LayoutProperty"},
                                            {"Values", "Any layout property"},
                                            {"Default", "viewLayout"}},
                                           "Choose the input coordinates of nodes and edges"));

  const brm::ParameterDescription &originals = params[1];
  EXPECT_EQ(originals.name, "original elts");
  EXPECT_EQ(originals.type, "N3brm15IntegerPropertyE");
  EXPECT_EQ(originals.direction, brm::OUT_PARAM);
  EXPECT_FALSE(originals.mandatory);
  EXPECT_EQ(originals.defaultValue, "");
  EXPECT_EQ(originals.help, helpDocument({{"Type", "IntegerProperty"}, {"Default", "none"}},
                                         "Return the ids of original elts"));

  const brm::ParameterDescription &exact = params[2];
  EXPECT_EQ(exact.name, "exact");
  EXPECT_EQ(exact.type, "b");
  EXPECT_EQ(exact.direction, brm::IN_PARAM);
  EXPECT_FALSE(exact.mandatory);
  EXPECT_EQ(exact.defaultValue, "false");
  // Its own sentence, in the same document as the others.
  const std::string frame =
      helpDocument({{"Type", "Boolean"}, {"Values", "true, false"}, {"Default", "false"}}, "");
  // Cuts the 18 closing characters off a document with an empty sentence, leaving everything up to
  // where the sentence starts.
  const std::string head = frame.substr(0, frame.size() - std::string("</p></body></html>").size());
  EXPECT_EQ(exact.help.compare(0, head.size(), head), 0) << exact.help;
  // Only the end of the sentence is fixed, so its wording can change as long as "planar" comes
  // last.
  EXPECT_NE(exact.help.find("planar</p></body></html>"), std::string::npos);

  // The modes beyond the host's own: optional, after the three above, so that a host that
  // knows only those sees them where it expects.
  const struct {
    const char *name, *type, *defaultValue;
    brm::ParameterDirection direction;
  } extensions[] = {
      {"double coordinates", "PN10crossweave12DoubleLayoutE", "", brm::INOUT_PARAM},
      {"snap rounding", "b", "false", brm::IN_PARAM},
      {"grid", "d", "0", brm::IN_PARAM},
      // One thread unless the host asks for more.
      {"threads", "j", "1", brm::IN_PARAM},
  };
  for (std::size_t i = 0; i < std::size(extensions); ++i) {
    // The three parameters checked above take indexes 0 to 2, so these four fill 3 to 6. A new
    // parameter needs a row here and a higher count in the ASSERT.
    const brm::ParameterDescription &d = params[3 + i];
    EXPECT_EQ(d.name, extensions[i].name);
    EXPECT_EQ(d.type, extensions[i].type);
    EXPECT_EQ(d.defaultValue, extensions[i].defaultValue);
    EXPECT_EQ(d.direction, extensions[i].direction);
    EXPECT_FALSE(d.mandatory);
    // The rows differ between parameters, so only the first half of the head is compared: 308 of
    // 616 characters, which ends inside the style block, before the first row.
    EXPECT_EQ(d.help.compare(0, head.size() / 2, head, 0, head.size() / 2), 0) << d.help;
  }
}

// Checks the texts against fixed numbers instead of helpDocument, so a mistake made in both the
// helper and the plug-in would still show.
TEST(CrossweaveLoadTest, HelpTextsHaveTheirExactShape) {
  const std::unique_ptr<brm::Algorithm> p = makeCrossweave(nullptr);
  const struct {
    std::size_t length;
    long quotes;
  } expected[] = {{701, 26}, {616, 24}};
  // Covers the first two parameters. Quotes are 18 in the frame plus 2 per row: three rows give 18
  // + 6 + 2 for the closing paragraph's class, or 26, and two rows give 24.
  for (std::size_t i = 0; i < 2; ++i) {
    const std::string &help = p->getParameters()[i].help;
    EXPECT_EQ(help.size(), expected[i].length);
    EXPECT_EQ(std::count(help.begin(), help.end(), '"'), expected[i].quotes);
    // With a start position of 0, rfind can match only at the very beginning, so this is a prefix
    // test.
    EXPECT_EQ(help.rfind("<!DOCTYPE html>", 0), 0u);
    // 18 is the length of the closing tags. A text shorter than that would make the subtraction
    // wrap and substr throw.
    EXPECT_EQ(help.substr(help.size() - 18), "</p></body></html>");
    EXPECT_EQ(help.find_first_of("\r\n\t"), std::string::npos);
  }
}

} // namespace
