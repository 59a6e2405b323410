// --trace-out: the kernel's boot as a Chrome trace-event file, read back with a JSON parser.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "boot/boot_error.h"
#include "machine.h"

namespace {

using nlohmann::json;

std::string slurp(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string trace_path(const std::string &name) { return std::string(TRACE_TEST_DIR) + "/" + name + ".json"; }

// What went wrong with the spans of a trace, one line each: every track's events in time order,
// every B closed by its E on the same track, complete (X) events inside the span around them.
std::vector<std::string> span_faults(const json &events) {
  struct Open {
    double ts, child_end;
  };
  std::map<std::pair<int64_t, int64_t>, std::vector<Open>> open;
  std::map<std::pair<int64_t, int64_t>, double> last;
  std::vector<std::string> faults;
  for (const json &e : events) {
    std::string ph = e.at("ph");
    if (ph == "M") continue;
    auto key = std::make_pair(e.at("pid").get<int64_t>(), e.at("tid").get<int64_t>());
    double ts = e.at("ts");
    if (last.count(key) && ts < last[key]) faults.push_back("out of order: " + e.dump());
    last[key] = ts;
    auto &stack = open[key];
    if (ph == "B") {
      stack.push_back({ts, ts});
    } else if (ph == "E") {
      if (stack.empty()) {
        faults.push_back("end without a begin: " + e.dump());
        continue;
      }
      if (ts < stack.back().child_end) faults.push_back("ends before what it holds: " + e.dump());
      stack.pop_back();
      if (!stack.empty()) stack.back().child_end = std::max(stack.back().child_end, ts);
    } else if (ph == "X") {
      double end = ts + e.at("dur").get<double>();
      if (!stack.empty()) stack.back().child_end = std::max(stack.back().child_end, end);
      last[key] = end;
    }
  }
  for (auto &[key, stack] : open)
    if (!stack.empty())
      faults.push_back("track " + std::to_string(key.second) + ": " + std::to_string(stack.size()) +
                       " spans never end");
  return faults;
}

TEST(SpanFaults, FindsBrokenNesting) {
  struct Row {
    const char *name, *events;
    size_t faults;
  };
  const Row rows[] = {
      {"well nested", R"([{"ph":"B","pid":1,"tid":1,"ts":1},{"ph":"X","pid":1,"tid":1,"ts":2,"dur":1},
                          {"ph":"E","pid":1,"tid":1,"ts":4}])",
       0},
      {"missing end", R"([{"ph":"B","pid":1,"tid":1,"ts":1}])", 1},
      {"end on another track", R"([{"ph":"B","pid":1,"tid":1,"ts":1},{"ph":"E","pid":1,"tid":2,"ts":2}])", 2},
      {"backwards in time", R"([{"ph":"B","pid":1,"tid":1,"ts":5},{"ph":"E","pid":1,"tid":1,"ts":4}])", 2},
      {"child outlives its span", R"([{"ph":"B","pid":1,"tid":1,"ts":1},{"ph":"X","pid":1,"tid":1,"ts":2,"dur":5},
                                      {"ph":"E","pid":1,"tid":1,"ts":3}])",
       2},
  };
  for (const Row &r : rows) EXPECT_EQ(span_faults(json::parse(r.events)).size(), r.faults) << r.name;
}

struct Traced {
  sun4v::Outcome outcome;
  std::string lines;  // what the machine printed besides the console
  std::string text;   // the trace file
  json trace;
};

// Boots image with console input and --trace-out, runs it to its end and parses the file.
Traced traced_boot(const std::string &image, const std::string &name, const std::string &input, uint64_t limit = 0,
                   const std::vector<std::string> &inits = {}) {
  Traced t;
  for (const std::string &f : {image, inits.empty() ? image : inits[0].substr(inits[0].find('=') + 1)}) {
    if (!std::filesystem::is_regular_file(f)) {
      ADD_FAILURE() << f << " does not exist (make build makes it)";
      return t;
    }
  }
  char *buf = nullptr;
  size_t size = 0;
  std::FILE *lines = open_memstream(&buf, &size);
  {
    sun4v::MachineOptions o;
    o.kernel = image;
    o.max_insns = 200'000'000;
    for (const std::string &i : inits) o.inits.push_back(sun4v::parse_init_spec(i));
    o.trace_out = lines;
    o.trace_file = trace_path(name);
    if (limit) o.trace_file_limit = limit;
    sun4v::Machine m(o);
    m.feed_input(input);
    t.outcome = m.run();
  }
  std::fclose(lines);
  t.lines.assign(buf, size);
  std::free(buf);
  t.text = slurp(trace_path(name));
  try {
    t.trace = json::parse(t.text);
  } catch (const json::exception &e) {
    ADD_FAILURE() << "the trace is not JSON: " << e.what();
  }
  return t;
}

const json &events(const Traced &t) {
  static const json none = json::array();
  return t.trace.contains("traceEvents") ? t.trace["traceEvents"] : none;
}

// tid of each named track.
std::map<std::string, int64_t> tracks(const json &ev) {
  std::map<std::string, int64_t> out;
  for (const json &e : ev)
    if (e["ph"] == "M" && e["name"] == "thread_name") out[e["args"]["name"]] = e["tid"];
  return out;
}

// Names of the spans of a category, on one track or (tid -1) on all.
std::multiset<std::string> spans(const json &ev, const std::string &cat, int64_t tid = -1) {
  std::multiset<std::string> out;
  for (const json &e : ev)
    if ((e["ph"] == "B" || e["ph"] == "X") && e.value("cat", "") == cat && (tid < 0 || e["tid"] == tid))
      out.insert(e["name"].get<std::string>());
  return out;
}

TEST(ChromeTrace, BootToTheConsoleHasAThreadsTracksAndNestedSpans) {
  Traced t = traced_boot(KERNEL_ELF, "boot", "xhalt\n");
  ASSERT_EQ(t.outcome.kind, sun4v::Outcome::Halted) << t.outcome.message;
  const json &ev = events(t);
  auto named = tracks(ev);
  for (const char *track : {"boot", "scheduler (cpu0)", "kinit", "kload", "kconsole"})
    EXPECT_TRUE(named.count(track)) << track << " has no track";
  // Threads of the kernel task sit in its process.
  bool kernel_task = false;
  for (const json &e : ev)
    if (e["ph"] == "M" && e["name"] == "process_name" && e["args"]["name"] == "kernel") kernel_task = true;
  EXPECT_TRUE(kernel_task);

  for (const std::string &f : span_faults(ev)) ADD_FAILURE() << f;

  // The console thread prints the prompt; the keys come in through the polling thread.
  EXPECT_TRUE(spans(ev, "hcall", named["kconsole"]).count("CONS_PUTCHAR"));
  EXPECT_TRUE(spans(ev, "hcall", named["kniagarapoll"]).count("CONS_GETCHAR"));
  // The processor idles in the scheduler until the clock's interrupt.
  auto scheduler = named["scheduler (cpu0)"];
  EXPECT_TRUE(spans(ev, "hcall", scheduler).count("CPU_YIELD"));
  EXPECT_TRUE(spans(ev, "interrupt", scheduler).count("interrupt_level_14"));
  // The boot maps the kernel and learns the machine before any thread exists.
  auto boot = spans(ev, "hcall", named["boot"]);
  EXPECT_TRUE(boot.count("API_SET_VERSION"));
  EXPECT_TRUE(boot.count("MACH_DESC"));
  // The clock ticks while the console waits; window and MMU traps come from everywhere.
  EXPECT_TRUE(spans(ev, "interrupt").count("interrupt_level_14"));
  auto traps = spans(ev, "trap");
  EXPECT_TRUE(traps.count("spill_0_normal"));
  EXPECT_TRUE(traps.count("fast_data_access_MMU_miss"));

  // The stop is the last event, with the machine's own last line.
  ASSERT_FALSE(ev.empty());
  const json &last = ev.back();
  EXPECT_EQ(last["ph"], "i");
  EXPECT_EQ(last["name"], "machine halted");
  EXPECT_EQ(last["args"]["message"], t.outcome.message);
  EXPECT_EQ(last["tid"], named["kconsole"]);
  EXPECT_EQ(t.lines.find("trace-out"), std::string::npos) << t.lines;
}

TEST(ChromeTrace, TracingLeavesTheRunAsItIs) {
  Traced t = traced_boot(KERNEL_ELF, "same", "xhalt\n");
  sun4v::MachineOptions o;
  o.kernel = KERNEL_ELF;
  o.max_insns = 200'000'000;
  o.trace_out = nullptr;
  sun4v::Machine m(o);
  m.feed_input("xhalt\n");
  // The same stop after the same number of instructions.
  EXPECT_EQ(m.run().message, t.outcome.message);
}

TEST(ChromeTrace, TimeIsTheGuestClockInMicroseconds) {
  Traced t = traced_boot(KERNEL_ELF, "clock", "xhalt\n");
  const json &ev = events(t);
  ASSERT_FALSE(ev.empty());
  // The machine runs at 100 MHz: one instruction is 10 ns, and the first hypervisor call comes
  // within the kernel's first instructions.
  double first = -1;
  for (const json &e : ev)
    if (e["ph"] == "X") {
      first = e["ts"];
      EXPECT_DOUBLE_EQ(e["dur"].get<double>(), 0.01);
      break;
    }
  EXPECT_GE(first, 0);
  EXPECT_LT(first, 10);
  // The halt comes after the console's greeting, seconds of idle guest time later at most.
  double end = ev.back()["ts"];
  EXPECT_GT(end, 1000);
  EXPECT_LT(end, 10e6);
}

TEST(ChromeTrace, SizeLimitCutsTheTraceAndItStaysValid) {
  const uint64_t limit = 32 << 10;
  Traced t = traced_boot(KERNEL_ELF, "cut", "xhalt\n", limit);
  ASSERT_EQ(t.outcome.kind, sun4v::Outcome::Halted) << t.outcome.message;
  const json &ev = events(t);
  ASSERT_FALSE(ev.empty());
  const json &last = ev.back();
  EXPECT_EQ(last["name"], "trace cut");
  EXPECT_NE(last["args"]["reason"].get<std::string>().find(std::to_string(limit) + " bytes"), std::string::npos);
  for (const std::string &f : span_faults(ev)) ADD_FAILURE() << f;
  // The notice and the ends of the spans open at the cut are all that pass the limit.
  EXPECT_LT(t.text.size(), limit + 2048);
  EXPECT_GT(t.text.size(), limit - 1024);
  EXPECT_NE(t.lines.find("trace-out: " + trace_path("cut") + " reached its size limit of 32768 bytes"),
            std::string::npos)
      << t.lines;
}

TEST(ChromeTrace, PanicIsAnInstantBeforeTheStop) {
  // The test image panics on a failed assertion when it is given the key "a".
  Traced t = traced_boot(KERNEL_TEST_ELF, "panic", "a");
  const json &ev = events(t);
  for (const std::string &f : span_faults(ev)) ADD_FAILURE() << f;
  size_t panic = ev.size(), stop = ev.size();
  for (size_t i = 0; i < ev.size(); i++) {
    if (ev[i]["ph"] == "i" && ev[i]["name"] == "panic") panic = i;
    if (ev[i]["ph"] == "i" && ev[i]["name"] == "machine halted") stop = i;
  }
  ASSERT_LT(panic, ev.size()) << "no panic event";
  ASSERT_LT(stop, ev.size()) << "no stop event";
  EXPECT_LT(panic, stop);
  EXPECT_EQ(ev[panic]["args"]["category"], "failed assertion");
  EXPECT_FALSE(ev[panic]["args"]["format"].get<std::string>().empty());
}

TEST(ChromeTrace, UserProgramsSystemCallsAreNamedSpans) {
  Traced t = traced_boot(KERNEL_ELF, "init", "xhalt\n", 0, {"init=" INIT_PROGRAM});
  ASSERT_EQ(t.outcome.kind, sun4v::Outcome::Halted) << t.outcome.message;
  const json &ev = events(t);
  for (const std::string &f : span_faults(ev)) ADD_FAILURE() << f;
  // The program's thread sits in a process named after its task.
  int64_t pid = -1;
  for (const json &e : ev)
    if (e["ph"] == "M" && e["name"] == "process_name" && e["args"]["name"] == "init:init") pid = e["pid"];
  ASSERT_GE(pid, 0) << "no process for the init task";
  std::multiset<std::string> calls;
  for (const json &e : ev)
    if (e["ph"] == "B" && e["cat"] == "syscall") {
      EXPECT_EQ(e["pid"], pid) << e.dump();
      calls.insert(e["name"].get<std::string>());
    }
  // It logs its greeting, reads sysinfo and asks for its task id.
  for (const char *call : {"sys_klog", "sys_sysinfo_get_data", "sys_task_get_id"})
    EXPECT_TRUE(calls.count(call)) << call;
  for (const std::string &c : calls) EXPECT_EQ(c.rfind("sys_", 0), 0u) << c;
}

TEST(ChromeTrace, FileIsWholeWhileTheMachineRuns) {
  sun4v::MachineOptions o;
  o.kernel = KERNEL_ELF;
  o.max_insns = 200'000'000;
  o.trace_out = nullptr;
  o.trace_file = trace_path("running");
  sun4v::Machine m(o);
  ASSERT_TRUE(m.run_until_output("Kernel console ready", 100'000'000));
  // What a machine killed now would leave: the events so far, closed as JSON.
  json trace = json::parse(slurp(o.trace_file));
  EXPECT_TRUE(tracks(trace["traceEvents"]).count("kinit"));
  EXPECT_GT(spans(trace["traceEvents"], "hcall").count("CONS_PUTCHAR"), 0u);
}

TEST(ChromeTrace, UnwritableFileIsRefusedAtBoot) {
  sun4v::MachineOptions o;
  o.kernel = KERNEL_ELF;
  o.trace_out = nullptr;
  o.trace_file = "/nonexistent-dir/trace.json";
  try {
    sun4v::Machine m(o);
    ADD_FAILURE() << "the machine booted";
  } catch (const sun4v::BootError &e) {
    EXPECT_STREQ(e.what(), "--trace-out /nonexistent-dir/trace.json: No such file or directory");
  }
  o.trace_file = trace_path("tiny");
  o.trace_file_limit = 100;
  EXPECT_THROW(sun4v::Machine m(o), sun4v::BootError);
}

// Runs sun4v-machine with args and "xhalt" typed; its exit status and stderr.
std::pair<int, std::string> run_machine(const std::string &name, std::vector<std::string> args) {
  const std::string in = std::string(TRACE_TEST_DIR) + "/" + name + ".in",
                    err = std::string(TRACE_TEST_DIR) + "/" + name + ".err";
  std::ofstream(in) << "xhalt\n";
  pid_t pid = fork();
  if (pid == 0) {
    if (!std::freopen(in.c_str(), "r", stdin) || !std::freopen("/dev/null", "w", stdout) ||
        !std::freopen(err.c_str(), "w", stderr))
      _exit(126);
    alarm(60);
    std::vector<char *> argv{const_cast<char *>(SUN4V_MACHINE_BIN)};
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st), slurp(err)};
}

// The program as a person runs it: the file is there and whole after the machine's last line.
TEST(ChromeTrace, CommandLineWritesTheFile) {
  const std::string out = trace_path("cli");
  std::filesystem::remove(out);
  auto [status, err] =
      run_machine("cli", {KERNEL_ELF, "--max-insns", "200M", "--trace-out", out, "--trace-out-limit", "1M"});
  EXPECT_EQ(status, 0) << err;
  json trace = json::parse(slurp(out));
  EXPECT_EQ(trace["traceEvents"].back()["name"], "machine halted");
}

TEST(ChromeTrace, CommandLineRefusesBadOptions) {
  struct Row {
    std::vector<std::string> args;
    const char *line;
  };
  const Row rows[] = {
      {{KERNEL_ELF, "--trace-out-limit", "1M"}, "sun4v-machine: --trace-out-limit needs --trace-out FILE.json\n"},
      {{KERNEL_ELF, "--trace-out", trace_path("bad"), "--trace-out-limit", "lots"},
       "sun4v-machine: --trace-out-limit: bad size 'lots' (a number with an optional K, M or G suffix)\n"},
      {{KERNEL_ELF, "--trace-out", trace_path("bad"), "--trace-out-limit", "1K"},
       "sun4v-machine: --trace-out-limit: at least 4 KiB\n"},
      {{KERNEL_ELF, "--trace-out", "/nonexistent-dir/t.json"},
       "sun4v-machine: --trace-out /nonexistent-dir/t.json: No such file or directory\n"},
  };
  for (const Row &r : rows) {
    auto [status, err] = run_machine("badopt", r.args);
    EXPECT_EQ(status, 2) << r.line;
    EXPECT_EQ(err, r.line);
  }
}

}  // namespace
