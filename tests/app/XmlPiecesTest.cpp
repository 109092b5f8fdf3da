// SPDX-License-Identifier: MIT
// Tests of the XML formats read a piece at a time against their whole-file readers: every sample
// file of GraphML and GEXF gives the same drawing or the same error both ways, and GEXF files
// larger than a batch, with markup that looks like nodes where there are none, are read alike.
#include "FormatTestSupport.h"
#include "Formats.h"
#include "GexfFormat.h"
#include "GraphmlReader.h"
#include "Gzip.h"
#include "InputSource.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <tuple>
#include <utility>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace crossweave::io {
namespace {

using formattest::CountingSource;

// One XML format's two readers.
struct Readers {
  std::string format;
  Drawing (*whole)(const std::string &, const ReadOptions &);
  Drawing (*pieces)(InputSource &, const ReadOptions &);
};

const Readers xmlReaders[] = {{"graphml", readGraphmlWhole, readGraphmlSource},
                              {"gexf", readGexfWhole, readGexfSource}};

// What a reader made of a file: its drawing, or its error.
struct Reading {
  std::optional<Drawing> drawing;
  std::string error;
  long line = 0, column = 0;
};

template <typename Read> Reading reading(Read read) {
  Reading r;
  try {
    r.drawing = read();
  } catch (const FormatError &e) {
    r.error = e.what();
    r.line = e.line;
    r.column = e.column;
  }
  return r;
}

// How two readings differ ("" for not at all): the error at its place, or the drawing with all
// that its records keep and what its format's writer makes of it.
std::string difference(const Reading &a, const Reading &b, const Readers &readers) {
  if (!a.drawing || !b.drawing) {
    const auto said = [](const Reading &r) {
      return r.drawing ? std::string("(read)")
                       : std::to_string(r.line) + ":" + std::to_string(r.column) + ": " + r.error;
    };
    return said(a) == said(b) ? "" : said(a) + "\n  vs " + said(b);
  }
  const Drawing &x = *a.drawing, &y = *b.drawing;
  if (std::string d = formattest::difference(x, y); !d.empty())
    return d;
  if (formattest::keptXml(x) != formattest::keptXml(y))
    return "skeletons differ:\n" + formattest::keptXml(x) + "\n" + formattest::keptXml(y);
  if (x.warnings != y.warnings || x.strict != y.strict || x.realEnds != y.realEnds)
    return "warnings, strictness or ends differ";
  const Format &format = *formatByName(readers.format);
  if (writtenText(format.write, x) != writtenText(format.write, y))
    return "written texts differ";
  return "";
}

// Every GraphML and GEXF file the tests and the examples hold, with its format's readers.
struct Sample {
  const Readers *readers;
  std::filesystem::path path;
};

std::vector<Sample> xmlSamples() {
  std::vector<Sample> found;
  const std::filesystem::path data = CROSSWEAVE_TEST_DATA;
  for (const Readers &readers : xmlReaders) {
    for (const char *kind : {"valid", "invalid"})
      for (const std::string &file : formattest::fileNames(data / readers.format / kind))
        found.push_back({&readers, data / readers.format / kind / file});
    for (const auto &entry : std::filesystem::directory_iterator(data / ".." / ".." / "examples"))
      if (entry.path().extension() == "." + readers.format)
        found.push_back({&readers, entry.path()});
  }
  return found;
}

// The options a sample is read with: as it is, needing every position, and with positions
// from node attributes it has (and one it has not) as --coordinates names them.
std::vector<ReadOptions> optionsFor(const Readers &readers, const std::string &text) {
  std::vector<ReadOptions> all(2);
  all[1].positionsRequired = true;
  std::vector<std::string> names{"absent"};
  try {
    for (const AttributeKey &key : readers.whole(text, {}).nodeKeys)
      names.push_back(key.name);
  } catch (const FormatError &) {
  }
  for (std::size_t i = 0; i + 1 < names.size() && i < 4; ++i) {
    ReadOptions chosen;
    chosen.positionNames.x = names[i + 1];
    chosen.positionNames.y = names[i == 0 ? 1 : i];
    all.push_back(chosen);
    chosen.positionNames.x = names[i];
    chosen.positionNames.y = names[i + 1];
    all.push_back(chosen);
  }
  return all;
}

TEST(XmlPieces, EverySampleReadInPiecesIsWhatTheWholeFileReaderReads) {
  const std::vector<Sample> samples = xmlSamples();
  // Both formats' folders and examples are there.
  ASSERT_GT(samples.size(), 40u);
  std::size_t gexfFiles = 0, refused = 0;
  for (const Sample &sample : samples) {
    SCOPED_TRACE(sample.path.string());
    gexfFiles += sample.readers->format == "gexf";
    const std::string text = formattest::readFile(sample.path);
    for (const ReadOptions &options : optionsFor(*sample.readers, text)) {
      SCOPED_TRACE(options.positionNames.x + "," + options.positionNames.y +
                   (options.positionsRequired ? " required" : ""));
      const Reading whole = reading([&] { return sample.readers->whole(text, options); });
      refused += !whole.drawing;
      const Reading fromText = reading([&] {
        TextSource source(text);
        return sample.readers->pieces(source, options);
      });
      EXPECT_EQ(difference(whole, fromText, *sample.readers), "");
      const Reading fromFile = reading([&] {
        FileSource source(sample.path.string());
        return sample.readers->pieces(source, options);
      });
      EXPECT_EQ(difference(whole, fromFile, *sample.readers), "");
    }
  }
  EXPECT_GT(gexfFiles, 20u);
  EXPECT_GT(refused, 40u); // the invalid samples, and names that place no node
}

// A GEXF file of `nodes` nodes (and as many edges, some before the nodes and naming nodes that
// come later), several MiB for the larger counts, with what could be taken for nodes and edges
// where there are none, dynamic values, spells and viz data.
std::string trickyGexf(int nodes, const std::string &prologue = "") {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + prologue +
      "<gexf xmlns=\"http://gexf.net/1.3\" xmlns:viz=\"http://gexf.net/1.3/viz\" version=\"1.3\">"
      "\r\n<meta><creator>tricky <![CDATA[<nodes><node id=\"no\"/>]]></creator></meta>\n"
      "<graph defaultedgetype=\"directed\" mode=\"dynamic\" timeformat=\"double\">\n"
      "<attributes class=\"node\" mode=\"static\">\n"
      "<attribute id=\"px\" title=\"px\" type=\"double\"/>\n"
      "<attribute id=\"py\" title=\"py\" type=\"double\"><default>0.5</default></attribute>\n"
      "<attribute id=\"0\" title=\"kind\" type=\"string\"><default>none</default></attribute>\n"
      "<attribute id=\"1\" title=\"tags\" type=\"liststring\"/>\n"
      "</attributes>\n"
      "<attributes class=\"edge\"><attribute id=\"s\" title=\"strength\" type=\"float\"/>"
      "</attributes>\n"
      "<attributes class=\"graph\"><attribute id=\"g\" title=\"name\" type=\"string\"/>"
      "</attributes>\n"
      "<edges><edge id=\"early\" source=\"n0\" target=\"late\" weight=\"2\"/></edges>\n"
      "<nodes count=\"3\">\n";
  for (int i = 0; i < nodes; ++i) {
    const std::string id = "n" + std::to_string(i);
    switch (i % 5) {
    case 0:
      text += "<node id=\"" + id + "\" label=\"l" + std::to_string(i) + "\"><viz:position x=\"" +
              std::to_string(i) + ".5\" y=\" -" + std::to_string(i % 97) + " \"/></node>\n";
      break;
    case 1:
      text += "  <node id='" + id +
              "' note=\"a>b\"  ><attvalues><attvalue for=\"0\" value=\"&lt;node&gt;\"/>"
              "<attvalue for=\"1\" value=\"a|b\" start=\"1\" end=\"2\"/>"
              "<attvalue for=\"px\" value=\"7\"/></attvalues>"
              "<viz:position x=' 1e2 ' y=\"3\" z=\"1\"/><viz:color r=\"1\" g=\"2\" b=\"3\"/>"
              "</node >\r\n";
      break;
    case 2:
      text += "<!-- <node id=\"fake\"/> --><node id=\"" + id +
              "\"><spells><spell start=\"1\"/></spells><viz:position x=\"2\" y=\"4\"/>"
              "<?keep </node>?></node>";
      break;
    case 3:
      text += "<node id=\"" + id +
              "\" label=\"x\"><attvalues><attvalue for=\"px\" value=\"5\"/>"
              "<attvalue for=\"py\" value=\"6\"/></attvalues><viz:position x=\"5\" y=\"6\"/>"
              "<![CDATA[</nodes>]]></node>\n<stray/>\n";
      break;
    default:
      text += "<node id=\"" + id + "\"/>\n";
    }
  }
  text += "</nodes>\n<edges count=\"2\">\n";
  for (int i = 0; i < nodes; ++i) {
    const std::string id = "n" + std::to_string(i);
    const std::string to = "n" + std::to_string((i + 2) % nodes);
    if (i % 3 == 0)
      text += "<edge source=\"" + id + "\" target=\"" + to + "\"/>\n";
    else if (i % 3 == 1)
      text += "<edge id=\"e" + std::to_string(i) + "\" source=\"" + id + "\" target=\"" + to +
              "\" label=\"to " + to + "\"><attvalues><attvalue for=\"s\" value=\"" +
              std::to_string(i) + "\"/></attvalues></edge>\n";
    else
      text += "<edge id=\"e" + std::to_string(i) + "\" source=\"" + id + "\" target=\"late\" " +
              "weight=\"1.5\" type=\"undirected\"><spells><spell end=\"3\"/></spells></edge>\n";
  }
  return text + "</edges>\n<nodes><node id=\"late\" label=\"last\"/></nodes>\n</graph>\n"
                "<!-- the end -->\n</gexf>\n";
}

// A GraphML file of `nodes` nodes and about twice as many edges, several MiB for the larger
// counts: most ids end in their node's index, some in another node's (two swapped), some in
// an index past the nodes, some in none; edges before the nodes name nodes that come later,
// and nodes and edges carry values and data the model keeps as it is.
std::string largeGraphml(int nodes, const std::string &tail = "") {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\">\n"
                     "<key id=\"x\" for=\"node\" attr.name=\"x\" attr.type=\"double\"/>\n"
                     "<key id=\"y\" for=\"node\" attr.name=\"y\" attr.type=\"double\"/>\n"
                     "<key id=\"k\" for=\"node\" attr.name=\"kind\" attr.type=\"string\"/>\n"
                     "<key id=\"w\" for=\"edge\" attr.name=\"weight\" attr.type=\"double\"/>\n"
                     "<key id=\"g\" for=\"all\"/>\n"
                     "<graph edgedefault=\"undirected\">\n"
                     "<edge source=\"n1\" target=\"late\"/>\n";
  const auto id = [&](int i) {
    if (i % 1000 == 10)
      return "n" + std::to_string(i + 1);
    if (i % 1000 == 11)
      return "n" + std::to_string(i - 1);
    if (i % 7 == 3)
      return "v" + std::to_string(i) + "x";
    if (i % 11 == 5)
      return "m" + std::to_string(i + 3 * nodes);
    return "n" + std::to_string(i);
  };
  for (int i = 0; i < nodes; ++i) {
    text += "<node id=\"" + id(i) + "\"><data key=\"x\">" + std::to_string(i % 1009) +
            ".25</data><data key=\"y\"> " + std::to_string(i % 997) + " </data>";
    if (i % 5 == 0)
      text += "<data key=\"k\">&lt;k" + std::to_string(i % 13) + "&gt;</data>";
    if (i % 9 == 0)
      text += "<data key=\"g\"><shape sides=\"" + std::to_string(i % 6) + "\"/></data>";
    text += "</node>\n";
  }
  for (int i = 0; i < 2 * nodes; ++i) {
    text += "<edge id=\"e" + std::to_string(i) + "\" source=\"" + id(i / 2) + "\" target=\"" +
            id((i * 7919 + 13) % nodes) + "\"";
    text += i % 4 == 0 ? "><data key=\"w\">" + std::to_string(i % 17) + "</data></edge>\n" : "/>\n";
  }
  return text + "<node id=\"late\"/>\n" + tail + "</graph>\n</graphml>\n";
}

TEST(GraphmlReader, LargeFilesReadOnThreadsGiveTheWholeReadersDrawingOrError) {
  const auto readOn = [](unsigned threads) {
    ReadOptions options;
    options.threads = threads;
    return options;
  };
  const std::string duplicate = "<node id=\"n0\"/>\n";
  const std::string unknown = "<edge source=\"n1\" target=\"nowhere\"/>\n";
  for (int nodes : {3, 40000})
    for (const std::string &tail : {std::string(), duplicate, unknown}) {
      SCOPED_TRACE(std::to_string(nodes) + " nodes, " + (tail.empty() ? "valid" : tail));
      const std::string text = largeGraphml(nodes, tail);
      const Reading whole = reading([&] { return readGraphmlWhole(text, {}); });
      EXPECT_EQ(whole.drawing.has_value(), tail.empty()) << whole.error;
      for (unsigned threads : {1u, 2u, 5u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        CountingSource source(text);
        const Reading pieces = reading([&] { return readGraphmlSource(source, readOn(threads)); });
        EXPECT_EQ(source.wholeReads, tail.empty() ? 0 : 1);
        EXPECT_EQ(difference(whole, pieces, xmlReaders[0]), "");
      }
      if (!whole.drawing)
        continue;
      const Drawing &d = *whole.drawing;
      ASSERT_EQ(d.nodes.size(), std::size_t(nodes) + 1);
      EXPECT_EQ(d.edges[0].target, std::uint32_t(nodes)); // the late node
      if (nodes < 1000)
        continue;
      EXPECT_EQ(d.nodes[10].id, "n11");
      EXPECT_EQ(d.edges[1 + 2 * 10].source, 10u); // n11, named by the node at index 10
      EXPECT_EQ(d.edges[1 + 2 * 11].source, 11u);
      EXPECT_EQ(formattest::valueOf(d.nodeKeys, d.nodes[5].values, "kind"), "<k5>");
    }
}

TEST(GexfReader, PiecesGiveTheDrawingOfTheWholeText) {
  ReadOptions fromAttributes;
  fromAttributes.positionNames = gexfPositionNames("px,py");
  for (int nodes : {1, 7, 1500, 60000})
    for (const ReadOptions &options : {ReadOptions(), fromAttributes}) {
      SCOPED_TRACE(std::to_string(nodes) + " nodes" +
                   (options.positionNames.x.empty() ? "" : ", px,py"));
      const std::string text = trickyGexf(nodes);
      CountingSource streamed(text);
      const Reading pieces = reading([&] { return readGexfSource(streamed, options); });
      EXPECT_EQ(streamed.wholeReads, 0);
      const Reading whole = reading([&] { return readGexfWhole(text, options); });
      EXPECT_EQ(difference(whole, pieces, xmlReaders[1]), "");
      ASSERT_TRUE(pieces.drawing) << pieces.error;
      const Drawing &d = *pieces.drawing;
      ASSERT_EQ(d.nodes.size(), std::size_t(nodes) + 1);
      ASSERT_EQ(d.edges.size(), std::size_t(nodes) + 1);
      EXPECT_EQ(d.edges[0].target, std::uint32_t(nodes)); // the late node
      if (nodes < 7)
        continue;
      EXPECT_EQ(formattest::valueOf(d.nodeKeys, d.nodes[1].values, "kind"), "<node>");
      EXPECT_EQ(formattest::valueOf(d.nodeKeys, d.nodes[3].values, "label"), "x");
      EXPECT_EQ(d.edges[2].target, 3u);
      EXPECT_EQ(formattest::valueOf(d.edgeKeys, d.edges[2].values, "label"), "to n3");
      EXPECT_NE(formattest::keptXml(d.nodes[1]).find("note=\"a>b\""), std::string::npos)
          << formattest::keptXml(d.nodes[1]);
      if (options.positionNames.x.empty()) {
        EXPECT_EQ(formattest::xText(d.nodes[1]), "1e2");
        EXPECT_FALSE(d.nodes[4].position);
      } else {
        EXPECT_EQ(formattest::xText(d.nodes[1]), "7");
        EXPECT_EQ(formattest::yText(d.nodes[1]), "0.5"); // the attribute's default
        EXPECT_EQ(d.nodes[3].position->y, 6.0);
      }
    }
}

TEST(GexfReader, FilesAndGzipFilesAreReadAsTheirText) {
  const std::string text = trickyGexf(30000);
  const Reading expected = reading([&] { return readGexfWhole(text, {}); });
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("gexf-reader-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::ostringstream packed;
  {
    GzipBuffer buffer(packed);
    std::ostream gz(&buffer);
    gz << text;
    ASSERT_TRUE(buffer.finish());
  }
  for (const auto &[name, content] : {std::pair<std::string, std::string>{"plain.gexf", text},
                                      {"packed.gexf.gz", packed.str()}}) {
    SCOPED_TRACE(name);
    std::ofstream(folder / name, std::ios::binary) << content;
    FileSource source((folder / name).string());
    EXPECT_EQ(
        difference(expected, reading([&] { return readGexfSource(source, {}); }), xmlReaders[1]),
        "");
  }
  std::filesystem::remove_all(folder);
}

TEST(GexfReader, WhatPiecesCannotSettleIsReadWhole) {
  const auto read = [](const std::string &text, const ReadOptions &options = {}) {
    CountingSource source(text);
    Drawing d = readGexfSource(source, options);
    EXPECT_EQ(source.wholeReads, 1);
    EXPECT_EQ(difference(reading([&] { return d; }),
                         reading([&] { return readGexfWhole(text, options); }), xmlReaders[1]),
              "");
    return d;
  };
  const std::string head = "<gexf xmlns=\"http://gexf.net/1.3\" version=\"1.3\"><graph>";
  // An attribute declared after the nodes still maps their values, and one titled "label"
  // keeps GEXF's own label attribute from becoming a key.
  const Drawing late =
      read(head + "<nodes><node id=\"a\" label=\"A\"><attvalues><attvalue for=\"c\" "
                  "value=\"red\"/></attvalues></node></nodes><attributes class=\"node\">"
                  "<attribute id=\"c\" title=\"color\" type=\"string\"/></attributes></graph>"
                  "</gexf>");
  ASSERT_EQ(late.nodes.size(), 1u);
  ASSERT_EQ(late.nodeKeys.size(), 2u);
  EXPECT_EQ(late.nodeKeys[0].name, "color");
  EXPECT_EQ(formattest::valueOf(late.nodeKeys, late.nodes[0].values, "color"), "red");
  const Drawing titled =
      read(head + "<nodes><node id=\"a\" label=\"A\"/></nodes><attributes class=\"node\">"
                  "<attribute id=\"0\" title=\"label\" type=\"string\"/></attributes></graph>"
                  "</gexf>");
  ASSERT_EQ(titled.nodeKeys.size(), 1u);
  EXPECT_TRUE(titled.nodes[0].values.empty());
  EXPECT_NE(formattest::keptXml(titled.nodes[0]).find("label=\"A\""), std::string::npos);
  // Position attributes chosen among declarations after the nodes: the numeric ones declared
  // later, which the node has no values for.
  ReadOptions chosen;
  chosen.positionNames = gexfPositionNames("x,y");
  const Drawing unplaced =
      read(head + "<attributes class=\"node\"><attribute id=\"0\" title=\"x\" type=\"string\"/>"
                  "<attribute id=\"1\" title=\"y\" type=\"string\"/></attributes><nodes>"
                  "<node id=\"a\"><attvalues><attvalue for=\"0\" value=\"1\"/><attvalue for=\"1\" "
                  "value=\"2\"/></attvalues></node></nodes><attributes class=\"node\">"
                  "<attribute id=\"2\" title=\"x\" type=\"double\"/><attribute id=\"3\" "
                  "title=\"y\" type=\"double\"/></attributes></graph></gexf>",
           chosen);
  EXPECT_FALSE(unplaced.nodes[0].position);
  EXPECT_EQ(unplaced.nodes[0].values.size(), 2u);
  // A document type may declare entities.
  read("<!DOCTYPE gexf>" + head + "<nodes><node id=\"a\"/></nodes></graph></gexf>");

  // The first fault of the file is named, though a later one comes first in the pieces (an
  // edge to a node that no file declares, read before the duplicate node), and the malformed
  // end after them.
  std::string faults = head + "\n<edges><edge source=\"n0\" target=\"nowhere\"/></edges><nodes>\n";
  for (int i = 0; i < 20000; ++i)
    faults += "<node id=\"n" + std::to_string(i % 10000) +
              "\"><viz:position x=\"1\" y=\"2\"/>"
              "</node>\n";
  faults += "</nodes>";
  for (const auto &[end, message, line, column] :
       {std::tuple<std::string, std::string, long, std::optional<long>>{
            "</graph></gexf>", "duplicate node id 'n0'", 10003, 1},
        {"</graph></gexff>", "malformed XML: Start-end tags mismatch", 20003, std::nullopt}}) {
    SCOPED_TRACE(message);
    CountingSource source(faults + end);
    formattest::expectRefusedWith([&] { readGexfSource(source, {}); }, message, line, column);
    EXPECT_EQ(source.wholeReads, 1);
  }
  CountingSource unknown(head + "<nodes><node id=\"a\"/></nodes><edges><edge source=\"a\" "
                                "target=\"b\"/></edges></graph></gexf>");
  formattest::expectRefusedWith([&] { readGexfSource(unknown, {}); },
                                "names unknown target node 'b'", 1, 92);
}

} // namespace
} // namespace crossweave::io
