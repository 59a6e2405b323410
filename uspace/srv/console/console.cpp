// The console service: takes the hypervisor console over from the kernel through the two rings
// the kernel shares (the kernel moves bytes between them and the hypervisor every 10 ms) and
// serves its clients' reads and writes with a line discipline. It registers as "console".
#include <srv/console.h>
#include <srv/names.h>
#include <user/errno.h>
#include <user/stdio.h>
#include <user/string.h>
#include <user/syscall.h>
#include <user/sysinfo.h>
#include <user/thread.h>
#include <abi/as.h>

namespace {

// The rings: each index is written by one side only, the byte before its index moves.
struct out_ring_t {
	volatile uint64_t read;
	volatile uint64_t write;
	volatile uint8_t data[8176];
};
struct in_ring_t {
	volatile uint64_t write;
	volatile uint64_t read;
	volatile uint8_t data[8176];
};
static_assert(sizeof(out_ring_t) == 8192 && sizeof(in_ring_t) == 8192);
constexpr uint64_t RING_DATA = 8176;

out_ring_t *out;
in_ring_t *in;

constexpr unsigned MAX_READS = 8;
constexpr size_t LINE_MAX = 256;
constexpr uint64_t POLL_USEC = 10000;

struct read_t {
	sysarg_t id;
	uint64_t size;
	uint64_t mode;
};
read_t reads[MAX_READS];
unsigned read_count;

char typeahead[LINE_MAX];
size_t typeahead_len;
char line[LINE_MAX];
size_t line_len;
char write_buf[DATA_XFER_LIMIT];
bool intr_mark;
bool kernel_owns;
sysarg_t kcon_call;

void put(uint8_t c)
{
	uint64_t w = out->write;
	uint64_t next = (w + 1) % RING_DATA;
	while (next == out->read)
		thread_usleep(POLL_USEC);
	out->data[w] = c;
	out->write = next;
}

void emit(const char *s, size_t n)
{
	for (size_t i = 0; i < n; i++) {
		if (s[i] == '\n')
			put('\r');
		put(static_cast<uint8_t>(s[i]));
	}
}

long map_ring(const char *path, void **where)
{
	uint64_t phys;
	if (sysinfo_get_value(path, &phys) != EOK)
		return ENOENT;
	uintptr_t virt = __syscall_as_get_unmapped_area(0x50000000, 8192);
	long rc = static_cast<long>(
	    __syscall_physmem_map(phys, virt, 1, AS_AREA_READ | AS_AREA_WRITE | AS_AREA_CACHEABLE));
	if (rc == EOK)
		*where = reinterpret_cast<void *>(virt);
	return rc;
}

void pop_read(sysarg_t rc, const void *data, uint64_t size)
{
	if (rc == EOK)
		__syscall_ipc_answer_fast(reads[0].id, EOK, sysarg(data), size);
	else
		__syscall_ipc_answer_fast(reads[0].id, rc);
	memmove(reads, reads + 1, (--read_count) * sizeof(reads[0]));
}

void interrupt()
{
	intr_mark = true;
	typeahead_len = 0;
	if (line_len || read_count)
		emit("^C\n", 3);
	line_len = 0;
	while (read_count)
		pop_read(static_cast<sysarg_t>(EINTR), nullptr, 0);
}

// Feeds typed keys to the waiting reads, the first one first.
void serve_reads()
{
	while (read_count && typeahead_len) {
		read_t &r = reads[0];
		if (r.mode == CONSOLE_MODE_RAW) {
			size_t n = typeahead_len < r.size ? typeahead_len : r.size;
			pop_read(EOK, typeahead, n);
			memmove(typeahead, typeahead + n, typeahead_len - n);
			typeahead_len -= n;
			continue;
		}
		char c = typeahead[0];
		memmove(typeahead, typeahead + 1, --typeahead_len);
		if (c == '\r' || c == '\n') {
			emit("\n", 1);
			line[line_len++] = '\n';
			size_t n = line_len < r.size ? line_len : r.size;
			pop_read(EOK, line, n);
			line_len = 0;
		} else if (c == 0x7f || c == 0x08) {
			if (line_len) {
				line_len--;
				emit("\b \b", 3);
			}
		} else if (static_cast<uint8_t>(c) >= 0x20 && line_len + 1 < LINE_MAX) {
			line[line_len++] = c;
			emit(&c, 1);
		}
	}
}

void poll_input()
{
	while (in->read != in->write) {
		uint64_t r = in->read;
		char c = static_cast<char>(in->data[r]);
		in->read = (r + 1) % RING_DATA;
		if (kernel_owns) {
			// A key in the ring means the kernel console let go again; that key only
			// woke us.
			kernel_owns = false;
			__syscall_ipc_answer_fast(kcon_call, EOK);
			continue;
		}
		bool raw_reader = read_count && reads[0].mode == CONSOLE_MODE_RAW;
		if (c == 0x03 && !raw_reader) {
			interrupt();
			continue;
		}
		if (typeahead_len < sizeof(typeahead))
			typeahead[typeahead_len++] = c;
	}
	serve_reads();
}

void handle(sysarg_t id, const ipc_data_t &call)
{
	switch (call.args[0]) {
	case IPC_M_CONNECT_ME_TO:
	case IPC_M_PHONE_HUNGUP:
		__syscall_ipc_answer_fast(id, EOK);
		break;
	case IPC_M_DATA_WRITE: {
		uint64_t size = call.args[2];
		if (size > sizeof(write_buf)) {
			__syscall_ipc_answer_fast(id, static_cast<sysarg_t>(ELIMIT));
			break;
		}
		if (__syscall_ipc_answer_fast(id, EOK, sysarg(write_buf), size) == EOK)
			emit(write_buf, size);
		break;
	}
	case IPC_M_DATA_READ:
		if (call.args[2] == 0 || call.args[3] > CONSOLE_MODE_RAW) {
			__syscall_ipc_answer_fast(id, static_cast<sysarg_t>(EINVAL));
		} else if (read_count == MAX_READS) {
			__syscall_ipc_answer_fast(id, static_cast<sysarg_t>(ELIMIT));
		} else {
			reads[read_count++] = read_t{id, call.args[2], call.args[3]};
			serve_reads();
		}
		break;
	case CONSOLE_INTR:
		__syscall_ipc_answer_fast(id, EOK, intr_mark ? 1 : 0);
		intr_mark = false;
		break;
	case CONSOLE_KCON:
		if (kernel_owns) {
			__syscall_ipc_answer_fast(id, static_cast<sysarg_t>(EBUSY));
			break;
		}
		kernel_owns = true;
		kcon_call = id;
		__syscall_debug_enable_console();
		break;
	default:
		__syscall_ipc_answer_fast(id, static_cast<sysarg_t>(ENOTSUP));
		break;
	}
}

}  // namespace

int main()
{
	void *o = nullptr, *i = nullptr;
	long rc = map_ring("niagara.outbuf.address", &o);
	if (rc == EOK)
		rc = map_ring("niagara.inbuf.address", &i);
	if (rc != EOK) {
		printf("console: cannot map the console rings (%s)\n",
		    str_error_name(static_cast<int>(rc)));
		return 1;
	}
	out = static_cast<out_ring_t *>(o);
	in = static_cast<in_ring_t *>(i);

	service_name_t me;
	(void) service_name_pack(CONSOLE_NAME, &me);
	ipc_data_t answer;
	if (__syscall_ipc_call_sync_fast(0, IPC_M_CONNECT_TO_ME, me.w[0], me.w[1], 0,
	        sysarg(&answer)) != EOK ||
	    answer.args[0] != EOK) {
		printf("console: cannot register at the naming service\n");
		return 1;
	}
	printf("console: taking the console over\n");
	// Keys typed before the hand-over went to the kernel console; the ring starts empty.
	in->read = in->write;
	__syscall_debug_disable_console();

	for (;;) {
		ipc_data_t call;
		sysarg_t id = __syscall_ipc_wait_for_call(sysarg(&call), POLL_USEC, 0);
		if (id != 0 && !(id & IPC_CALLID_KIND_MASK))
			handle(id, call);
		poll_input();
	}
}
