// A load generator: spins for the seconds given (default: until killed), so that `load`,
// `threads` and `kill` have something to show.
#include <srv/client.h>
#include <user/start.h>
#include <user/sysinfo.h>

// Rounds of spinning done so far: a debugger watches it grow (udbg ID mem rounds 8).
volatile unsigned long rounds;

namespace {
bool parse(const char *s, unsigned long *v)
{
	unsigned long n = 0;
	if (!*s)
		return false;
	for (; *s; s++) {
		if (*s < '0' || *s > '9' || n > 100000)
			return false;
		n = n * 10 + (*s - '0');
	}
	*v = n;
	return true;
}
uint64_t uptime()
{
	uint64_t v = 0;
	(void) sysinfo_get_value("system.uptime", &v);
	return v;
}
}  // namespace

int main()
{
	unsigned long seconds = 0;
	if (program_argc() > 1 && !parse(program_argv()[1], &seconds)) {
		console_printf("load: '%s' is no number of seconds\n", program_argv()[1]);
		return 2;
	}
	uint64_t end = uptime() + seconds;
	volatile unsigned long spin = 0;
	while (seconds == 0 || uptime() < end) {
		for (int i = 0; i < 100000; i++)
			spin = spin + 1;
		rounds = rounds + 1;
	}
	return 0;
}
