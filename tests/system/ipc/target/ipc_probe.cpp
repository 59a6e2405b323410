// What IPC costs between kernel threads of two tasks, in machine instructions: a synchronous
// round trip, an asynchronous call with its answer collected, and data writes of 4 and 64 KiB.
#include <arch/cycle.h>
#include <ipc/ipc_fixture.h>
#include <print.h>
#include <the.h>

namespace {

constexpr unsigned ROUNDS = 200;
constexpr size_t SMALL = 4096;
constexpr size_t LARGE = 65536;

task_t *server_task;
ipc_test_server_t server;
uint8_t payload[LARGE];
uint8_t landing[LARGE];

// A receiver for the benchmark: echoes, and takes data writes into its landing buffer.
void bench_server(void *)
{
	semaphore_up(&server.started);
	for (;;) {
		ipc_data_t data;
		sysarg_t id = sys_ipc_wait_for_call(reinterpret_cast<sysarg_t>(&data), 0, 0);
		if (id == 0 || (id & IPC_CALLID_KIND_MASK))
			continue;
		if (data.args[0] == IPC_M_DATA_WRITE) {
			(void) sys_ipc_answer_fast(id, EOK, reinterpret_cast<sysarg_t>(landing),
			    data.args[2], 0, 0);
			continue;
		}
		(void) sys_ipc_answer_fast(id, EOK, data.args[1], 0, 0, 0);
		if (data.args[0] == IPC_TEST_QUIT)
			break;
	}
	ipc_cleanup();
}

uint64_t per_round(uint64_t start)
{
	return (get_cycle() - start) / ROUNDS;
}

void bench_client(void *)
{
	int ph = ipc_test_connect(server_task);
	if (ph < 0) {
		printf("bench: no phone to the server\n");
		ipc_cleanup();
		return;
	}
	sysarg_t sph = static_cast<sysarg_t>(ph);
	ipc_data_t answer;

	uint64_t start = get_cycle();
	for (unsigned i = 0; i < ROUNDS; i++)
		(void) ipc_test_sync(ph, IPC_TEST_ECHO, i, 0, 0, &answer);
	printf("bench: kernel threads of two tasks, synchronous IPC round trip: "
	       "%lu instructions\n",
	    per_round(start));

	start = get_cycle();
	for (unsigned i = 0; i < ROUNDS; i++) {
		(void) sys_ipc_call_async_fast(sph, IPC_TEST_ECHO, i, 0, 0, 0);
		(void) sys_ipc_wait_for_call(reinterpret_cast<sysarg_t>(&answer), 0, 0);
	}
	printf("bench: kernel threads of two tasks, asynchronous IPC call and its answer: "
	       "%lu instructions\n",
	    per_round(start));

	const size_t sizes[] = {SMALL, LARGE};
	for (size_t size : sizes) {
		start = get_cycle();
		for (unsigned i = 0; i < ROUNDS; i++) {
			(void) ipc_test_sync(ph, IPC_M_DATA_WRITE,
			    reinterpret_cast<sysarg_t>(payload), size, 0, &answer);
		}
		printf(
		    "bench: kernel threads of two tasks, IPC_M_DATA_WRITE of %zu KiB: %lu instructions\n",
		    size / 1024, per_round(start));
	}

	(void) ipc_test_sync(ph, IPC_TEST_QUIT, 0, 0, 0, &answer);
	ipc_cleanup();
}

}  // namespace

int ipc_bench_probe()
{
	ipc_test_server_init(&server);
	server_task = ipc_test_task("bench-server");
	task_t *client_task = ipc_test_task("bench-client");
	thread_t *s = ipc_test_thread(server_task, bench_server, nullptr, "bench-s");
	semaphore_down(&server.started);
	thread_t *c = ipc_test_thread(client_task, bench_client, nullptr, "bench-c");
	ipc_test_join(c);
	ipc_test_join(s);
	task_release(client_task);
	task_release(server_task);
	return 0;
}
