// udbg: attaches to a task by id, stops it, prints its threads with their program counters and
// its areas, dumps the start of its first area, and lets it run on. It debugs the init task
// loaded just before it.
#include <user/errno.h>
#include <user/ipc.h>
#include <user/stdio.h>
#include <user/string.h>
#include <user/task.h>

namespace {

long phone = -1;

long req(uint64_t op, uint64_t a2 = 0, uint64_t a3 = 0, uint64_t a4 = 0,
    ipc_data_t *answer = nullptr)
{
	ipc_data_t local;
	ipc_data_t *a = answer ? answer : &local;
	long rc = ipc_call_sync_5(phone, IPC_M_DEBUG_ALL, op, a2, a3, a4, 0, a);
	return rc == EOK ? ipc_retval(*a) : rc;
}

constexpr unsigned MAX_THREADS = 16;
constexpr unsigned MAX_AREAS = 16;
constexpr unsigned DUMP_BYTES = 64;

void dump(uint64_t addr)
{
	uint8_t bytes[DUMP_BYTES];
	long rc = req(UDEBUG_M_MEM_READ, reinterpret_cast<uint64_t>(bytes), addr, sizeof(bytes));
	if (rc != EOK) {
		printf("udbg: cannot read %#lx: %s\n", addr, str_error_name(rc));
		return;
	}
	for (unsigned row = 0; row < DUMP_BYTES; row += 16) {
		printf("  %016lx:", addr + row);
		for (unsigned i = 0; i < 16; i++)
			printf(" %02x", bytes[row + i]);
		printf("\n");
	}
}

}  // namespace

int main()
{
	uint64_t target = task_get_id() - 1;
	phone = ipc_connect_kbox(target);
	if (phone < 0) {
		printf("udbg: cannot connect to task %lu: %s\n", target, str_error_name(phone));
		return 1;
	}
	long rc = req(UDEBUG_M_BEGIN);
	if (rc != EOK) {
		printf("udbg: cannot debug task %lu: %s\n", target, str_error_name(rc));
		return 1;
	}

	char name[32] = {};
	req(UDEBUG_M_NAME_READ, reinterpret_cast<uint64_t>(name), sizeof(name) - 1);
	printf("udbg: task %lu (%s) stopped\n", target, name);

	uint64_t threads[MAX_THREADS];
	ipc_data_t a;
	if (req(UDEBUG_M_THREAD_READ, reinterpret_cast<uint64_t>(threads), sizeof(threads), 0,
	        &a) == EOK) {
		unsigned n = static_cast<unsigned>(a.args[2] / sizeof(uint64_t));
		printf("udbg: %u thread(s)\n", n);
		for (unsigned i = 0; i < n; i++) {
			udebug_regs_t regs = {};
			rc = req(UDEBUG_M_REGS_READ, threads[i], reinterpret_cast<uint64_t>(&regs));
			if (rc == EOK)
				printf("  thread %#lx  pc %#lx  npc %#lx\n", threads[i], regs.tpc,
				    regs.tnpc);
			else
				printf("  thread %#lx  (no user state: %s)\n", threads[i],
				    str_error_name(rc));
		}
	}

	udebug_area_t areas[MAX_AREAS];
	if (req(UDEBUG_M_AREAS_READ, reinterpret_cast<uint64_t>(areas), sizeof(areas), 0, &a) ==
	    EOK) {
		unsigned n = static_cast<unsigned>(a.args[2] / sizeof(udebug_area_t));
		printf("udbg: %u area(s)\n", n);
		for (unsigned i = 0; i < n; i++)
			printf("  %#lx-%#lx flags %#x\n", areas[i].start_addr,
			    areas[i].start_addr + areas[i].size, areas[i].flags);
		if (n > 0) {
			printf("udbg: memory at %#lx\n", areas[0].start_addr);
			dump(areas[0].start_addr);
		}
	}

	rc = req(UDEBUG_M_END);
	ipc_hangup(phone);
	printf("udbg: task %lu resumed (%s)\n", target, str_error_name(rc));
	return 0;
}
