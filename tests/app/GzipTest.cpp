// SPDX-License-Identifier: MIT
// Tests of gzip reading and writing: what the deflating stream writes inflates to what went in,
// and damaged, truncated or padded gzip data is refused rather than read short.
#include "Gzip.h"

#include "Drawing.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace crossweave::io {
namespace {

// Gzips text in memory as one complete member. finish() must run before out.str() is read, because
// the end of the compressed data and the trailer are only certain to be written by then.
std::string deflated(const std::string &text) {
  std::ostringstream out;
  GzipBuffer buffer(out);
  std::ostream gz(&buffer);
  gz << text;
  EXPECT_TRUE(buffer.finish());
  return out.str();
}

// Larger than the buffers on both sides, and hardly compressible in parts.
std::string sampleText() {
  std::string text;
  // A fixed seed gives the same text on each run, so the damage cases below hit the same bytes.
  // The unsigned arithmetic wraps by definition, and the shift skips the low bits, which repeat
  // after short periods.
  unsigned state = 7;
  for (int i = 0; i < 300000; ++i) {
    state = state * 1103515245u + 12345u;
    text += static_cast<char>('a' + (state >> 16) % 26);
    if (i % 61 == 0)
      text += "<node id=\"n" + std::to_string(i) + "\"/>\n";
  }
  return text;
}

TEST(Gzip, WhatIsDeflatedInflatesToTheSame) {
  const std::string text = sampleText();
  const std::string packed = deflated(text);
  EXPECT_TRUE(gzipped(packed));
  EXPECT_LT(packed.size(), text.size());
  EXPECT_EQ(gunzip(packed), text);
  // Empty text still packs to a member with header and trailer, so this differs from inflating an
  // empty string.
  EXPECT_EQ(gunzip(deflated("")), "");
  // Members one after another, as `cat a.gz b.gz` makes, are read as one.
  EXPECT_EQ(gunzip(deflated("first ") + deflated("second")), "first second");
}

TEST(Gzip, AStreamInflatingPastTheLimitIsRefused) {
  // A few kilobytes that inflate to 8 MiB of zeros, against a limit of 1 MiB.
  const std::string bomb = deflated(std::string(8 << 20, '\0'));
  EXPECT_LT(bomb.size(), std::size_t(64) << 10);
  EXPECT_THROW(gunzip(bomb, 1 << 20), FormatError);
  // The limit is inclusive: output of exactly 8 MiB passes under a limit of 8 MiB.
  EXPECT_EQ(gunzip(bomb, 8 << 20).size(), std::size_t(8) << 20);
}

struct BadGzip {
  const char *name;
  // A plain function pointer, so the lambdas in the table can capture nothing. Each gets its own
  // copy to damage and return.
  std::string (*damage)(std::string packed);
  const char *message;
};

class GzipRefused : public ::testing::TestWithParam<BadGzip> {};

// Passes only if a FormatError is thrown whose text contains the row's message; another exception
// type escapes the catch and fails the test.
TEST_P(GzipRefused, SaysWhy) {
  const std::string packed = GetParam().damage(deflated(sampleText()));
  try {
    gunzip(packed);
    FAIL() << "inflated without complaint";
  } catch (const FormatError &e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, GzipRefused,
                         ::testing::ValuesIn(std::vector<BadGzip>{
                             {"Truncated",
                              [](std::string p) {
                                p.resize(p.size() / 2);
                                return p;
                              },
                              "ends before"},
                             {"NoTrailer",
                              [](std::string p) {
                                // The trailer is eight bytes, checksum then length. Cutting four
                                // leaves the compressed data and checksum whole, so only the
                                // missing length can give the cut away.
                                p.resize(p.size() - 4);
                                return p;
                              },
                              "ends before"},
                             {"DamagedData",
                              [](std::string p) {
                                // Starts past the ten-byte fixed header, so the data is still
                                // recognised as gzip and the fault lies further in.
                                for (std::size_t i = 20; i < 60; ++i)
                                  p[i] = static_cast<char>(p[i] ^ 0x5A);
                                return p;
                              },
                              "damaged"},
                             {"WrongChecksum",
                              [](std::string p) {
                                // The checksum fills size - 8 to size - 5, so this flips one bit
                                // of its third byte and leaves data and length right.
                                p[p.size() - 6] = static_cast<char>(p[p.size() - 6] ^ 1);
                                return p;
                              },
                              "damaged"},
                             {"TrailingBytes",
                              [](std::string p) {
                                p += "junk";
                                return p;
                              },
                              "followed by 4 bytes"},
                         }),
                         [](const auto &row) { return std::string(row.param.name); });

TEST(Gzip, NamesAndMagicBytes) {
  EXPECT_TRUE(gzipPath("a/b.graphml.GZ"));
  // Only the end of the path counts, not a folder's name.
  EXPECT_FALSE(gzipPath("a.gz/b.graphml"));
  EXPECT_EQ(withoutGzipExtension("g.gexf.gz"), "g.gexf");
  EXPECT_EQ(withoutGzipExtension("g.gexf"), "g.gexf");
  // Half of the two-byte magic is not enough.
  EXPECT_FALSE(gzipped("\x1f"));
  EXPECT_FALSE(gzipped("<?xml"));
}

} // namespace
} // namespace crossweave::io
