// The sun4v-machine program as a user runs it: options, exit statuses and what it prints.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "guest_elf.h"

namespace {

std::string guest(const char *name) { return std::string(SUN4V_GUEST_DIR) + "/" + name + ".elf"; }

struct Result {
  int status;
  std::string out, err;
};

std::string slurp(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Runs the machine with args; stdin from `input` (a file, so never a terminal). A machine that
// waits for something that never comes is killed after a minute of host time (status 128 + 14)
// rather than hanging the test run.
Result run(std::vector<std::string> args, const std::string &input = "") {
  static int serial = 0;
  std::string dir = sun4v::test::temp_dir("cli" + std::to_string(serial++));
  std::string in = dir + "/in", out = dir + "/out", err = dir + "/err";
  sun4v::test::write_file(in, std::vector<uint8_t>(input.begin(), input.end()));
  pid_t pid = fork();
  if (pid == 0) {
    int fi = open(in.c_str(), O_RDONLY), fo = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
        fe = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fi, 0), dup2(fo, 1), dup2(fe, 2);
    alarm(60);
    std::vector<char *> argv{const_cast<char *>(SUN4V_MACHINE_BIN)};
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  return Result{WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st), slurp(out), slurp(err)};
}

std::string last_line(const std::string &s) {
  if (s.empty()) return s;
  size_t end = s.back() == '\n' ? s.size() - 1 : s.size();
  size_t start = s.rfind('\n', end - 1);
  return s.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
}

std::string write_temp(const std::string &name, const std::string &text) {
  std::string p = sun4v::test::temp_dir("clifile-" + name) + "/" + name;
  sun4v::test::write_file(p, std::vector<uint8_t>(text.begin(), text.end()));
  return p;
}

TEST(MachineCli, BadUsageGetsOneLineAndStatus2) {
  const std::string k = guest("hello");
  const std::string text = write_temp("notelf", "just text\n");
  const std::string bad_script = write_temp("bad.script", "expect ok\nsleep 1\n");
  std::vector<std::vector<std::string>> cases = {
      {},
      {"--frobnicate", k},
      {k, "extra"},
      {"--mem", "12X", k},
      {"--mem", "1M", k},
      {"--mem", "100G", k},
      {"--clock", "sundial", k},
      {"--max-insns", "abc", k},
      {"--max-insns", "0", k},
      {"--trace", "insn,bogus", k},
      {"--init", "noequals", k},
      {"--init", "x=/nonexistent/file", k},
      {"--init", "x=" + k + "@0x10", k},
      {"--gdb", "0", k},
      {"--gdb", "70000", k},
      {"--gdb-wait", k},
      {"--input", "/nonexistent/input", k},
      {"--script", "/nonexistent/script", k},
      {"--script", bad_script, k},
      {"/nonexistent/kernel.elf"},
      {"/tmp"},
      {"--init", "dir=/tmp", k},
      {"--mem", "8M", "--init", "zero=/dev/zero", k},
      {"--script", "/tmp", k},
      {"--input", "/tmp", k},
      {"--boot-args", std::string(256, 'a'), k},
      {text},
  };
  for (const auto &args : cases) {
    std::string shown;
    for (const auto &a : args) shown += a + " ";
    SCOPED_TRACE(shown);
    Result r = run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.out.empty()) << r.out;
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_EQ(r.err.rfind("sun4v-machine: ", 0), 0u) << r.err;
  }
}

TEST(MachineCli, Help) {
  Result r = run({"--help"});
  EXPECT_EQ(r.status, 0);
  for (const char *opt : {"--init", "--mem", "--clock", "--max-insns", "--input", "--script", "--trace", "--dump-klog",
                          "--gdb", "--gdb-wait", "--boot-args"})
    EXPECT_NE(r.out.find(opt), std::string::npos) << opt;
}

TEST(MachineCli, ExitStatuses) {
  const std::string done_script = write_temp("done.script", "expect > \nsend q\nexpect bye\n");
  const std::string unmet_script = write_temp("unmet.script", "expect > \nexpect never\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    const char *last;  // in the last line of stderr
  } cases[] = {
      {{guest("hello")}, 0, "halted at done"},
      {{"--clock", "host", "--mem", "64M", guest("hello")}, 0, "halted at done"},
      {{guest("exit")}, 0, "guest exited with code 3"},
      {{"--max-insns", "50000", guest("spin")}, 4, "instruction budget of 50000 exhausted"},
      {{"--max-insns", "1M", guest("error")}, 3, "error state"},
      {{"--script", done_script, guest("echo")}, 0, "script done"},
      {{"--max-insns", "300K", "--script", unmet_script, guest("echo")}, 5, "expect \"never\" not seen"},
      // No budget, and a guest that idles with its tick running: the script still ends.
      {{"--script", unmet_script, guest("ticker")},
       5,
       "expect \"never\" not seen (the guest idled for 60 s of machine time)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args.back());
    Result r = run(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(last_line(r.err).find(c.last), std::string::npos) << r.err;
  }
}

// What the machine reads (kernel, init images, input, script) must be a regular file that fits:
// a FIFO without a writer, a device that never ends, a file larger than RAM are refused at once
// with a one-line reason.
TEST(MachineCli, OnlyRegularFilesThatFitAreRead) {
  const std::string k = guest("hello");
  const std::string dir = sun4v::test::temp_dir("cli-inputs");
  const std::string fifo = dir + "/fifo", big = dir + "/big";
  ::unlink(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  {
    int fd = open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 9 << 20), 0);  // sparse: 9 MiB, one more than the RAM below
    close(fd);
  }
  const std::vector<std::pair<std::vector<std::string>, std::string>> rows = {
      {{fifo}, "kernel " + fifo + ": not a regular file"},
      {{"--init", "f=" + fifo, k}, "init image f: " + fifo + ": not a regular file"},
      {{"--input", fifo, k}, "--input " + fifo + ": not a regular file"},
      {{"--script", fifo, k}, "--script " + fifo + ": not a regular file"},
      {{"/dev/zero"}, "kernel /dev/zero: not a regular file"},
      {{"--mem", "8M", "--init", "zero=/dev/zero", k}, "init image zero: /dev/zero: not a regular file"},
      {{"--input", "/dev/zero", k}, "--input /dev/zero: not a regular file"},
      {{"--script", "/dev/null", k}, "--script /dev/null: not a regular file"},
      {{"--mem", "8M", big}, "kernel " + big + ": does not fit (larger than 8388608 bytes)"},
      {{"--mem", "8M", "--init", "big=" + big, k}, "init image big: " + big + ": does not fit"},
  };
  for (const auto &[args, reason] : rows) {
    SCOPED_TRACE(reason);
    Result r = run(args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
  }
}

// The failure message of an unmet expect repeats only the start of a long text.
TEST(MachineCli, LongUnmetExpectIsCutInTheMessage) {
  const std::string script = write_temp("long.script", "expect > \nexpect " + std::string(100000, 'x') + "\n");
  Result r = run({"--script", script, guest("ticker")});
  EXPECT_EQ(r.status, 5) << r.err.substr(0, 500);
  const std::string line = last_line(r.err);
  EXPECT_LT(line.size(), 200u) << line.substr(0, 500);
  EXPECT_NE(line.find("expect \"" + std::string(60, 'x') + "... (100000 bytes)\" not seen"), std::string::npos) << line;
}

TEST(MachineCli, GuestOutputOnStdoutMachineMessagesOnStderr) {
  Result r = run({guest("hello")});
  EXPECT_EQ(r.out, "hello from the guest\n");
  EXPECT_EQ(r.err.find("hello"), std::string::npos);
}

TEST(MachineCli, PipedAndFileInput) {
  Result piped = run({guest("echo")}, "one\ntwo\nq");
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, "> one\n> two\n> bye\n");
  std::string in = write_temp("input", "three\nq");
  Result file = run({"--input", in, guest("echo")}, "ignored\n");
  EXPECT_EQ(file.status, 0) << file.err;
  EXPECT_EQ(file.out, "> three\n> bye\n");
}

TEST(MachineCli, ErrorStateDump) {
  Result r = run({guest("error")});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("tl1: tt"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("last "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("_start+0x4"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("mov 0x123, %l3"), std::string::npos) << r.err;
}

TEST(MachineCli, Traces) {
  Result r = run({"--trace=insn,hcall", guest("hello")});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("insn  0000000000400000 _start"), std::string::npos) << r.err.substr(0, 2000);
  EXPECT_NE(r.err.find("mov 1, %o0"), std::string::npos) << r.err.substr(0, 2000);
  EXPECT_NE(r.err.find("API_SET_VERSION(0x1, 0x1, 0x0) -> EOK"), std::string::npos) << r.err.substr(0, 2000);
  EXPECT_NE(r.err.find("CONS_PUTCHAR(0x68) -> EOK"), std::string::npos);
  EXPECT_EQ(r.out, "hello from the guest\n");  // traces never mix into the console
  Result t = run({"--trace", "trap", guest("error")});
  EXPECT_NE(t.err.find("illegal_instruction"), std::string::npos) << t.err;
}

TEST(MachineCli, DumpKlog) {
  Result r = run({"--dump-klog", guest("klog")});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("Hi \xc3\xa9ow\xe2\x98\x83"), std::string::npos) << r.err;
  Result none = run({"--dump-klog", guest("hello")});
  EXPECT_EQ(none.status, 0);
  EXPECT_NE(none.err.find("no klog"), std::string::npos) << none.err;
}

}  // namespace
