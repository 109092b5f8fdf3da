// SPDX-License-Identifier: MIT
// The loader on damaged library files: each is refused with a reason before the system loader maps
// it (a truncated library would otherwise kill the process), and the folder's other files load.
#include <brimel/PluginLibraryLoader.h>
#include <brimel/PluginLister.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string builtPlugin() {
  std::ifstream in(CROSSWEAVE_PLUGIN_FILE, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ElfW(Ehdr) & header(std::string &file) { return *reinterpret_cast<ElfW(Ehdr) *>(file.data()); }

// The program header of the first loadable segment after the first one: its offset is not 0.
ElfW(Phdr) & laterLoadSegment(std::string &file) {
  auto *segments = reinterpret_cast<ElfW(Phdr) *>(file.data() + header(file).e_phoff);
  int loads = 0;
  for (std::size_t i = 0; i < header(file).e_phnum; ++i)
    if (segments[i].p_type == PT_LOAD && ++loads == 2)
      return segments[i];
  throw std::runtime_error("the plug-in has fewer than two loadable segments");
}

ElfW(Phdr) * segments(std::string &file) {
  return reinterpret_cast<ElfW(Phdr) *>(file.data() + header(file).e_phoff);
}

ElfW(Phdr) & segmentOfType(std::string &file, ElfW(Word) type) {
  for (std::size_t i = 0; i < header(file).e_phnum; ++i)
    if (segments(file)[i].p_type == type)
      return segments(file)[i];
  throw std::runtime_error("the plug-in has no segment of type " + std::to_string(type));
}

// The file offset of the bytes at `address`, through the loadable segments.
std::size_t offsetOf(std::string &file, ElfW(Addr) address) {
  for (std::size_t i = 0; i < header(file).e_phnum; ++i) {
    const ElfW(Phdr) &s = segments(file)[i];
    if (s.p_type == PT_LOAD && address >= s.p_vaddr && address < s.p_vaddr + s.p_filesz)
      return s.p_offset + (address - s.p_vaddr);
  }
  throw std::runtime_error("no segment holds address " + std::to_string(address));
}

// The dynamic section's entry of `tag`.
ElfW(Dyn) & dynamicEntry(std::string &file, ElfW(Sxword) tag) {
  auto *entry =
      reinterpret_cast<ElfW(Dyn) *>(file.data() + segmentOfType(file, PT_DYNAMIC).p_offset);
  for (; entry->d_tag != DT_NULL; ++entry)
    if (entry->d_tag == tag)
      return *entry;
  throw std::runtime_error("the plug-in's dynamic section has no tag " + std::to_string(tag));
}

// The first entry of the relocation table that dynamic tag `tag` points at.
ElfW(Rela) & firstRelocation(std::string &file, ElfW(Sxword) tag) {
  return *reinterpret_cast<ElfW(Rela) *>(file.data() +
                                         offsetOf(file, dynamicEntry(file, tag).d_un.d_ptr));
}

struct DamageCase {
  const char *name;
  std::function<void(std::string &)> damage; // turns the built plug-in's bytes into the file
  const char *reason;                        // part of the error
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
    // Section headers, which the loader does not read but a cut file shows first.
    {"SectionHeadersPastTheEnd", [](std::string &f) { header(f).e_shoff = f.size() - 8; },
     "section headers end past the end"},
    {"SectionPastTheEnd",
     [](std::string &f) {
       auto *sections = reinterpret_cast<ElfW(Shdr) *>(f.data() + header(f).e_shoff);
       sections[1].sh_offset = f.size();
     },
     "section 1 ends past the end"},
    // The dynamic section and the tables it points at, which the loader follows while it
    // relocates the library (a fault there killed the process inside dlopen).
    {"DynamicSectionOutsideTheSegments",
     [](std::string &f) { segmentOfType(f, PT_DYNAMIC).p_vaddr = 0x7fff0000; },
     "dynamic section lies outside the loaded segments"},
    {"DynamicSectionWithoutEnd",
     [](std::string &f) {
       ElfW(Phdr) &dynamic = segmentOfType(f, PT_DYNAMIC);
       auto *entry = reinterpret_cast<ElfW(Dyn) *>(f.data() + dynamic.p_offset);
       for (std::size_t i = 0; i < dynamic.p_filesz / sizeof(ElfW(Dyn)); ++i)
         if (entry[i].d_tag == DT_NULL)
           entry[i].d_tag = DT_DEBUG;
     },
     "dynamic section does not end"},
    {"StringTableOutsideTheFile",
     [](std::string &f) { dynamicEntry(f, DT_STRSZ).d_un.d_val = f.size(); },
     "string table lies outside the file"},
    {"SymbolTableOutsideTheFile",
     [](std::string &f) { dynamicEntry(f, DT_SYMTAB).d_un.d_ptr = f.size(); },
     "symbol table lies outside the file"},
    {"HashTableDamaged",
     [](std::string &f) {
       const std::size_t at = offsetOf(f, dynamicEntry(f, DT_GNU_HASH).d_un.d_ptr);
       const std::uint32_t notAPowerOfTwo = 3;
       std::memcpy(f.data() + at + 8, &notAPowerOfTwo, 4);
     },
     "symbol hash table is damaged"},
    {"RelocationTableOutsideTheFile",
     [](std::string &f) {
       dynamicEntry(f, DT_RELASZ).d_un.d_val = sizeof(ElfW(Rela)) * (f.size() / 4);
     },
     "relocation table lies outside the file"},
    {"RelocationIntoTheCode", [](std::string &f) { firstRelocation(f, DT_RELA).r_offset = 0; },
     "relocation entry writes outside the library's data"},
    {"RelocationOfAMissingSymbol",
     [](std::string &f) {
       ElfW(Rela) &r = firstRelocation(f, DT_JMPREL);
       r.r_info = ELF64_R_INFO(0xffffff, ELF64_R_TYPE(r.r_info));
     },
     "names a symbol the library does not have"},
    {"InitialisersOutsideTheLibrary",
     [](std::string &f) { dynamicEntry(f, DT_INIT_ARRAY).d_un.d_ptr = 0x7fff0000; },
     "initialiser list lies outside the library"},
    {"NoteRunsPastItsSegment",
     [](std::string &f) {
       auto &note = *reinterpret_cast<ElfW(Nhdr) *>(f.data() + segmentOfType(f, PT_NOTE).p_offset);
       note.n_descsz = 0x10000;
     },
     "a note runs past the end of its segment"},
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

// Copies of the built plug-in damaged as files are damaged: cut short, filled with zeros from
// some point on (an interrupted copy onto a preallocated file), bytes overwritten at random
// (fixed seeds). With trial loading, as the program loads, none of them may end the process: each
// is loaded or refused, and the process goes on to its normal end, the loaded ones' finalisers
// included. Each case runs in a child process of its own, so that the loaded ones stay apart.
struct DamagedCopy {
  std::string name;
  std::string bytes;
};

// The damaged copies by name, the bytes made only for the one named `only`: the tests are listed
// in every test process, and all the copies of a sanitizer build's plug-in (some 27 MB each)
// would hold gigabytes in each.
std::vector<DamagedCopy> damagedCopies(const std::string &only) {
  const std::string plugin = builtPlugin();
  std::vector<DamagedCopy> copies;
  auto add = [&](std::string name, auto &&make) {
    copies.push_back({name, name == only ? make() : std::string()});
  };
  for (const int percent : {5, 10, 20, 30, 50, 70, 90, 95, 99}) {
    const std::size_t cut = plugin.size() * std::size_t(percent) / 100;
    add("ZeroFilledFrom" + std::to_string(percent) + "Percent",
        [&] { return plugin.substr(0, cut) + std::string(plugin.size() - cut, '\0'); });
    add("CutAt" + std::to_string(percent) + "Percent", [&] { return plugin.substr(0, cut); });
  }
  const std::size_t headersEnd =
      sizeof(ElfW(Ehdr)) +
      reinterpret_cast<const ElfW(Ehdr) *>(plugin.data())->e_phnum * sizeof(ElfW(Phdr));
  for (const std::size_t length : {4, 16, 64})
    for (const char fill : {'\0', '\xff'})
      add(std::string(fill == 0 ? "Zeros" : "Ones") + std::to_string(length) +
              "BytesPastTheProgramHeaders",
          [&] {
            std::string bytes = plugin;
            bytes.replace(headersEnd, length, std::string(length, fill));
            return bytes;
          });
  for (unsigned seed = 1; seed <= 40; ++seed)
    add("RandomBytesSeed" + std::to_string(seed), [&] {
      std::mt19937 random(seed);
      std::string bytes = plugin;
      const int changes[] = {1, 4, 16, 64};
      for (int k = changes[random() % 4]; k > 0; --k)
        bytes[random() % bytes.size()] = static_cast<char>(random() % 256);
      return bytes;
    });
  return copies;
}

class DamagedCopyTest : public ::testing::TestWithParam<std::string> {};

TEST_P(DamagedCopyTest, NeverEndsTheProcess) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  std::string bytes;
  const std::string name = GetParam();
  for (const DamagedCopy &copy : damagedCopies(name))
    if (copy.name == name)
      bytes = copy.bytes;
  const fs::path folder =
      fs::temp_directory_path() / ("brimel-damaged-" + std::to_string(::getpid()) + GetParam());
  fs::create_directories(folder);
  const fs::path path = folder / "libcrossweave-5.0.0.so";
  std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  EXPECT_EXIT(
      {
        brm::PluginLibraryLoader::setTrialLoading(true);
        std::string error;
        const bool loaded = brm::PluginLibraryLoader::loadPluginLibrary(path.string(), error);
        std::fprintf(stderr, "%s\n", loaded ? "loaded" : error.c_str());
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Damaged, DamagedCopyTest, ::testing::ValuesIn([] {
                           std::vector<std::string> names;
                           for (const DamagedCopy &copy : damagedCopies(""))
                             names.push_back(copy.name);
                           return names;
                         }()),
                         [](const auto &row) { return row.param; });

// A sound file whose initialiser kills the process: refused after a trial load in a child, and
// the process that asked lives on.
TEST(PluginLibraryLoaderTrialTest, RefusesALibraryWhoseLoadingKills) {
  brm::PluginLibraryLoader::setTrialLoading(true);
  std::string error;
  EXPECT_FALSE(brm::PluginLibraryLoader::loadPluginLibrary(CROSSWEAVE_CRASHING_LIBRARY, error));
  brm::PluginLibraryLoader::setTrialLoading(false);
  // (Under AddressSanitizer the child reports the fault and exits with a status instead.)
  EXPECT_TRUE(error.find("loading it killed a test process (Segmentation fault)") !=
                  std::string::npos ||
              error.find("loading it in a test process failed") != std::string::npos)
      << error;
}

// A library that dies only as it is unloaded (or at the host's exit): the trial unloads it in
// the child, so it is refused before the host's exit runs its damaged code.
TEST(PluginLibraryLoaderTrialTest, RefusesALibraryWhoseUnloadingKills) {
  brm::PluginLibraryLoader::setTrialLoading(true);
  std::string error;
  EXPECT_FALSE(
      brm::PluginLibraryLoader::loadPluginLibrary(CROSSWEAVE_CRASHING_FINI_LIBRARY, error));
  brm::PluginLibraryLoader::setTrialLoading(false);
  EXPECT_TRUE(error.find("loading it killed a test process (Segmentation fault)") !=
                  std::string::npos ||
              error.find("loading it in a test process failed") != std::string::npos)
      << error;
}

// The trial only sees the plug-in's finalisers if unloading it really unloads it: a library
// that holds a symbol the compiler made unique stays mapped after dlclose.
TEST(PluginLibraryLoaderTrialTest, ThePlugInCanBeUnloaded) {
  // In a child: the plug-in registers a factory as it loads, which must not outlive it here.
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(
      {
        const auto mapped = [] {
          std::ifstream maps("/proc/self/maps");
          std::string line;
          while (std::getline(maps, line))
            if (line.find(fs::path(CROSSWEAVE_PLUGIN_FILE).filename().string()) !=
                std::string::npos)
              return true;
          return false;
        };
        void *handle = ::dlopen(CROSSWEAVE_PLUGIN_FILE, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr || !mapped())
          std::_Exit(2);
        ::dlclose(handle);
        std::_Exit(mapped() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(PluginLibraryLoaderTrialTest, WithoutTrialsSuchALibraryKills) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(
      {
        std::string error;
        brm::PluginLibraryLoader::loadPluginLibrary(CROSSWEAVE_CRASHING_LIBRARY, error);
        std::exit(0);
      },
      [](int status) {
        return (WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) ||
               (WIFEXITED(status) && WEXITSTATUS(status) != 0); // the sanitizers' report
      },
      "");
}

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
