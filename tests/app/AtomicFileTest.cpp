// SPDX-License-Identifier: MIT
// Outputs appear whole or not at all: replaced by rename, never left half-written or as a
// temporary, and held back entirely by a cancel.
#include "AtomicFile.h"
#include "Interrupt.h"
#include "Outcome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

using crossweave::app::AtomicFile;
using crossweave::app::WriteError;
namespace fs = std::filesystem;

// Tests how output files reach their place: content goes to a temporary beside the target and is
// moved over it at commit, while FIFOs and devices are written in place. Each test works in its
// own folder under the system's temporary directory, made afresh by SetUp and removed by TearDown.
// The interruption state is global to the process, so both ends of a test reset it. Most checks
// compare what the target holds and which names are left in the folder, since a forgotten
// temporary would show up there.
class AtomicFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    crossweave::app::resetInterruption();
    crossweave::app::setCancelExitsAtOnce(false);
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-'); // a table's row
    folder = fs::temp_directory_path() / ("crossweave-atomic-" + name);
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override {
    crossweave::app::resetInterruption();
    fs::remove_all(folder);
  }
  std::string path(const std::string &name) const { return (folder / name).string(); }
  // A file that cannot be opened gives an empty string, not an error. On a FIFO the open waits for
  // a writer and the read lasts until the writer closes, which is why the FIFO tests call this
  // from a second thread.
  static std::string contents(const std::string &file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Sorted, because directory_iterator gives names in no set order. Dot files are listed too, so
  // hidden temporaries count.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(folder))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path folder;
};

// The old content must stay readable until commit. The mode 0640 is set on the old file to show
// that the replacement takes over its permissions rather than those of a new temporary.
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

// The inner scope ends the AtomicFile's life before the folder is listed: its destructor has to
// remove the temporary.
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

// Renaming onto the link's own name would turn the link into a plain file and leave real.txt old,
// so the link has to be resolved first.
TEST_F(AtomicFileTest, ALinkedTargetIsReplacedWhereItPoints) {
  std::ofstream(path("real.txt")) << "old";
  fs::create_symlink(path("real.txt"), path("link.txt"));
  AtomicFile file(path("link.txt"));
  file.write("new");
  file.commit();
  EXPECT_TRUE(fs::is_symlink(path("link.txt")));
  EXPECT_EQ(contents(path("real.txt")), "new");
}

// The link's text is relative, so it must be resolved against the folder of the link and not the
// working directory of the test.
TEST_F(AtomicFileTest, ADanglingLinkGetsItsTargetCreated) {
  fs::create_symlink("made.txt", path("link.txt"));
  AtomicFile file(path("link.txt"));
  file.write("new");
  file.commit();
  EXPECT_TRUE(fs::is_symlink(path("link.txt")));
  EXPECT_EQ(contents(path("made.txt")), "new");
}

// The failure comes from write(), before any commit, and the listing shows that no temporary was
// left beside the folder.
TEST_F(AtomicFileTest, AFolderIsAWriteError) {
  fs::create_directory(path("out.txt"));
  AtomicFile file(path("out.txt"));
  EXPECT_THROW(file.write("content"), WriteError);
  EXPECT_EQ(entries(), std::vector<std::string>{"out.txt"});
}

// Writes about 2 MB, more than the output buffers, in pieces of every size; answers what it wrote.
std::string writePieces(std::ostream &out) {
  std::string expected;
  // Piece lengths run from 0 to 96 bytes and repeat, 48 on average; with the newline that is about
  // 49 bytes times 40000, or 1.96 MB. The letters cycle with a period of 26, so lost or swapped
  // blocks change the text.
  for (int i = 0; i < 40000; ++i) {
    const std::string piece(static_cast<std::size_t>(i % 97), static_cast<char>('a' + i % 26));
    out << piece << '\n';
    expected += piece + '\n';
  }
  return expected;
}

// A FIFO, reached directly or through a link, gets the content as a stream and stays a FIFO.
TEST_F(AtomicFileTest, AFifoIsWrittenInPlace) {
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  fs::create_symlink(path("fifo"), path("link"));
  for (const char *name : {"fifo", "link"}) {
    std::string received;
    // Opening a FIFO waits for the other end, so the reader must already be running when the
    // commit opens it for writing. The join comes after the commit because the reader ends only
    // when the writer closes.
    std::thread reader([&] { received = contents(path("fifo")); });
    AtomicFile file(path(name));
    file.write("streamed");
    EXPECT_TRUE(file.temporary().empty());
    EXPECT_TRUE(file.streamed());
    EXPECT_TRUE(crossweave::app::commitAll({&file}));
    reader.join();
    EXPECT_EQ(received, "streamed") << name;
    EXPECT_TRUE(fs::is_fifo(path("fifo")));
    EXPECT_EQ(entries(), (std::vector<std::string>{"fifo", "link"}));
  }
}

// A FIFO gets at commit what was held for it, over several of the held blocks, in order.
TEST_F(AtomicFileTest, AFifoGetsALongStreamWhole) {
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  std::string received, expected;
  std::thread reader([&] { received = contents(path("fifo")); });
  AtomicFile file(path("fifo"));
  file.write([&](std::ostream &out) { expected = writePieces(out); });
  EXPECT_TRUE(crossweave::app::commitAll({&file}));
  reader.join();
  EXPECT_EQ(received.size(), expected.size());
  EXPECT_TRUE(received == expected);
}

// The full device, made in the test's folder (only root can): its error is the output's error,
// and the node is never replaced by a file.
TEST_F(AtomicFileTest, AFullDeviceReportsNoSpace) {
  // Making a device node needs privileges, so an ordinary user's run skips here instead of
  // failing.
  if (::mknod(path("full").c_str(), S_IFCHR | 0600, makedev(1, 7)) != 0)
    GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
  AtomicFile file(path("full"));
  // Writing succeeds because the content is held back; the device's error can appear only at
  // commit, when the bytes reach it.
  file.write("content");
  try {
    file.commit();
    FAIL() << "written";
  } catch (const WriteError &e) {
    EXPECT_NE(std::string(e.what()).find("No space left on device"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(fs::is_character_file(path("full")));
  EXPECT_EQ(entries(), std::vector<std::string>{"full"});
}

// Temporaries left beside an output by a killed run: only ours, only stale, only unlocked.
struct LeftoverCase {
  // One row of the table: `name` labels the test, `file` is the leftover put in the folder, and
  // `removed` is the expected outcome.
  const char *name;
  const char *file;
  bool old;    // last changed before this process started
  bool locked; // held by a live run
  bool removed;
};

class StaleTemporaryTest : public AtomicFileTest,
                           public ::testing::WithParamInterface<LeftoverCase> {};

TEST_P(StaleTemporaryTest, TheNextWriteIntoTheFolderRemovesOnlyStaleOnes) {
  const LeftoverCase &c = GetParam();
  std::ofstream(path(c.file)) << "left";
  if (c.old) {
    // Both time stamps, access and modification, are set to a moment in 2001, well before this
    // process started.
    const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path(c.file).c_str(), times, 0), 0);
  }
  // flock ties a lock to the open file description, so a lock taken through `holder` blocks one
  // tried through another open of the same file, even within this process. The descriptor must
  // therefore stay open until after the commit.
  const int holder = ::open(path(c.file).c_str(), O_RDONLY);
  ASSERT_GE(holder, 0);
  if (c.locked) {
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  }
  AtomicFile file(path("out.txt"));
  file.write("new");
  file.commit();
  ::close(holder);
  EXPECT_EQ(fs::exists(path(c.file)), !c.removed);
  EXPECT_EQ(contents(path("out.txt")), "new");
}

// The accepted shape is a leading dot, an output's name, the marker and six alphanumeric
// characters. The last two rows break it by one character each: "a1B2c3d" has seven, and "a1B2-3"
// holds a hyphen.
const LeftoverCase leftoverCases[] = {
    {"OursAndStale", ".out.txt.crossweave-tmp.a1B2c3", true, false, true},
    {"AnotherOutputsAndStale", ".other.svg.crossweave-tmp.Zz9yY8", true, false, true},
    {"OursButNew", ".out.txt.crossweave-tmp.a1B2c3", false, false, false},
    {"OursButLockedByALiveRun", ".out.txt.crossweave-tmp.a1B2c3", true, true, false},
    // Names another program may use for its own temporaries.
    {"WithoutOurMarker", ".out.txt.a1B2c3", true, false, false},
    {"NotHidden", "out.txt.crossweave-tmp.a1B2c3", true, false, false},
    {"RandomPartTooLong", ".out.txt.crossweave-tmp.a1B2c3d", true, false, false},
    {"RandomPartNotAlphanumeric", ".out.txt.crossweave-tmp.a1B2-3", true, false, false},
};

// A run's own temporary is locked while it lives, however old its time stamp looks.
TEST_F(AtomicFileTest, ALiveTemporaryIsNeverTakenForStale) {
  AtomicFile file(path("out.txt"));
  file.write("new");
  const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.temporary().c_str(), times, 0), 0);
  EXPECT_EQ(crossweave::app::removeStaleTemporaries(folder.string() + "/"), 0);
  file.commit();
  EXPECT_EQ(contents(path("out.txt")), "new");
}

INSTANTIATE_TEST_SUITE_P(Leftovers, StaleTemporaryTest, ::testing::ValuesIn(leftoverCases),
                         [](const auto &row) { return std::string(row.param.name); });

TEST_F(AtomicFileTest, CommitAllCommitsEveryFileOrNoneAfterACancel) {
  // The cancelled round goes first, since it must leave the folder empty for the other. In that
  // round the two entries are counted while `a` and `b` still live, so their temporaries are
  // there.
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

// The statement runs in a child process, and the parent then looks into the same folder. Exiting
// from inside it does not unwind the local `file`, so the temporary has to be removed on the exit
// path itself. Reaching std::exit(0) would mean that two signals did not end the run.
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
      ::testing::ExitedWithCode(crossweave::app::exitStatus(crossweave::app::Outcome::Cancelled)),
      "");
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
    std::string expected;
    // `expected` is filled while the producer runs inside write(), so it is complete by the time
    // of the comparison.
    file.write([&](std::ostream &out) { expected = writePieces(out); });
    file.commit();
    EXPECT_EQ(contents(path("out.txt")), expected);
  }
  {
    // The stream is marked bad without an exception; write() has to notice that and raise
    // WriteError itself.
    AtomicFile file(path("out.txt"));
    EXPECT_THROW(file.write([](std::ostream &out) {
      out << "partial";
      out.setstate(std::ios::badbit);
    }),
                 WriteError);
  }
  {
    // An exception thrown by the producer keeps its type on the way out and is not turned into a
    // WriteError.
    AtomicFile file(path("out.txt"));
    EXPECT_THROW(file.write([](std::ostream &out) {
      out << "partial";
      throw std::bad_alloc();
    }),
                 std::bad_alloc);
  }
  EXPECT_NE(contents(path("out.txt")), "partial");
  EXPECT_EQ(entries(), std::vector<std::string>{"out.txt"});
}

} // namespace
