// SPDX-License-Identifier: MIT
// The checks of a library file before dlopen. The system's loader trusts the file: it maps the
// segments as the program headers say, then reads the dynamic section and follows its addresses
// into string, symbol, hash, version and relocation tables, and writes where each relocation
// says. A truncated or damaged file makes it read or write outside the mapping, and the process
// dies (SIGBUS, SIGSEGV) inside dlopen. So every table the loader reads must lie within the
// file-backed part of a loaded segment, and every place it writes or calls within a loaded
// segment. What this cannot see is damage to the code or to the values the code reads, which
// only running the library's initialisers shows (see PluginLibraryLoader::setTrialLoading).
#include "ElfImage.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brm::detail {

namespace {

using Address = ElfW(Addr);
using Word = std::uint64_t;

// The file is read whole: a plug-in, even one built with the sanitizers, is far smaller.
constexpr off_t maxLibraryBytes = off_t(1) << 30;
// Hash chains walked before a table counts as damaged: far more than any library has symbols,
// so that buckets that all point into one long chain cannot make the check take long.
constexpr Word maxChainSteps = Word(1) << 24;

// The file's bytes, read with bounds checked.
class FileBytes {
public:
  explicit FileBytes(std::vector<unsigned char> bytes) : bytes(std::move(bytes)) {}
  Word size() const { return bytes.size(); }
  bool holds(Word offset, Word length) const {
    return offset <= size() && length <= size() - offset;
  }
  // A T at `offset`; the caller has checked holds(offset, sizeof(T)).
  template <class T> T at(Word offset) const {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
  }

private:
  std::vector<unsigned char> bytes;
};

// The image as the loader lays it out: loadable segments by address.
class Image {
public:
  Image(const FileBytes &file, std::vector<ElfW(Phdr)> loads)
      : file(file), loads(std::move(loads)) {}

  // The file offset of `length` bytes at address `address`, when they are all read from the
  // file (not the zero-filled rest of a segment).
  std::optional<Word> fileOffset(Word address, Word length) const {
    for (const ElfW(Phdr) & s : loads)
      if (address >= s.p_vaddr && address - s.p_vaddr <= s.p_filesz &&
          length <= s.p_filesz - (address - s.p_vaddr))
        return s.p_offset + (address - s.p_vaddr);
    return std::nullopt;
  }
  // How many bytes from `address` on are read from the file, within its segment.
  Word fileRoom(Word address) const {
    for (const ElfW(Phdr) & s : loads)
      if (address >= s.p_vaddr && address - s.p_vaddr <= s.p_filesz)
        return s.p_filesz - (address - s.p_vaddr);
    return 0;
  }
  // Whether `length` bytes at `address` lie within one loaded segment (one mapped writable,
  // when `writable`).
  bool mapped(Word address, Word length, bool writable = false) const {
    for (const ElfW(Phdr) & s : loads)
      if (address >= s.p_vaddr && address - s.p_vaddr <= s.p_memsz &&
          length <= s.p_memsz - (address - s.p_vaddr) && (!writable || (s.p_flags & PF_W) != 0))
        return true;
    return false;
  }

  const FileBytes &file;

private:
  std::vector<ElfW(Phdr)> loads;
};

// What the dynamic section says, by tag (the last entry of a tag wins, as in the loader).
struct Dynamic {
  std::vector<ElfW(Dyn)> entries;
  std::optional<Word> value(Word tag) const {
    std::optional<Word> found;
    for (const ElfW(Dyn) & d : entries)
      if (static_cast<Word>(d.d_tag) == tag)
        found = d.d_un.d_val;
    return found;
  }
};

std::string readWhole(const std::string &path, std::vector<unsigned char> &into) {
  // Not blocking: a FIFO named like a library must not hang the search.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    return std::strerror(errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info;
  if (::fstat(fd, &info) != 0)
    return std::strerror(errno);
  if (!S_ISREG(info.st_mode))
    return "not a regular file";
  if (info.st_size > maxLibraryBytes)
    return "larger than " + std::to_string(maxLibraryBytes >> 20) + " MiB, more than any plug-in";
  into.resize(static_cast<std::size_t>(info.st_size));
  std::size_t done = 0;
  while (done < into.size()) {
    const ssize_t got = ::pread(fd, into.data() + done, into.size() - done, off_t(done));
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      return got < 0 ? std::strerror(errno) : "changed while it was read";
    done += static_cast<std::size_t>(got);
  }
  return std::string();
}

std::string headerDefect(const FileBytes &file, ElfW(Ehdr) & header,
                         std::vector<ElfW(Phdr)> &segments) {
  if (!file.holds(0, sizeof header))
    return "too short for an ELF header";
  header = file.at<ElfW(Ehdr)>(0);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
    return "not an ELF file";
  // The loader reads the headers as this process's own kind of ELF; another class or byte order
  // would be misread below, and the loader rejects it cleanly anyway.
  const unsigned char ownClass = sizeof(void *) == 8 ? ELFCLASS64 : ELFCLASS32;
  const unsigned char ownData =
      __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
  if (header.e_ident[EI_CLASS] != ownClass || header.e_ident[EI_DATA] != ownData)
    return "an ELF file for another kind of machine";
  if (header.e_type != ET_DYN)
    return "not a shared library";
  if (header.e_phnum == 0 || header.e_phentsize != sizeof(ElfW(Phdr)))
    return "no usable program headers";
  if (!file.holds(header.e_phoff, Word(header.e_phnum) * sizeof(ElfW(Phdr))))
    return "truncated: its program headers end past the end of the file";
  segments.resize(header.e_phnum);
  for (std::size_t i = 0; i < segments.size(); ++i)
    segments[i] = file.at<ElfW(Phdr)>(header.e_phoff + i * sizeof(ElfW(Phdr)));
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const ElfW(Phdr) &segment = segments[i];
    if (!file.holds(segment.p_offset, segment.p_filesz))
      return "truncated: segment " + std::to_string(i) + " ends at byte " +
             std::to_string(Word(segment.p_offset) + segment.p_filesz) + " of a file of " +
             std::to_string(file.size()) + " bytes";
    if (segment.p_type == PT_LOAD && segment.p_filesz > segment.p_memsz)
      return "segment " + std::to_string(i) + " holds more of the file than it maps";
  }

  // The loader reads no section headers, but a file cut or overwritten shows there first.
  if (header.e_shnum != 0) {
    if (header.e_shentsize != sizeof(ElfW(Shdr)))
      return "section headers of the wrong size";
    if (!file.holds(header.e_shoff, Word(header.e_shnum) * sizeof(ElfW(Shdr))))
      return "truncated: its section headers end past the end of the file";
    if (header.e_shstrndx != SHN_UNDEF && header.e_shstrndx >= header.e_shnum)
      return "its section names are in a section it does not have";
    for (std::size_t i = 0; i < header.e_shnum; ++i) {
      const auto section = file.at<ElfW(Shdr)>(header.e_shoff + i * sizeof(ElfW(Shdr)));
      if (section.sh_type != SHT_NOBITS && section.sh_type != SHT_NULL &&
          !file.holds(section.sh_offset, section.sh_size))
        return "truncated: section " + std::to_string(i) + " ends past the end of the file";
    }
  }
  return std::string();
}

// Notes the loader reads (PT_NOTE, PT_GNU_PROPERTY): each note's sizes within its segment.
std::string noteDefect(const FileBytes &file, const ElfW(Phdr) & segment) {
  // As the loader steps through them: the header and name together, then the descriptor, each
  // padded to the segment's alignment (4 or 8).
  const Word alignment = segment.p_align == 8 ? 8 : 4;
  const auto padded = [alignment](Word n) { return (n + alignment - 1) / alignment * alignment; };
  Word at = 0;
  while (segment.p_filesz - at >= sizeof(ElfW(Nhdr))) {
    const auto note = file.at<ElfW(Nhdr)>(segment.p_offset + at);
    const Word descriptor = padded(sizeof(ElfW(Nhdr)) + Word(note.n_namesz));
    if (descriptor > segment.p_filesz - at || note.n_descsz > segment.p_filesz - at - descriptor)
      return "a note runs past the end of its segment";
    at += std::min(segment.p_filesz - at, padded(descriptor + note.n_descsz));
  }
  return std::string();
}

class DynamicCheck {
public:
  DynamicCheck(const Image &image, const Dynamic &dynamic) : image(image), dynamic(dynamic) {}

  std::string defect() {
    if (std::string d = strings(); !d.empty())
      return d;
    if (std::string d = symbols(); !d.empty())
      return d;
    if (std::string d = relocations(); !d.empty())
      return d;
    if (std::string d = versions(); !d.empty())
      return d;
    return initialisers();
  }

private:
  std::string strings() {
    const auto table = dynamic.value(DT_STRTAB), size = dynamic.value(DT_STRSZ);
    if (!table || !size)
      return "no string table";
    const auto offset = image.fileOffset(*table, *size);
    if (!offset || *size == 0)
      return "its string table lies outside the file";
    if (image.file.at<char>(*offset + *size - 1) != '\0')
      return "its string table does not end";
    stringSize = *size;
    for (const ElfW(Dyn) & d : dynamic.entries)
      if ((d.d_tag == DT_NEEDED || d.d_tag == DT_SONAME || d.d_tag == DT_RPATH ||
           d.d_tag == DT_RUNPATH) &&
          d.d_un.d_val >= stringSize)
        return "a library name lies outside its string table";
    return std::string();
  }

  std::string symbols() {
    const auto table = dynamic.value(DT_SYMTAB);
    if (!table)
      return "no symbol table";
    if (dynamic.value(DT_SYMENT).value_or(sizeof(ElfW(Sym))) != sizeof(ElfW(Sym)))
      return "symbols of the wrong size";
    const auto gnuHash = dynamic.value(DT_GNU_HASH), hash = dynamic.value(DT_HASH);
    if (!gnuHash && !hash)
      return "no symbol hash table";
    if (gnuHash)
      if (std::string d = gnuHashDefect(*gnuHash); !d.empty())
        return d;
    if (hash)
      if (std::string d = hashDefect(*hash); !d.empty())
        return d;
    // The table's length is written nowhere the loader reads: the hash tables count the
    // symbols defined (the ones before them need not be counted), and the relocations name the
    // others. So the table may reach as far as the file part of its segment does.
    const auto offset = image.fileOffset(*table, 0);
    if (!offset)
      return "its symbol table lies outside the file";
    symbolTable = *offset;
    symbolLimit = image.fileRoom(*table) / sizeof(ElfW(Sym));
    if (symbolCount > symbolLimit)
      return "its symbol table lies outside the file";
    for (Word i = 0; i < symbolCount; ++i)
      if (std::string d = symbolDefect(i); !d.empty())
        return d;
    return std::string();
  }

  std::string symbolDefect(Word i) const {
    if (i >= symbolLimit)
      return "a relocation entry names a symbol the library does not have";
    if (image.file.at<ElfW(Sym)>(symbolTable + i * sizeof(ElfW(Sym))).st_name >= stringSize)
      return "symbol " + std::to_string(i) + " is named outside its string table";
    return std::string();
  }

  std::string gnuHashDefect(Word address) {
    const auto head = image.fileOffset(address, 16);
    if (!head)
      return "its symbol hash table lies outside the file";
    const auto buckets = image.file.at<std::uint32_t>(*head),
               first = image.file.at<std::uint32_t>(*head + 4),
               bloomWords = image.file.at<std::uint32_t>(*head + 8);
    if (buckets == 0 || bloomWords == 0 || (bloomWords & (bloomWords - 1)) != 0)
      return "its symbol hash table is damaged";
    const Word bucketsAt = address + 16 + Word(bloomWords) * sizeof(Address);
    const auto bucketOffset = image.fileOffset(bucketsAt, Word(buckets) * 4);
    if (!bucketOffset)
      return "its symbol hash table lies outside the file";
    const Word chainsAt = bucketsAt + Word(buckets) * 4;
    Word count = first, steps = 0;
    for (std::uint32_t b = 0; b < buckets; ++b) {
      const auto start = image.file.at<std::uint32_t>(*bucketOffset + Word(b) * 4);
      if (start == 0)
        continue;
      if (start < first)
        return "its symbol hash table is damaged";
      // A chain ends at the first hash value with its low bit set.
      for (Word symbol = start;; ++symbol) {
        const auto link = image.fileOffset(chainsAt + (symbol - first) * 4, 4);
        if (!link)
          return "its symbol hash table lies outside the file";
        count = std::max(count, symbol + 1);
        if (++steps > maxChainSteps)
          return "its symbol hash table is damaged";
        if ((image.file.at<std::uint32_t>(*link) & 1) != 0)
          break;
      }
    }
    symbolCount = std::max(symbolCount, count);
    return std::string();
  }

  std::string hashDefect(Word address) {
    const auto head = image.fileOffset(address, 8);
    if (!head)
      return "its symbol hash table lies outside the file";
    const auto buckets = image.file.at<std::uint32_t>(*head),
               chains = image.file.at<std::uint32_t>(*head + 4);
    const auto words = image.fileOffset(address + 8, (Word(buckets) + chains) * 4);
    if (!words)
      return "its symbol hash table lies outside the file";
    for (Word i = 0; i < Word(buckets) + chains; ++i)
      if (image.file.at<std::uint32_t>(*words + i * 4) >= chains)
        return "its symbol hash table is damaged";
    symbolCount = std::max<Word>(symbolCount, chains);
    return std::string();
  }

  std::string versions() {
    if (const auto table = dynamic.value(DT_VERSYM))
      if (!image.fileOffset(*table,
                            std::max(symbolCount, referencedSymbols) * sizeof(ElfW(Versym))))
        return "its symbol versions lie outside the file";
    // Needed versions: a chain of files, each with a chain of versions.
    if (const auto table = dynamic.value(DT_VERNEED)) {
      Word at = *table;
      for (Word n = dynamic.value(DT_VERNEEDNUM).value_or(0); n > 0; --n) {
        const auto offset = image.fileOffset(at, sizeof(ElfW(Verneed)));
        if (!offset)
          return "its needed versions lie outside the file";
        const auto need = image.file.at<ElfW(Verneed)>(*offset);
        if (need.vn_file >= stringSize)
          return "a needed version names a library outside its string table";
        Word aux = at + need.vn_aux;
        for (Word k = need.vn_cnt; k > 0; --k) {
          const auto auxOffset = image.fileOffset(aux, sizeof(ElfW(Vernaux)));
          if (!auxOffset)
            return "its needed versions lie outside the file";
          const auto version = image.file.at<ElfW(Vernaux)>(*auxOffset);
          if (version.vna_name >= stringSize)
            return "a needed version is named outside its string table";
          if (version.vna_next == 0)
            break;
          aux += version.vna_next;
        }
        if (need.vn_next == 0)
          break;
        at += need.vn_next;
      }
    }
    if (const auto table = dynamic.value(DT_VERDEF)) {
      Word at = *table;
      for (Word n = dynamic.value(DT_VERDEFNUM).value_or(0); n > 0; --n) {
        const auto offset = image.fileOffset(at, sizeof(ElfW(Verdef)));
        if (!offset)
          return "its version definitions lie outside the file";
        const auto definition = image.file.at<ElfW(Verdef)>(*offset);
        Word aux = at + definition.vd_aux;
        for (Word k = definition.vd_cnt; k > 0; --k) {
          const auto auxOffset = image.fileOffset(aux, sizeof(ElfW(Verdaux)));
          if (!auxOffset)
            return "its version definitions lie outside the file";
          const auto name = image.file.at<ElfW(Verdaux)>(*auxOffset);
          if (name.vda_name >= stringSize)
            return "a version definition is named outside its string table";
          if (name.vda_next == 0)
            break;
          aux += name.vda_next;
        }
        if (definition.vd_next == 0)
          break;
        at += definition.vd_next;
      }
    }
    return std::string();
  }

  template <class Relocation>
  std::string relocationTable(Word address, Word size, const char *what) {
    if (size % sizeof(Relocation) != 0)
      return std::string("its ") + what + " table has a partial entry";
    const auto offset = image.fileOffset(address, size);
    if (!offset)
      return std::string("its ") + what + " table lies outside the file";
    for (Word i = 0; i < size / sizeof(Relocation); ++i) {
      const auto r = image.file.at<Relocation>(*offset + i * sizeof(Relocation));
      const Word symbol = sizeof(void *) == 8 ? Word(r.r_info >> 32) : Word(r.r_info >> 8);
      const Word type = sizeof(void *) == 8 ? Word(r.r_info & 0xffffffff) : Word(r.r_info & 0xff);
      if (type == 0) // "none": the loader passes it over
        continue;
      // The loader writes relocations into writable segments only, unless the library asks
      // for its code to be made writable while it is relocated.
      if (!image.mapped(r.r_offset, sizeof(Address), !textRelocations()))
        return std::string("a ") + what + " entry writes outside the library's data";
      if (symbol >= symbolLimit)
        return std::string("a ") + what + " entry names a symbol the library does not have";
      if (std::string d = symbolDefect(symbol); !d.empty())
        return d;
      referencedSymbols = std::max(referencedSymbols, symbol + 1);
    }
    return std::string();
  }

  bool textRelocations() const {
    return dynamic.value(DT_TEXTREL) || (dynamic.value(DT_FLAGS).value_or(0) & DF_TEXTREL) != 0;
  }

  std::string relocations() {
    if (const auto table = dynamic.value(DT_RELA)) {
      if (dynamic.value(DT_RELAENT).value_or(sizeof(ElfW(Rela))) != sizeof(ElfW(Rela)))
        return "relocations of the wrong size";
      if (std::string d = relocationTable<ElfW(Rela)>(*table, dynamic.value(DT_RELASZ).value_or(0),
                                                      "relocation");
          !d.empty())
        return d;
    }
    if (const auto table = dynamic.value(DT_REL)) {
      if (dynamic.value(DT_RELENT).value_or(sizeof(ElfW(Rel))) != sizeof(ElfW(Rel)))
        return "relocations of the wrong size";
      if (std::string d =
              relocationTable<ElfW(Rel)>(*table, dynamic.value(DT_RELSZ).value_or(0), "relocation");
          !d.empty())
        return d;
    }
    if (const auto table = dynamic.value(DT_JMPREL)) {
      const Word size = dynamic.value(DT_PLTRELSZ).value_or(0);
      const Word kind = dynamic.value(DT_PLTREL).value_or(DT_RELA);
      if (kind != DT_RELA && kind != DT_REL)
        return "its function relocations are of no known kind";
      std::string d = kind == DT_RELA
                          ? relocationTable<ElfW(Rela)>(*table, size, "function relocation")
                          : relocationTable<ElfW(Rel)>(*table, size, "function relocation");
      if (!d.empty())
        return d;
    }
#ifdef DT_RELR
    if (const auto table = dynamic.value(DT_RELR)) {
      // Packed relative relocations: an address, then bitmaps of the words after it.
      const Word size = dynamic.value(DT_RELRSZ).value_or(0);
      const auto offset = image.fileOffset(*table, size);
      if (!offset || size % sizeof(Address) != 0)
        return "its packed relocations lie outside the file";
      Word next = 0;
      for (Word i = 0; i < size / sizeof(Address); ++i) {
        const auto entry = image.file.at<Address>(*offset + i * sizeof(Address));
        if ((entry & 1) == 0) {
          if (!image.mapped(entry, sizeof(Address), !textRelocations()))
            return "a packed relocation writes outside the library's data";
          next = entry + sizeof(Address);
        } else {
          for (Word bit = 1; bit < 8 * sizeof(Address); ++bit)
            if (((entry >> bit) & 1) != 0 && !image.mapped(next + (bit - 1) * sizeof(Address),
                                                           sizeof(Address), !textRelocations()))
              return "a packed relocation writes outside the library's data";
          next += (8 * sizeof(Address) - 1) * sizeof(Address);
        }
      }
    }
#endif
    return std::string();
  }

  std::string initialisers() {
    for (const Word tag : {Word(DT_INIT), Word(DT_FINI)})
      if (const auto address = dynamic.value(tag))
        if (!image.mapped(*address, 1))
          return "its initialisation code lies outside the library";
    const std::pair<Word, Word> arrays[] = {{DT_INIT_ARRAY, DT_INIT_ARRAYSZ},
                                            {DT_FINI_ARRAY, DT_FINI_ARRAYSZ},
                                            {DT_PREINIT_ARRAY, DT_PREINIT_ARRAYSZ}};
    for (const auto &[tag, sizeTag] : arrays)
      if (const auto address = dynamic.value(tag))
        if (!image.mapped(*address, dynamic.value(sizeTag).value_or(0)))
          return "its initialiser list lies outside the library";
    return std::string();
  }

  const Image &image;
  const Dynamic &dynamic;
  Word stringSize = 0;
  Word symbolCount = 0;       // as the hash tables count them
  Word symbolLimit = 0;       // how many the file holds from the table's start on
  Word referencedSymbols = 0; // one past the largest a relocation names
  Word symbolTable = 0;       // its file offset
};

} // namespace

std::string elfDefect(const std::string &path) {
  std::vector<unsigned char> bytes;
  if (std::string reason = readWhole(path, bytes); !reason.empty())
    return reason;
  const FileBytes file(std::move(bytes));
  ElfW(Ehdr) header;
  std::vector<ElfW(Phdr)> segments;
  if (std::string reason = headerDefect(file, header, segments); !reason.empty())
    return reason;

  std::vector<ElfW(Phdr)> loads;
  const ElfW(Phdr) *dynamicSegment = nullptr;
  for (const ElfW(Phdr) & s : segments) {
    if (s.p_type == PT_LOAD)
      loads.push_back(s);
    else if (s.p_type == PT_DYNAMIC)
      dynamicSegment = dynamicSegment ? dynamicSegment : &s;
    if (s.p_type == PT_NOTE || s.p_type == PT_GNU_PROPERTY)
      if (std::string reason = noteDefect(file, s); !reason.empty())
        return reason;
  }
  if (loads.empty())
    return "no loadable segment";
  if (!dynamicSegment)
    return "no dynamic section";
  const Image image(file, loads);
  // The loader reads the dynamic section where it is mapped, up to its first null entry.
  const auto dynamicOffset = image.fileOffset(dynamicSegment->p_vaddr, dynamicSegment->p_filesz);
  if (!dynamicOffset)
    return "its dynamic section lies outside the loaded segments";
  Dynamic dynamic;
  for (Word at = 0;; at += sizeof(ElfW(Dyn))) {
    if (at + sizeof(ElfW(Dyn)) > dynamicSegment->p_filesz)
      return "its dynamic section does not end";
    const auto entry = file.at<ElfW(Dyn)>(*dynamicOffset + at);
    if (entry.d_tag == DT_NULL)
      break;
    dynamic.entries.push_back(entry);
  }
  return DynamicCheck(image, dynamic).defect();
}

} // namespace brm::detail
