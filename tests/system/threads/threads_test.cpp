// Threads, the scheduler and time on the machine's virtual clock: sessions with the kernel
// console of the probe image, each an expect/send script that must run to its last line.
#include <gtest/gtest.h>

#include <string>

#include "run_kernel.h"

namespace {

using systest::KernelRun;
using systest::run_kernel;

struct Session {
	const char *name;
	const char *script;  // in this folder
	const char *what;
};

std::ostream &operator<<(std::ostream &os, const Session &s)
{
	return os << s.name;
}

const Session sessions[] = {
    {"SelfTests", "selftests.script", "the thread, semaphore and tree self-tests from the console"},
    {"TimeoutsAndLoad", "probes.script", "time-outs fire on the tick they are due, the load rises"},
    {"TimedSleepsEndInTheirTimeOut", "timed_sleep.script",
        "a lone thread's timed sleeps come back timed out, a stored wake-up is taken at once"},
    {"StoredWakeUpsFollowTheQueueRules", "waitq.script",
        "stored wake-ups are counted once and taken once, a sleeper is woken instead"},
    {"RebootComesBackToTheConsole", "reboot.script", "reboot kills the tasks and boots again"},
};

class ThreadsSession : public ::testing::TestWithParam<Session>
{
};

TEST_P(ThreadsSession, RunsToItsLastLine)
{
	const Session &s = GetParam();
	SCOPED_TRACE(s.what);
	KernelRun r = run_kernel(KERNEL_THREADS_ELF,
	    {.budget = 6'000'000'000ull, .script = std::string(SCRIPT_DIR) + "/" + s.script});
	EXPECT_EQ(r.kind, sun4v::Outcome::ScriptDone) << r.machine << r.output;
	EXPECT_EQ(r.status, 0) << r.machine;
}

INSTANTIATE_TEST_SUITE_P(Threads, ThreadsSession, ::testing::ValuesIn(sessions),
    [](const ::testing::TestParamInfo<Session> &p) { return std::string(p.param.name); });

}  // namespace
