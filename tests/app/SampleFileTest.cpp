// Every sample file of every format, through the format table: the valid ones survive a round
// trip and settle, the invalid ones are refused at a line.
#include "Formats.h"

#include "FormatTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace crossweave::io {
namespace {

using formattest::readFile;

struct SampleFile {
  std::string format, kind, file;
};

void PrintTo(const SampleFile &s, std::ostream *out) { *out << s.format << '/' << s.kind << '/' << s.file; }

// The sample files of one kind, of every format in the table that has a folder of them.
std::vector<SampleFile> sampleFiles(const char *kind) {
  std::vector<SampleFile> rows;
  for (const Format &f : formats()) {
    const std::filesystem::path dir = formattest::samples(f.name) / kind;
    if (std::filesystem::is_directory(dir))
      for (const std::string &file : formattest::fileNames(dir))
        rows.push_back({f.name, kind, file});
  }
  return rows;
}

std::string rowName(const ::testing::TestParamInfo<SampleFile> &row) {
  return row.param.format + "_" + formattest::testName(row.param.file);
}

const Format &formatOf(const SampleFile &s) {
  const Format *f = formatByName(s.format);
  if (!f)
    throw std::runtime_error("no format " + s.format);
  return *f;
}

std::string text(const SampleFile &s) {
  return readFile(formattest::samples(s.format) / s.kind / s.file);
}

class ValidSample : public ::testing::TestWithParam<SampleFile> {};

TEST_P(ValidSample, RoundTripKeepsEverythingAndSettles) {
  const Format &format = formatOf(GetParam());
  const Drawing read = format.read(text(GetParam()), {});
  EXPECT_EQ(read.format, format.name);
  const std::string written = writtenText(format.write, read);
  const Drawing again = format.read(written, {});
  if (format.name == "dot") {
    // cgraph writes subgraphs' members first and groups edges by tail: the order may change.
    EXPECT_EQ(formattest::describe(again, false), formattest::describe(read, false));
  } else if (format.name == "json") {
    // An element's values come back in the document's member order.
    EXPECT_EQ(formattest::describe(again), formattest::describe(read));
  } else {
    // Edges the file left without ids may get some (GEXF wants them).
    EXPECT_EQ(formattest::difference(read, again, true), "");
  }
  EXPECT_EQ(writtenText(format.write, again), written);
}

INSTANTIATE_TEST_SUITE_P(Files, ValidSample, ::testing::ValuesIn(sampleFiles("valid")), rowName);

class InvalidSample : public ::testing::TestWithParam<SampleFile> {};

TEST_P(InvalidSample, IsRefusedNamingALine) {
  const Format &format = formatOf(GetParam());
  // cgraph's messages name lines only.
  formattest::expectRefusedNamingALine([&] { format.read(text(GetParam()), {}); },
                                       format.name != "dot");
}

INSTANTIATE_TEST_SUITE_P(Files, InvalidSample, ::testing::ValuesIn(sampleFiles("invalid")),
                         rowName);

} // namespace
} // namespace crossweave::io
