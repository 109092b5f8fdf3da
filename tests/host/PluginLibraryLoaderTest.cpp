// The loader on damaged library files: each is refused with a reason before the system loader maps
// it (a truncated library would otherwise kill the process), and the folder's other files load.
#include <brimel/PluginLibraryLoader.h>
#include <brimel/PluginLister.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <elf.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string builtPlugin() {
  std::ifstream in(CROSSWEAVE_PLUGIN_FILE, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ElfW(Ehdr) &header(std::string &file) { return *reinterpret_cast<ElfW(Ehdr) *>(file.data()); }

// The program header of the first loadable segment after the first one: its offset is not 0.
ElfW(Phdr) &laterLoadSegment(std::string &file) {
  auto *segments = reinterpret_cast<ElfW(Phdr) *>(file.data() + header(file).e_phoff);
  int loads = 0;
  for (std::size_t i = 0; i < header(file).e_phnum; ++i)
    if (segments[i].p_type == PT_LOAD && ++loads == 2)
      return segments[i];
  throw std::runtime_error("the plug-in has fewer than two loadable segments");
}

struct DamageCase {
  const char *name;
  std::function<void(std::string &)> damage; // turns the built plug-in's bytes into the file
  const char *reason;                         // part of the error
};

const std::vector<DamageCase> damageCases = {
    // Cut short, as a copy interrupted mid-way leaves it.
    {"TruncatedInTheSegments", [](std::string &f) { f.resize(20000); }, "truncated: segment"},
    {"TruncatedInTheProgramHeaders", [](std::string &f) { f.resize(sizeof(ElfW(Ehdr)) + 10); },
     "program headers end past the end"},
    {"TruncatedInTheElfHeader", [](std::string &f) { f.resize(10); }, "too short"},
    {"Empty", [](std::string &f) { f.clear(); }, "too short"},
    // Headers that point outside the file.
    {"ProgramHeadersPastTheEnd", [](std::string &f) { header(f).e_phoff = f.size() - 8; },
     "program headers end past the end"},
    {"SegmentSizeWrapsAround",
     [](std::string &f) { laterLoadSegment(f).p_filesz = ~ElfW(Xword)(0); }, "truncated: segment"},
    {"SegmentOffsetPastTheEnd",
     [](std::string &f) { laterLoadSegment(f).p_offset = f.size() + 4096; }, "truncated: segment"},
    // Not a library of this machine at all.
    {"NotElf", [](std::string &f) { f = std::string(4096, 'x'); }, "not an ELF file"},
    {"OtherElfClass",
     [](std::string &f) {
       header(f).e_ident[EI_CLASS] = sizeof(void *) == 8 ? ELFCLASS32 : ELFCLASS64;
     },
     "another kind of machine"},
    {"Executable", [](std::string &f) { header(f).e_type = ET_EXEC; }, "not a shared library"},
    {"WrongProgramHeaderSize", [](std::string &f) { header(f).e_phentsize = 7; },
     "no usable program headers"},
};

class PluginLibraryLoaderTest : public ::testing::TestWithParam<DamageCase> {
protected:
  void SetUp() override {
    folder = fs::temp_directory_path() /
             ("brimel-loader-" + std::to_string(::getpid()) + "-" + GetParam().name);
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }

  std::string writeDamaged(const std::string &name) {
    std::string bytes = builtPlugin();
    EXPECT_GT(bytes.size(), 20000u);
    GetParam().damage(bytes);
    const fs::path path = folder / name;
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return path.string();
  }

  fs::path folder;
};

TEST_P(PluginLibraryLoaderTest, RefusesTheFileWithItsReason) {
  const std::string path = writeDamaged("libdamaged.so");
  std::string error;
  EXPECT_FALSE(brm::PluginLibraryLoader::loadPluginLibrary(path, error));
  EXPECT_NE(error.find(path), std::string::npos) << error;
  EXPECT_NE(error.find(GetParam().reason), std::string::npos) << error;
}

TEST_P(PluginLibraryLoaderTest, TheFolderLoadsTheOthers) {
  const std::string damaged = writeDamaged("liba-damaged.so");
  fs::copy_file(CROSSWEAVE_PLUGIN_FILE, folder / "libz-good.so");
  std::vector<std::string> errors;
  EXPECT_FALSE(brm::PluginLibraryLoader::loadPluginsFromDir(folder.string(), errors));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find(damaged), std::string::npos) << errors[0];
  EXPECT_TRUE(brm::PluginLister::pluginExists("Crossweave"));
}

INSTANTIATE_TEST_SUITE_P(Damaged, PluginLibraryLoaderTest, ::testing::ValuesIn(damageCases),
                         [](const auto &row) { return std::string(row.param.name); });

// A folder or a FIFO named like a library: refused at once, without waiting for a writer.
TEST(PluginLibraryLoaderSpecialFileTest, IsRefusedAsNoRegularFile) {
  const fs::path folder =
      fs::temp_directory_path() / ("brimel-loader-special-" + std::to_string(::getpid()));
  fs::create_directories(folder / "libfolder.so");
  ASSERT_EQ(::mkfifo((folder / "libfifo.so").c_str(), 0600), 0);
  for (const char *name : {"libfolder.so", "libfifo.so"}) {
    std::string error;
    EXPECT_FALSE(brm::PluginLibraryLoader::loadPluginLibrary((folder / name).string(), error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
  }
  fs::remove_all(folder);
}

} // namespace
