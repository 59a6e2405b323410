// The boot loader: ELF checks, image placement, the boot record, the entry state; option parsing.
#include <gtest/gtest.h>

#include <elf.h>

#include <random>

#include "boot/boot_error.h"
#include "boot/boot_info.h"
#include "console/script.h"
#include "guest_elf.h"
#include "machine.h"
#include "mmu/mmu.h"

namespace sun4v {
namespace {

using test::make_elf;
using test::Segment;
using test::write_file;

constexpr uint64_t kBase = 0x10000000;
const uint32_t kHaltWords[] = {0x10800000, 0x01000000};  // ba . ; nop

std::vector<uint8_t> tiny_kernel(uint64_t bss = 0) {
  std::vector<uint8_t> code = test::words_be({kHaltWords[0], kHaltWords[1], 0xdeadbeef});
  return make_elf(0x400000, {Segment{0x400000, code, code.size() + bss}});
}

class BootTest : public ::testing::Test {
 protected:
  BootTest() : dir(test::temp_dir(::testing::UnitTest::GetInstance()->current_test_info()->name())) {}
  std::string file(const std::string &name, const std::vector<uint8_t> &bytes) {
    std::string p = dir + "/" + name;
    write_file(p, bytes);
    return p;
  }
  MachineOptions options(const std::vector<uint8_t> &kernel) {
    MachineOptions o;
    o.kernel = file("kernel.elf", kernel);
    o.trace_out = nullptr;
    return o;
  }
  static uint64_t be64(Machine &m, uint64_t ra) {
    uint64_t v = 0;
    EXPECT_TRUE(m.ram().read(ra, v));
    return v;
  }
  std::string dir;
};

// ---- Malformed and truncated kernels ----

struct Broken {
  const char *what;
  std::vector<uint8_t> (*make)();
};

void put16(std::vector<uint8_t> &b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}
void put64(std::vector<uint8_t> &b, size_t at, uint64_t v) {
  for (int i = 0; i < 8; i++) b[at + i] = static_cast<uint8_t>(v >> (56 - 8 * i));
}
std::vector<uint8_t> truncated(size_t n) {
  auto b = tiny_kernel();
  b.resize(n);
  return b;
}
// Program header 0 field offsets.
constexpr size_t kPType = test::kPhoff, kPOffset = kPType + 8, kPVaddr = kPType + 16, kPFilesz = kPType + 32,
                 kPMemsz = kPType + 40;

const Broken kBroken[] = {
    {"empty", [] { return std::vector<uint8_t>{}; }},
    {"three bytes", [] { return truncated(3); }},
    {"identification only", [] { return truncated(16); }},
    {"half a header", [] { return truncated(40); }},
    {"header without program headers", [] { return truncated(64); }},
    {"half a program header", [] { return truncated(64 + 20); }},
    {"segment cut short", [] { return truncated(8192 + 6); }},
    {"text file",
     [] {
       std::string s = "#!/bin/sh\necho hi\n";
       return std::vector<uint8_t>(s.begin(), s.end());
     }},
    {"bad magic",
     [] {
       auto b = tiny_kernel();
       b[1] = 'X';
       return b;
     }},
    {"32-bit",
     [] {
       auto b = tiny_kernel();
       b[EI_CLASS] = ELFCLASS32;
       return b;
     }},
    {"little-endian",
     [] {
       auto b = tiny_kernel();
       b[EI_DATA] = ELFDATA2LSB;
       return b;
     }},
    {"SPARC 32",
     [] {
       auto b = tiny_kernel();
       put16(b, 18, EM_SPARC);
       return b;
     }},
    {"x86-64",
     [] {
       auto b = tiny_kernel();
       put16(b, 18, EM_X86_64);
       return b;
     }},
    {"shared object",
     [] {
       auto b = tiny_kernel();
       put16(b, 16, ET_DYN);
       return b;
     }},
    {"no program headers",
     [] {
       auto b = tiny_kernel();
       put16(b, 56, 0);
       return b;
     }},
    {"program header size",
     [] {
       auto b = tiny_kernel();
       put16(b, 54, 32);
       return b;
     }},
    {"program headers past the end",
     [] {
       auto b = tiny_kernel();
       put64(b, 32, 1u << 30);
       return b;
     }},
    {"many program headers",
     [] {
       auto b = tiny_kernel();
       put16(b, 56, 0xffff);
       return b;
     }},
    {"no loadable segment",
     [] {
       auto b = tiny_kernel();
       b[kPType + 3] = PT_NOTE;
       return b;
     }},
    {"filesz above memsz",
     [] {
       auto b = tiny_kernel();
       put64(b, kPMemsz, 4);
       return b;
     }},
    {"segment offset past the end",
     [] {
       auto b = tiny_kernel();
       put64(b, kPOffset, 1u << 20);
       return b;
     }},
    {"segment size past the end",
     [] {
       auto b = tiny_kernel();
       put64(b, kPFilesz, 1u << 20);
       put64(b, kPMemsz, 1u << 20);
       return b;
     }},
    {"address wraps",
     [] {
       auto b = tiny_kernel();
       put64(b, kPVaddr, ~uint64_t{0} - 4);
       return b;
     }},
    {"entry outside segments",
     [] {
       auto b = tiny_kernel();
       put64(b, 24, 0x900000);
       return b;
     }},
    {"segment outside RAM",
     [] {
       auto code = test::words_be({kHaltWords[0], kHaltWords[1]});
       return make_elf(0x20000000, {Segment{0x20000000, code}});
     }},
    {"bss outside RAM",
     [] {
       auto code = test::words_be({kHaltWords[0], kHaltWords[1]});
       return make_elf(0x400000, {Segment{0x400000, code, 512u << 20}});
     }},
};

TEST_F(BootTest, MalformedKernelsGetOneLineReasons) {
  for (const Broken &c : kBroken) {
    SCOPED_TRACE(c.what);
    MachineOptions o = options(c.make());
    try {
      Machine m(o);
      ADD_FAILURE() << "accepted";
    } catch (const BootError &e) {
      std::string msg = e.what();
      EXPECT_NE(msg.find(o.kernel), std::string::npos) << msg;
      EXPECT_EQ(msg.find('\n'), std::string::npos) << msg;
    }
  }
}

TEST_F(BootTest, EveryTruncationOfAKernelIsRefusedOrLoads) {
  // Any prefix is either refused with a reason or (once the segment is complete) loads; nothing
  // in between crashes.
  auto whole = tiny_kernel();
  for (size_t n = 0; n < whole.size(); n += (n < 128 ? 1 : 509)) {
    MachineOptions o = options(truncated(n));
    EXPECT_THROW(Machine m(o), BootError) << n;
  }
  MachineOptions o = options(whole);
  EXPECT_NO_THROW(Machine m(o));
}

TEST_F(BootTest, RandomlyDamagedKernelsNeverHarmTheMachine) {
  auto code = test::words_be({kHaltWords[0], kHaltWords[1]});
  auto good = make_elf(
      0x400000, {Segment{0x400000, code, 0x100}, Segment{0x500000, code}},
      {{"start", 0x400000, 8, true}, {"klog", 0x500000, 8}, {"klog_start", 0x500000, 8}, {"klog_len", 0x500000, 8}});
  std::mt19937 rng(7);
  int loaded = 0;
  for (int i = 0; i < 400; i++) {
    auto b = good;
    int flips = 1 + static_cast<int>(rng() % 8);
    for (int f = 0; f < flips; f++) {
      size_t at = rng() % b.size();
      // Headers and tables matter most: aim half of the damage at the first 128 bytes or the end.
      if (rng() % 2) at = rng() % 2 ? rng() % 128 : b.size() - 1 - rng() % 256;
      b[at] = static_cast<uint8_t>(rng());
    }
    MachineOptions o = options(b);
    o.mem_size = 16u << 20;
    try {
      Machine m(o);
      m.kernel_log();
      m.describe(0x400004);
      loaded++;
    } catch (const BootError &e) {
      EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos);
    }
  }
  EXPECT_GT(loaded, 0);
}

TEST_F(BootTest, MissingKernel) {
  MachineOptions o;
  o.kernel = dir + "/nothing.elf";
  o.trace_out = nullptr;
  EXPECT_THROW(Machine m(o), BootError);
}

// ---- Placement and the boot record ----

TEST_F(BootTest, KernelSegmentsGoToPhysmemBasePlusVaddrWithBssCleared) {
  MachineOptions o = options(tiny_kernel(0x3000));
  Machine m(o);
  uint32_t w = 0;
  ASSERT_TRUE(m.ram().read(kBase + 0x400000, w));
  EXPECT_EQ(w, kHaltWords[0]);
  ASSERT_TRUE(m.ram().read(kBase + 0x400008, w));
  EXPECT_EQ(w, 0xdeadbeefu);
  EXPECT_EQ(m.layout().kernel_start, kBase + 0x400000);
  EXPECT_EQ(m.layout().kernel_end, kBase + 0x400000 + 12 + 0x3000);
}

TEST_F(BootTest, InitImagesFollowTheKernelAt8KiBBoundaries) {
  MachineOptions o = options(tiny_kernel(0x3000));
  o.inits.push_back(parse_init_spec("first=" + file("a", std::vector<uint8_t>(10000, 0xaa))));
  o.inits.push_back(parse_init_spec("second=" + file("b", std::vector<uint8_t>(5, 0xbb))));
  o.inits.push_back(parse_init_spec("empty=" + file("c", {})));
  Machine m(o);
  const auto &im = m.layout().inits;
  ASSERT_EQ(im.size(), 3u);
  const uint64_t kernel_end = kBase + 0x400000 + 12 + 0x3000;
  EXPECT_EQ(im[0].ra, (kernel_end + 8191) & ~uint64_t{8191});
  EXPECT_EQ(im[1].ra, im[0].ra + 16384);
  EXPECT_EQ(im[2].ra, im[1].ra + 8192);
  EXPECT_EQ(m.layout().bootinfo_ra, im[2].ra);  // after the empty image
  uint8_t b = 0;
  ASSERT_TRUE(m.ram().read(im[0].ra + 9999, b));
  EXPECT_EQ(b, 0xaa);
  ASSERT_TRUE(m.ram().read(im[1].ra, b));
  EXPECT_EQ(b, 0xbb);

  // The record: tasks with kernel addresses, sizes and names; one zone covering RAM.
  const uint64_t r = m.layout().bootinfo_ra;
  EXPECT_EQ(be64(m, r + bootinfo::TASK_COUNT), 3u);
  const char *names[] = {"first", "second", "empty"};
  const uint64_t sizes[] = {10000, 5, 0};
  for (unsigned i = 0; i < 3; i++) {
    uint64_t t = r + bootinfo::TASKS + i * bootinfo::TASK_SIZE;
    EXPECT_EQ(be64(m, t), im[i].ra - kBase);
    EXPECT_EQ(be64(m, t + 8), sizes[i]);
    char name[32];
    ASSERT_TRUE(m.ram().read_bytes(t + 16, name, 32));
    EXPECT_STREQ(name, names[i]);
  }
  EXPECT_EQ(be64(m, r + bootinfo::MEMORY_WORD), 256u << 20);
  EXPECT_EQ(be64(m, r + bootinfo::ZONE_COUNT), 1u);
  EXPECT_EQ(be64(m, r + bootinfo::ZONES), kBase);
  EXPECT_EQ(be64(m, r + bootinfo::ZONES + 8), 256u << 20);
}

TEST_F(BootTest, ExplicitAddressesMayBeMisalignedOrOverlap) {
  MachineOptions o = options(tiny_kernel());
  const uint64_t at = kBase + 0x1000000;
  o.inits.push_back(parse_init_spec("a=" + file("a", std::vector<uint8_t>(100, 1)) + "@" + std::to_string(at + 3)));
  o.inits.push_back(parse_init_spec("b=" + file("b", std::vector<uint8_t>(10, 2)) + "@0x" + [&] {
    char s[32];
    snprintf(s, sizeof s, "%llx", (unsigned long long)(at + 50));
    return std::string(s);
  }()));
  o.inits.push_back(parse_init_spec("c=" + file("c", std::vector<uint8_t>(1, 3))));
  Machine m(o);
  const auto &im = m.layout().inits;
  EXPECT_EQ(im[0].ra, at + 3);
  EXPECT_EQ(im[1].ra, at + 50);
  uint8_t v = 0;
  m.ram().read(at + 3 + 46, v);
  EXPECT_EQ(v, 1);  // before the overlap
  m.ram().read(at + 3 + 47, v);
  EXPECT_EQ(v, 2);  // the later image wins where they overlap
  m.ram().read(at + 3 + 99, v);
  EXPECT_EQ(v, 1);
  // An image without an address goes after everything placed before it.
  EXPECT_EQ(im[2].ra, (at + 103 + 8191) & ~uint64_t{8191});
  EXPECT_EQ(be64(m, m.layout().bootinfo_ra + bootinfo::TASKS), at + 3 - kBase);
}

TEST_F(BootTest, ImagesThatDoNotFit) {
  struct Case {
    const char *what;
    std::string spec;
  } cases[] = {
      {"below RAM", "x=" + file("s", {1, 2, 3}) + "@0x1000"},
      {"past the end of RAM", "x=" + file("s", {1, 2, 3}) + "@" + std::to_string(kBase + (256u << 20) - 2)},
      {"at the top of the address space", "x=" + file("s", {1, 2, 3}) + "@0xffffffffffffffff"},
      {"larger than RAM", "big=" + file("big", std::vector<uint8_t>(9u << 20, 0))},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    MachineOptions o = options(tiny_kernel());
    o.mem_size = 8u << 20;
    o.inits.push_back(parse_init_spec(c.spec));
    try {
      Machine m(o);
      ADD_FAILURE() << "accepted";
    } catch (const BootError &e) {
      EXPECT_NE(std::string(e.what()).find("does not fit"), std::string::npos) << e.what();
    }
  }
  // No room left for the boot record after an image that ends at the end of RAM.
  MachineOptions o = options(tiny_kernel());
  o.mem_size = 8u << 20;
  o.inits.push_back(parse_init_spec("x=" + file("t", std::vector<uint8_t>(8192, 0)) + "@" +
                                    std::to_string(kBase + (8u << 20) - 8192)));
  EXPECT_THROW(Machine m(o), BootError);
}

TEST_F(BootTest, TooManyInitImagesAndMissingFiles) {
  MachineOptions o = options(tiny_kernel());
  std::string f = file("one", {1});
  for (int i = 0; i < 33; i++) o.inits.push_back(parse_init_spec("t" + std::to_string(i) + "=" + f));
  EXPECT_THROW(Machine m(o), BootError);
  o.inits.resize(32);
  EXPECT_NO_THROW(Machine m(o));
  o.inits = {parse_init_spec("gone=" + dir + "/gone")};
  EXPECT_THROW(Machine m(o), BootError);
}

// ---- Entry state ----

TEST_F(BootTest, EntryState) {
  MachineOptions o = options(tiny_kernel());
  Machine m(o);
  Cpu &c = m.cpu();
  EXPECT_EQ(c.pc(), 0x400000u);
  EXPECT_EQ(c.npc(), 0x400004u);
  EXPECT_EQ(c.reg(8), kBase | 1);                       // %o0
  EXPECT_EQ(c.reg(9), m.layout().bootinfo_ra - kBase);  // %o1: kernel address
  EXPECT_EQ(c.st.tl, 0);
  EXPECT_EQ(c.st.gl, 0);
  EXPECT_TRUE(c.st.pstate & PSTATE_PRIV);
  EXPECT_FALSE(c.st.pstate & PSTATE_IE);
  EXPECT_EQ(c.st.cwp, 0);
  EXPECT_EQ(c.st.cansave, 6);
  EXPECT_EQ(c.st.canrestore, 0);
  EXPECT_EQ(c.st.cleanwin, 7);
  // The permanent 4 MiB translation of virtual 4 MiB to real physmem_base + 4 MiB, both TLBs.
  bool found = false;
  for (const auto &p : m.mmu().perm()) {
    if (!p.used) continue;
    found = true;
    EXPECT_EQ(p.va, 0x400000u);
    EXPECT_EQ(p.tte & TTE_RA_MASK, kBase + 0x400000);
    EXPECT_EQ(p.tte & TTE_SZ_MASK, 3u);
    EXPECT_TRUE(p.tte & TTE_V);
    EXPECT_TRUE(p.tte & TTE_P);
    EXPECT_TRUE(p.tte & TTE_X);
    EXPECT_TRUE(p.tte & TTE_W);
    EXPECT_EQ(p.flags, unsigned{MAP_DTLB | MAP_ITLB});
  }
  EXPECT_TRUE(found);
  uint64_t ra = 0;
  ASSERT_TRUE(c.translate_debug(0x400008, ra));
  EXPECT_EQ(ra, kBase + 0x400008);
}

TEST_F(BootTest, MemorySizeAndBase) {
  MachineOptions o = options(tiny_kernel());
  o.mem_size = 4u << 20;
  EXPECT_THROW(Machine m(o), BootError);  // the kernel page would not fit
  o.mem_size = (8u << 20) + 100;
  EXPECT_THROW(Machine m(o), BootError);
  o.mem_size = 1u << 30;
  Machine m(o);
  EXPECT_EQ(m.ram().base(), kBase);
  EXPECT_EQ(m.ram().size(), 1u << 30);
}

// ---- Option parsing ----

TEST(BootOptions, InitSpecs) {
  struct Case {
    const char *text;
    bool ok;
    const char *name, *path;
    std::optional<uint64_t> addr;
  } cases[] = {
      {"init=/x/init", true, "init", "/x/init", std::nullopt},
      {"rd=rd.img@0x10800000", true, "rd", "rd.img", 0x10800000},
      {"rd=rd.img@268443648", true, "rd", "rd.img", 268443648},
      {"a=dir@host/file", true, "a", "dir@host/file", std::nullopt},
      {"a=b=c", true, "a", "b=c", std::nullopt},
      {"a=x@0xZZ", false, "", "", std::nullopt},
      {"a=@0x1000", false, "", "", std::nullopt},
      {"=path", false, "", "", std::nullopt},
      {"name=", false, "", "", std::nullopt},
      {"noequals", false, "", "", std::nullopt},
      {"a-name-that-is-longer-than-31-bytes=p", false, "", "", std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    if (!c.ok) {
      EXPECT_THROW(parse_init_spec(c.text), BootError);
      continue;
    }
    InitSpec s = parse_init_spec(c.text);
    EXPECT_EQ(s.name, c.name);
    EXPECT_EQ(s.path, c.path);
    EXPECT_EQ(s.addr, c.addr);
  }
}

TEST(BootOptions, Sizes) {
  EXPECT_EQ(parse_size("256M"), 256u << 20);
  EXPECT_EQ(parse_size("1G"), 1u << 30);
  EXPECT_EQ(parse_size("64K"), 65536u);
  EXPECT_EQ(parse_size("12345"), 12345u);
  EXPECT_EQ(parse_count("50M"), 50'000'000u);
  EXPECT_EQ(parse_count("2G"), 2'000'000'000u);
  for (const char *bad : {"", "M", "12X", "-1", "1.5G", "99999999999999999999", "17179869184G"})
    EXPECT_THROW(parse_size(bad), BootError) << bad;
}

TEST(BootOptions, TraceLists) {
  TraceFlags f = parse_trace_list("insn,mmu");
  EXPECT_TRUE(f.insn && f.mmu && !f.trap && !f.hcall);
  f = parse_trace_list("all");
  EXPECT_TRUE(f.insn && f.mmu && f.trap && f.hcall);
  for (const char *bad : {"", "insn,", "bogus", "trap,,hcall"}) EXPECT_THROW(parse_trace_list(bad), BootError) << bad;
}

TEST(BootOptions, ScriptsAndEscapes) {
  auto s = parse_script("# comment\n\nexpect login: \nsend root\\n\n  expect \\x41\\102\\t\\\\\\\"\r\nsend \\e[A\n");
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[0].kind, ScriptStep::Expect);
  EXPECT_EQ(s[0].text, "login: ");
  EXPECT_EQ(s[0].line, 3u);
  EXPECT_EQ(s[1].kind, ScriptStep::Send);
  EXPECT_EQ(s[1].text, "root\n");
  EXPECT_EQ(s[2].text, "AB\t\\\"");
  EXPECT_EQ(s[3].text, "\x1b[A");
  EXPECT_EQ(decode_c_escapes("\\0"), std::string(1, '\0'));
  for (const char *bad :
       {"wait 5\n", "expect\n", "send \n", "expect a\\\n", "send \\q\n", "expect \\x\n", "expect \\777\n", "sendx y\n"})
    EXPECT_THROW(parse_script(bad), std::invalid_argument) << bad;
}

}  // namespace
}  // namespace sun4v
