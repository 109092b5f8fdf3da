// SPDX-License-Identifier: MIT
// Tests of GraphML read a piece at a time: a file read so gives the drawing its whole text gives
// (across the reader's block and batch edges, with markup that looks like nodes inside
// comments, CDATA and attribute values), from a file and from gzip; what the pieces cannot settle
// is read whole, with the whole file's first fault named.
#include "FormatTestSupport.h"
#include "GraphmlReader.h"
#include "Gzip.h"
#include "InputSource.h"
#include "XmlSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include <unistd.h>

namespace crossweave::io {
namespace {

using formattest::CountingSource;
using formattest::difference;

// A GraphML file of `nodes` nodes (and as many edges, some naming nodes further on), several
// MiB for the larger counts, with what could be taken for nodes where they are none.
std::string trickyFile(int nodes, const std::string &prologue = "") {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + prologue +
                     "<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\">\r\n"
                     "<key id=\"x\" for=\"node\" attr.name=\"x\" attr.type=\"double\"/>\n"
                     "<key id=\"y\" for=\"node\" attr.name=\"y\" attr.type=\"double\"/>\n"
                     "<key id=\"label\" for=\"node\" attr.name=\"label\" attr.type=\"string\">"
                     "<default>none</default></key>\n"
                     "<key id=\"w\" for=\"edge\" attr.name=\"weight\" attr.type=\"int\"/>\n"
                     "<key id=\"name\" for=\"graph\" attr.name=\"name\" attr.type=\"string\"/>\n"
                     "<graph id=\"G\" edgedefault=\"undirected\" parse.nodes=\"3\">\n"
                     "<data key=\"name\">tricky</data>\n";
  for (int i = 0; i < nodes; ++i) {
    const std::string id = "n" + std::to_string(i);
    switch (i % 5) {
    case 0:
      text += "<node id=\"" + id + "\"><data key=\"x\">" + std::to_string(i) +
              ".5</data><data key=\"y\"> -" + std::to_string(i % 97) + " </data></node>\n";
      break;
    case 1:
      text += "<node id='" + id +
              "' note=\"a>b\" parse.indegree=\"2\"  ><data key='x'>1e2</data>"
              "<data key='y'>3</data><data key=\"label\"><![CDATA[</node><edge/>]]></data>"
              "</node >\r\n";
      break;
    case 2:
      text += "<!-- <node id=\"fake\"/> --><node id=\"" + id +
              "\"><data key=\"x\">2</data>"
              "<data key=\"y\">4</data><desc>a &amp; <b>b</b></desc><?keep </node>?></node>";
      break;
    case 3:
      text += "<node id=\"" + id +
              "\"><data key=\"x\">5</data><data key=\"y\">6</data>"
              "<data key=\"label\">l&lt;" +
              std::to_string(i) + "</data></node>\n";
      break;
    default:
      text += "<node id=\"" + id +
              "\" ><data key=\"y\">7</data><data key=\"x\">8</data></node>"
              "\n<data key=\"name\">again</data>\n";
    }
    // An edge to the node two further on: read before that node is.
    const std::string to = "n" + std::to_string((i + 2) % nodes);
    if (i % 3 == 0)
      text += "<edge source=\"" + id + "\" target=\"" + to + "\"/>\n";
    else
      text += "<edge id=\"e" + std::to_string(i) + "\" source=\"" + id + "\" target=\"" + to +
              "\" directed=\"true\"><data key=\"w\">" + std::to_string(i) +
              "</data><desc>d</desc></edge>\n";
  }
  return text + "</graph>\n<!-- the end -->\n</graphml>\n";
}

std::string fullDifference(const Drawing &a, const Drawing &b) {
  std::string d = difference(a, b);
  if (!d.empty())
    return d;
  const auto skeleton = [](const Drawing &drawing) {
    const auto *record = recordOf<xml::DrawingRecord<xml::Graphml>>(drawing);
    return record ? record->skeleton : std::string("(no record)");
  };
  return skeleton(a) == skeleton(b)
             ? ""
             : "the files' skeletons differ:\n" + skeleton(a) + "\n" + skeleton(b);
}

TEST(GraphmlReader, PiecesGiveTheDrawingOfTheWholeText) {
  // A document type makes the reader take the whole text; it leaves no mark in the drawing.
  for (int nodes : {0, 1, 7, 1500, 60000}) {
    SCOPED_TRACE(nodes);
    const std::string text = trickyFile(nodes);
    CountingSource streamed(text);
    const Drawing pieces = readGraphmlSource(streamed, {});
    EXPECT_EQ(streamed.wholeReads, 0);
    const std::string wholeText = trickyFile(nodes, "<!DOCTYPE graphml>\n");
    CountingSource whole(wholeText);
    const Drawing tree = readGraphmlSource(whole, {});
    EXPECT_EQ(whole.wholeReads, 1);
    EXPECT_EQ(fullDifference(tree, pieces), "");
    ASSERT_EQ(pieces.nodes.size(), std::size_t(nodes));
    if (nodes > 3) {
      EXPECT_EQ(pieces.nodes[1].values.size(), 1u);
      EXPECT_EQ(pieces.nodes[1].values[0].second, "</node><edge/>");
      EXPECT_EQ(pieces.edges[0].target, 2u);
      EXPECT_EQ(xml::coordinateText<xml::Graphml>(pieces.nodes[4], true), "8");
    }
  }
}

TEST(GraphmlReader, FilesAndGzipFilesAreReadAsTheirText) {
  const std::string text = trickyFile(30000);
  const Drawing expected = readGraphmlText(text, {});
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("graphml-reader-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto write = [&](const std::string &name, const std::string &content) {
    std::ofstream(folder / name, std::ios::binary) << content;
    return (folder / name).string();
  };
  std::ostringstream packed;
  {
    // Two members, as `cat a.gz b.gz` makes: the second starts inside an element.
    for (const std::string &part :
         {text.substr(0, text.size() / 2), text.substr(text.size() / 2)}) {
      GzipBuffer buffer(packed);
      std::ostream gz(&buffer);
      gz << part;
      ASSERT_TRUE(buffer.finish());
    }
  }
  for (const std::string &path :
       {write("plain.graphml", text), write("packed.graphml.gz", packed.str())}) {
    SCOPED_TRACE(path);
    FileSource source(path);
    EXPECT_EQ(fullDifference(expected, readGraphmlSource(source, {})), "");
    // Read again from the start, as the program does to name a node without a position.
    source.rewind();
    EXPECT_EQ(readGraphmlSource(source, {}).nodes.size(), expected.nodes.size());
  }
  // Damaged gzip is named as reading it whole names it.
  struct Bad {
    std::string name, content, message;
  };
  const std::string gz = packed.str();
  for (const Bad &bad : {Bad{"padded.gz", gz + "abc", "followed by 3 bytes that are no gzip"},
                         Bad{"cut.gz", gz.substr(0, gz.size() - 9), "ends before its end"},
                         Bad{"missing.graphml", "", "cannot open"}}) {
    SCOPED_TRACE(bad.name);
    const std::string path =
        bad.name == "missing.graphml" ? (folder / bad.name).string() : write(bad.name, bad.content);
    FileSource source(path);
    formattest::expectRefusedWith([&] { readGraphmlSource(source, {}); }, bad.message, 0, 0);
  }
  std::filesystem::remove_all(folder);
}

TEST(GraphmlReader, WhatPiecesCannotSettleIsReadWhole) {
  const auto read = [](const std::string &text, const ReadOptions &options = {}) {
    CountingSource source(text);
    Drawing d = readGraphmlSource(source, options);
    EXPECT_EQ(source.wholeReads, 1);
    return d;
  };
  const std::string head = "<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\">"
                           "<key id=\"x\" for=\"node\" attr.name=\"x\" attr.type=\"double\"/>"
                           "<key id=\"y\" for=\"node\" attr.name=\"y\" attr.type=\"double\"/>";
  // A key declared after the graph still maps the nodes' data.
  const Drawing late = read(head + "<graph><node id=\"a\"><data key=\"x\">1</data>"
                                   "<data key=\"y\">2</data><data key=\"c\">red</data></node>"
                                   "</graph><key id=\"c\" for=\"node\" attr.name=\"color\"/>"
                                   "</graphml>");
  ASSERT_EQ(late.nodes.size(), 1u);
  EXPECT_EQ(late.nodes[0].values.size(), 1u);
  // yEd's geometry, first found on a later node, places the earlier ones too.
  const Drawing yed =
      read("<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\" "
           "xmlns:y=\"http://www.yworks.com/xml/graphml\"><key id=\"g\" for=\"node\" "
           "yfiles.type=\"nodegraphics\"/><key id=\"n\" for=\"node\" attr.name=\"note\"/><graph>"
           "<node id=\"a\"><data key=\"n\"><y:Geometry x=\"1\" y=\"2\"/></data></node>"
           "<node id=\"b\"><data key=\"g\"><y:ShapeNode><y:Geometry x=\"3\" y=\"4\"/></y:ShapeNode>"
           "</data></node></graph></graphml>");
  ASSERT_EQ(yed.nodes.size(), 2u);
  EXPECT_TRUE(yed.nodes[0].position.has_value());
  EXPECT_TRUE(yed.nodes[1].position.has_value());
  // The first fault of the file is named, though a later node's fault comes first in the pieces
  // and the malformed end after it.
  std::string faults = head + "<graph>\n";
  for (int i = 0; i < 20000; ++i)
    faults += "<node id=\"n" + std::to_string(i % 10000) +
              "\"><data key=\"x\">1</data>"
              "<data key=\"y\">2</data></node>\n";
  CountingSource duplicate(faults + "</graph></graphml>");
  formattest::expectRefusedWith([&] { readGraphmlSource(duplicate, {}); }, "duplicate node id 'n0'",
                                10002, 1);
  CountingSource malformed(faults + "</graph></graphm>");
  formattest::expectRefusedWith([&] { readGraphmlSource(malformed, {}); },
                                "malformed XML: Start-end tags mismatch", 20002, std::nullopt);
}

} // namespace
} // namespace crossweave::io
