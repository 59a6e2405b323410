// ELF64 big-endian SPARC V9 executables: validation and the loadable segments (libelf).
#include "boot/elf_image.h"

#include <gelf.h>
#include <libelf.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "boot/boot_error.h"

namespace sun4v {

namespace {

struct ElfHandle {
  Elf *elf = nullptr;
  ~ElfHandle() {
    if (elf) elf_end(elf);
  }
};

[[noreturn]] void fail(const std::string &label, const std::string &why) { throw BootError(label + ": " + why); }

}  // namespace

std::vector<uint8_t> read_whole_file(const std::string &path, const std::string &what, uint64_t max_bytes) {
  auto fail = [&](int err) { return BootError(what + " " + path + ": " + std::strerror(err)); };
  auto too_big = [&] {
    return BootError(what + " " + path + ": does not fit (larger than " + std::to_string(max_bytes) + " bytes)");
  };
  // Non-blocking, so that opening a FIFO with no writer returns at once and is refused below.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) throw fail(errno);
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int err = errno;
    close(fd);
    throw fail(err);
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    if (S_ISDIR(st.st_mode)) throw fail(EISDIR);
    throw BootError(what + " " + path + ": not a regular file");
  }
  if (static_cast<uint64_t>(st.st_size) > max_bytes) {
    close(fd);
    throw too_big();
  }
  std::vector<uint8_t> bytes;
  uint8_t buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      close(fd);
      throw fail(err);
    }
    if (n == 0) break;
    if (bytes.size() + static_cast<size_t>(n) > max_bytes) {  // it grew while being read
      close(fd);
      throw too_big();
    }
    bytes.insert(bytes.end(), buf, buf + n);
  }
  close(fd);
  return bytes;
}

ElfImage ElfImage::read_file(const std::string &path, uint64_t max_bytes) {
  return parse(read_whole_file(path, "kernel", max_bytes), path);
}

ElfImage ElfImage::parse(std::vector<uint8_t> bytes, std::string label) {
  ElfImage img;
  img.label = std::move(label);
  img.bytes = std::move(bytes);
  const auto &b = img.bytes;
  const std::string &l = img.label;

  // Identification first, so that libelf never sees a file of the wrong class or byte order.
  if (b.size() < EI_NIDENT || std::memcmp(b.data(), ELFMAG, SELFMAG) != 0) fail(l, "not an ELF file");
  if (b[EI_CLASS] != ELFCLASS64) fail(l, "not a 64-bit ELF file");
  if (b[EI_DATA] != ELFDATA2MSB) fail(l, "not a big-endian ELF file");
  if (b.size() < sizeof(Elf64_Ehdr)) fail(l, "truncated ELF header");

  elf_version(EV_CURRENT);
  ElfHandle h;
  h.elf = elf_memory(reinterpret_cast<char *>(img.bytes.data()), img.bytes.size());
  if (!h.elf || elf_kind(h.elf) != ELF_K_ELF) fail(l, "not an ELF file");
  GElf_Ehdr eh;
  if (!gelf_getehdr(h.elf, &eh)) fail(l, std::string("bad ELF header: ") + elf_errmsg(-1));
  if (eh.e_machine != EM_SPARCV9) fail(l, "not a SPARC V9 executable (e_machine " + std::to_string(eh.e_machine) + ")");
  if (eh.e_type != ET_EXEC) fail(l, "not an executable (e_type " + std::to_string(eh.e_type) + ")");
  if (eh.e_phnum == 0) fail(l, "no program headers");
  if (eh.e_phentsize != sizeof(Elf64_Phdr)) fail(l, "bad program header size");
  if (eh.e_phoff > b.size() || uint64_t{eh.e_phnum} * sizeof(Elf64_Phdr) > b.size() - eh.e_phoff)
    fail(l, "truncated program headers");

  size_t phnum = 0;
  if (elf_getphdrnum(h.elf, &phnum) != 0) fail(l, std::string("bad program headers: ") + elf_errmsg(-1));
  bool entry_ok = false;
  for (size_t i = 0; i < phnum; i++) {
    GElf_Phdr ph;
    if (!gelf_getphdr(h.elf, static_cast<int>(i), &ph)) fail(l, std::string("bad program header: ") + elf_errmsg(-1));
    if (ph.p_type != PT_LOAD || ph.p_memsz == 0) continue;
    std::string seg = "segment " + std::to_string(i);
    if (ph.p_filesz > ph.p_memsz) fail(l, seg + " has p_filesz larger than p_memsz");
    if (ph.p_offset > b.size() || ph.p_filesz > b.size() - ph.p_offset)
      fail(l, seg + " extends past the end of the file");
    if (ph.p_vaddr + ph.p_memsz < ph.p_vaddr) fail(l, seg + " wraps around the address space");
    img.segments.push_back(ElfSegment{ph.p_vaddr, ph.p_memsz, ph.p_filesz, ph.p_offset, ph.p_flags});
    img.vaddr_end = std::max(img.vaddr_end, ph.p_vaddr + ph.p_memsz);
    if (eh.e_entry >= ph.p_vaddr && eh.e_entry - ph.p_vaddr < ph.p_memsz) entry_ok = true;
  }
  if (img.segments.empty()) fail(l, "no loadable segments");
  if (!entry_ok) fail(l, "entry point outside the loadable segments");
  img.entry = eh.e_entry;
  return img;
}

}  // namespace sun4v
