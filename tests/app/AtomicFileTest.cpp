// Outputs appear whole or not at all: replaced by rename, never left half-written or as a
// temporary, and held back entirely by a cancel.
#include "AtomicFile.h"
#include "Interrupt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

namespace {

using crossweave::app::AtomicFile;
using crossweave::app::WriteError;
namespace fs = std::filesystem;

class AtomicFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    crossweave::app::resetInterruption();
    crossweave::app::setCancelExitsAtOnce(false);
    folder = fs::temp_directory_path() /
             ("crossweave-atomic-" +
              std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override {
    crossweave::app::resetInterruption();
    fs::remove_all(folder);
  }
  std::string path(const std::string &name) const { return (folder / name).string(); }
  static std::string contents(const std::string &file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(folder))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path folder;
};

TEST_F(AtomicFileTest, ReplacesTheTargetOnlyOnCommit) {
  std::ofstream(path("out.txt")) << "old";
  ::chmod(path("out.txt").c_str(), 0640);
  AtomicFile file(path("out.txt"));
  file.write("new");
  EXPECT_EQ(contents(path("out.txt")), "old");
  ASSERT_FALSE(file.temporary().empty());
  EXPECT_EQ(fs::path(file.temporary()).parent_path(), folder) << "beside its target";
  file.commit();
  EXPECT_EQ(contents(path("out.txt")), "new");
  EXPECT_EQ(entries(), std::vector<std::string>{"out.txt"});
  EXPECT_EQ(fs::status(path("out.txt")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(AtomicFileTest, AnUncommittedFileLeavesNothing) {
  {
    AtomicFile file(path("out.txt"));
    file.write("content");
  }
  EXPECT_TRUE(entries().empty());
}

TEST_F(AtomicFileTest, AFolderThatDoesNotExistIsAWriteError) {
  AtomicFile file(path("missing/out.txt"));
  try {
    file.write("content");
    FAIL() << "written";
  } catch (const WriteError &e) {
    EXPECT_NE(std::string(e.what()).find("missing/out.txt"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(entries().empty());
}

TEST_F(AtomicFileTest, ALinkedTargetIsReplacedWhereItPoints) {
  std::ofstream(path("real.txt")) << "old";
  fs::create_symlink(path("real.txt"), path("link.txt"));
  AtomicFile file(path("link.txt"));
  file.write("new");
  file.commit();
  EXPECT_TRUE(fs::is_symlink(path("link.txt")));
  EXPECT_EQ(contents(path("real.txt")), "new");
}

TEST_F(AtomicFileTest, CommitAllCommitsEveryFileOrNoneAfterACancel) {
  for (const bool cancelled : {true, false}) {
    AtomicFile a(path("a.txt")), b(path("b.txt"));
    a.write("a");
    b.write("b");
    if (cancelled) {
      crossweave::app::noteInterruption();
      crossweave::app::noteInterruption();
    }
    EXPECT_EQ(crossweave::app::commitAll({&a, &b}), !cancelled);
    crossweave::app::resetInterruption();
    crossweave::app::setCancelExitsAtOnce(false);
    if (cancelled)
      EXPECT_EQ(entries().size(), 2u) << "only the two temporaries, removed on destruction";
    else
      EXPECT_EQ(entries(), (std::vector<std::string>{"a.txt", "b.txt"}));
  }
}

TEST_F(AtomicFileTest, ASecondSignalOutsideTheRunExitsAndRemovesTheTemporaries) {
  EXPECT_EXIT(
      {
        crossweave::app::installInterruptHandlers();
        crossweave::app::setCancelExitsAtOnce(true);
        AtomicFile file(path("out.txt"));
        file.write("content");
        std::raise(SIGINT);
        std::raise(SIGINT);
        std::exit(0);
      },
      ::testing::ExitedWithCode(crossweave::app::cancelledExitCode), "");
  EXPECT_TRUE(entries().empty());
}

} // namespace

namespace {

// A streamed output arrives whole however it is written, and a failed stream or producer leaves
// neither the target changed nor a temporary behind.
TEST_F(AtomicFileTest, StreamedContentArrivesWholeOrNotAtAll) {
  std::ofstream(path("out.txt")) << "old";
  {
    AtomicFile file(path("out.txt"));
    // More than the stream's buffer, in pieces of every size.
    std::string expected;
    file.write([&](std::ostream &out) {
      for (int i = 0; i < 40000; ++i) {
        const std::string piece(static_cast<std::size_t>(i % 97), static_cast<char>('a' + i % 26));
        out << piece << '\n';
        expected += piece + '\n';
      }
    });
    file.commit();
    EXPECT_EQ(contents(path("out.txt")), expected);
  }
  {
    AtomicFile file(path("out.txt"));
    EXPECT_THROW(file.write([](std::ostream &out) {
      out << "partial";
      out.setstate(std::ios::badbit);
    }), WriteError);
  }
  {
    AtomicFile file(path("out.txt"));
    EXPECT_THROW(file.write([](std::ostream &out) {
      out << "partial";
      throw std::bad_alloc();
    }), std::bad_alloc);
  }
  EXPECT_NE(contents(path("out.txt")), "partial");
  EXPECT_EQ(entries(), std::vector<std::string>{"out.txt"});
}

} // namespace
