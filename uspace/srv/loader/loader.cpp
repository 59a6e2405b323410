// The program loader. The kernel keeps this image and starts a fresh copy for every
// sys_program_spawn_loader; the copy registers at the naming service as "loader", takes the
// program's name and arguments from the one client that connects, builds the program's address
// space from its ELF image in the RAM disk and becomes it. Nothing of the loader is used once the
// program runs, and a failed load ends the task, so nothing of it stays behind.
#include <srv/loader.h>
#include <srv/ns.h>
#include <srv/names.h>
#include <user/errno.h>
#include <user/start.h>
#include <user/string.h>
#include <user/syscall.h>
#include <user/sysinfo.h>
#include <user/task.h>
#include <user/ustar.h>
#include <abi/as.h>

__attribute__((section(".interp"), used)) static const char interp[] = "/loader";

namespace {

constexpr uint64_t PAGE = 8192;
constexpr uint64_t STACK_BIAS = 2047;
constexpr uint64_t FRAME = 176;
// The loader's own image lies at 0x70000000; programs must stay below it and above page 0.
constexpr uint64_t PROGRAM_LOW = 0x2000;
constexpr uint64_t PROGRAM_HIGH = 0x40000000;
// The program's stack (its pages come on first touch).
constexpr uint64_t PROGRAM_STACK_SIZE = 256 * 1024;
constexpr uint64_t PROGRAM_STACK = 0x70000000 - PROGRAM_STACK_SIZE;

char args[LOADER_ARGS_MAX];
uint64_t args_size;

struct elf_header_t {
	uint8_t ident[16];
	uint16_t type, machine;
	uint32_t version;
	uint64_t entry, phoff, shoff;
	uint32_t flags;
	uint16_t ehsize, phentsize, phnum, shentsize, shnum, shstrndx;
};
static_assert(sizeof(elf_header_t) == 64);

struct elf_phdr_t {
	uint32_t type, flags;
	uint64_t offset, vaddr, paddr, filesz, memsz, align;
};
static_assert(sizeof(elf_phdr_t) == 56);

constexpr uint32_t PT_LOAD = 1;

// Areas created so far, destroyed again when a later step fails.
uintptr_t made[17];
unsigned made_count;

void undo()
{
	while (made_count)
		__syscall_as_area_destroy(made[--made_count]);
}

uint64_t round_up(uint64_t v, uint64_t a)
{
	return (v + a - 1) / a * a;
}

// Maps the RAM disk; ENOENT when there is none.
long map_rd(const uint8_t **base, uint64_t *size)
{
	uint64_t present = 0, phys = 0;
	if (sysinfo_get_value("rd", &present) != EOK || present != 1 ||
	    sysinfo_get_value("rd.size", size) != EOK ||
	    sysinfo_get_value("rd.address.physical", &phys) != EOK || *size == 0)
		return ENOENT;
	uint64_t pages = round_up(*size, PAGE) / PAGE;
	uintptr_t virt = __syscall_as_get_unmapped_area(0x50000000, pages * PAGE);
	long rc = static_cast<long>(
	    __syscall_physmem_map(phys, virt, pages, AS_AREA_READ | AS_AREA_CACHEABLE));
	if (rc != EOK)
		return rc == ENOMEM ? ENOMEM : ENOENT;
	*base = reinterpret_cast<const uint8_t *>(virt);
	return EOK;
}

long check_elf(const uint8_t *img, uint64_t size, const elf_header_t *h)
{
	if (size < sizeof(elf_header_t) || img[0] != 0x7f || img[1] != 'E' || img[2] != 'L' ||
	    img[3] != 'F')
		return EINVAL;
	if (h->ident[4] != 2 || h->ident[5] != 2 || h->ident[6] != 1 || h->machine != 43 ||
	    h->version != 1 || h->phentsize != sizeof(elf_phdr_t))
		return EINVAL;
	if (h->type != 2)
		return ENOTSUP;
	if (h->phoff > size || h->phnum > (size - h->phoff) / sizeof(elf_phdr_t))
		return EINVAL;
	return EOK;
}

// One loadable segment: an anonymous area written from the file, then given its own rights.
long load_segment(const uint8_t *img, uint64_t size, const elf_phdr_t &ph)
{
	if (ph.memsz == 0)
		return EOK;
	if (ph.filesz > ph.memsz || ph.offset > size || ph.filesz > size - ph.offset)
		return EINVAL;
	if (ph.align > 1 && (ph.offset % ph.align) != (ph.vaddr % ph.align))
		return EINVAL;
	uint64_t base = ph.vaddr / PAGE * PAGE;
	if (base < PROGRAM_LOW || ph.vaddr > PROGRAM_HIGH || ph.memsz > PROGRAM_HIGH - ph.vaddr)
		return ENOTSUP;
	uint64_t len = round_up(ph.vaddr + ph.memsz, PAGE) - base;
	if (made_count + 1 >= sizeof(made) / sizeof(made[0]))
		return ENOTSUP;
	if (__syscall_as_area_create(base, len, AS_AREA_READ | AS_AREA_WRITE) != base)
		return ENOMEM;
	made[made_count++] = base;
	memcpy(reinterpret_cast<void *>(ph.vaddr), img + ph.offset, ph.filesz);
	unsigned flags = AS_AREA_CACHEABLE;
	if (ph.flags & 1)
		flags |= AS_AREA_EXEC;
	if (ph.flags & 2)
		flags |= AS_AREA_WRITE;
	if (ph.flags & 4)
		flags |= AS_AREA_READ;
	if (__syscall_as_area_change_flags(base, flags) != EOK)
		return ENOMEM;
	if (flags & AS_AREA_EXEC)
		__syscall_smc_coherence(base, len);
	return EOK;
}

long load(const char *name, uint64_t *entry)
{
	const uint8_t *rd;
	uint64_t rd_size;
	long rc = map_rd(&rd, &rd_size);
	if (rc != EOK)
		return rc;
	ustar_entry_t file;
	ustar_result_t found = ustar_find(rd, rd_size, name, &file);
	if (found != USTAR_OK) {
		__syscall_as_area_destroy(reinterpret_cast<uintptr_t>(rd));
		return found == USTAR_NOT_FOUND ? ENOENT : EINVAL;
	}
	const uint8_t *img = file.data;
	// The header is read by fields from wherever the file lies in the archive (512-byte
	// aligned), so copy it.
	elf_header_t h;
	if (file.size >= sizeof(h))
		memcpy(&h, img, sizeof(h));
	rc = check_elf(img, file.size, &h);
	for (unsigned i = 0; rc == EOK && i < h.phnum; i++) {
		elf_phdr_t ph;
		memcpy(&ph, img + h.phoff + i * sizeof(ph), sizeof(ph));
		if (ph.type == PT_LOAD)
			rc = load_segment(img, file.size, ph);
		else if (ph.type == 2 || ph.type == 3 || ph.type == 5)
			rc = ENOTSUP;
	}
	if (rc == EOK && made_count == 0)
		rc = EINVAL;
	if (rc == EOK) {
		if (__syscall_as_area_create(PROGRAM_STACK, PROGRAM_STACK_SIZE,
		        AS_AREA_READ | AS_AREA_WRITE) != PROGRAM_STACK)
			rc = ENOMEM;
		else
			made[made_count++] = PROGRAM_STACK;
	}
	__syscall_as_area_destroy(reinterpret_cast<uintptr_t>(rd));
	if (rc != EOK) {
		undo();
		return rc;
	}
	*entry = h.entry;
	return EOK;
}

// The program runs on a stack of its own just below the loader's image (the loader's frames
// stay where they are, untouched), with the argument vector at its top.
[[noreturn]] void enter(uint64_t entry, unsigned argc, char *const *argv)
{
	uint64_t top = PROGRAM_STACK + PROGRAM_STACK_SIZE;
	uint64_t need = round_up(args_size, 16) + (argc + 1) * 8 + sizeof(loader_args_t);
	uint64_t block = (top - need) / 16 * 16;
	char *strings = reinterpret_cast<char *>(block + sizeof(loader_args_t) + (argc + 1) * 8);
	char **vec = reinterpret_cast<char **>(block + sizeof(loader_args_t));
	memcpy(strings, args, args_size);
	for (unsigned i = 0; i < argc; i++)
		vec[i] = strings + (argv[i] - args);
	vec[argc] = nullptr;
	auto *rec = reinterpret_cast<loader_args_t *>(block);
	rec->argc = argc;
	rec->argv = vec;
	uint64_t sp = block - FRAME - STACK_BIAS;
	// Every window of the loader goes to its own stack now; none spills later.
	asm volatile("flushw\n\t"
	             "mov %0, %%o0\n\t"
	             "mov %1, %%o1\n\t"
	             "mov %2, %%sp\n\t"
	             "jmpl %3, %%g0\n\t"
	             "mov %%g0, %%fp\n\t"
	             :
	             : "r"(rec), "r"(LOADER_ENTRY_MARK), "r"(sp), "r"(entry)
	             : "o0", "o1", "memory");
	__builtin_unreachable();
}

// Splits the argument block into argv (pointers into args).
long split(unsigned *argc, char **argv)
{
	if (args_size == 0 || args[args_size - 1] != 0 || args[0] == 0)
		return ELIMIT;
	unsigned n = 0;
	for (uint64_t i = 0; i < args_size; i += strlen(args + i) + 1) {
		if (n == LOADER_ARGC_MAX)
			return ELIMIT;
		argv[n++] = args + i;
	}
	*argc = n;
	return EOK;
}

}  // namespace

int main()
{
	service_name_t me;
	(void) service_name_pack(NS_LOADER_NAME, &me);
	ipc_data_t answer;
	if (__syscall_ipc_call_sync_fast(0, IPC_M_CONNECT_TO_ME, me.w[0], me.w[1], 0,
	        sysarg(&answer)) != EOK ||
	    answer.args[0] != EOK)
		return 1;

	uint64_t ns_phone = 0;
	bool connected = false;
	for (;;) {
		ipc_data_t call;
		sysarg_t id = __syscall_ipc_wait_for_call(sysarg(&call), 0, 0);
		if (id == 0 || (id & IPC_CALLID_KIND_MASK))
			continue;
		switch (call.args[0]) {
		case IPC_M_CONNECT_ME_TO:
			if (connected) {
				__syscall_ipc_answer_fast(id, static_cast<sysarg_t>(ELIMIT));
				break;
			}
			connected = true;
			ns_phone = call.phone;
			__syscall_ipc_answer_fast(id, EOK);
			break;
		case IPC_M_PHONE_HUNGUP:
			__syscall_ipc_answer_fast(id, EOK);
			// The naming service lets go of its phone once it passed us on; the
			// client's hang-up before a run ends the loader.
			if (connected && call.phone != ns_phone)
				task_exit();
			break;
		case IPC_M_DATA_WRITE:
			if (call.args[2] == 0 || call.args[2] > LOADER_ARGS_MAX) {
				__syscall_ipc_answer_fast(id, static_cast<sysarg_t>(ELIMIT));
				break;
			}
			args_size = call.args[2];
			__syscall_ipc_answer_fast(id, EOK, sysarg(args), args_size);
			break;
		case LOADER_RUN: {
			unsigned argc = 0;
			char *argv[LOADER_ARGC_MAX];
			uint64_t entry = 0;
			long rc = split(&argc, argv);
			if (rc == EOK)
				rc = load(argv[0], &entry);
			if (rc != EOK) {
				__syscall_ipc_answer_fast(id, static_cast<sysarg_t>(rc));
				task_exit();
			}
			const char *base = argv[0];
			(void) task_set_name(base);
			__syscall_ipc_answer_fast(id, EOK, task_get_id());
			enter(entry, argc, argv);
		}
		default:
			__syscall_ipc_answer_fast(id, static_cast<sysarg_t>(ENOTSUP));
			break;
		}
	}
}
