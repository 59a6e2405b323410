// Anonymous memory of user address spaces, reached through the user copies and from user mode:
// zero fill on first touch, contents kept across address-space switches, refusals of the copies,
// and nothing left behind.
#include <abi/errno.h>
#include <arch/istate.h>
#include <arch/userspace.h>
#include <lib/memfnc.h>
#include <mm/as.h>
#include <syscall/copy.h>
#include <test.h>
#include <the.h>

#include "vm_test.h"

namespace {

constexpr uintptr_t DATA = 0x20000;
constexpr size_t DATA_PAGES = 6;
constexpr size_t FILL_PAGES = 4;  // the rest is for user mode
constexpr uintptr_t RO = 0x40000;
constexpr uintptr_t CODE = 0x60000;
constexpr uintptr_t STACK = 0x80000;
constexpr uintptr_t DEEP_STACK = 0xa0000;

struct job {
	uint64_t pattern;
	const char *result;
};

bool copy_flags_clear()
{
	return !THREAD->in_copy_from_uspace && !THREAD->in_copy_to_uspace;
}

// First touch through a copy: zeros; then the job's pattern goes into every page.
void fill(void *arg)
{
	job *j = static_cast<job *>(arg);
	j->result = nullptr;
	for (size_t p = 0; p < FILL_PAGES; p++) {
		uint64_t buf[4] = {1, 1, 1, 1};
		uintptr_t a = DATA + p * PAGE_SIZE + 8 * p;
		if (copy_from_uspace(buf, reinterpret_cast<void *>(a), sizeof(buf)) != EOK) {
			j->result = "Copy from a fresh anonymous page failed";
			return;
		}
		if (buf[0] || buf[1] || buf[2] || buf[3]) {
			j->result = "A fresh anonymous page is not zero";
			return;
		}
		uint64_t v = j->pattern + p;
		if (copy_to_uspace(reinterpret_cast<void *>(a), &v, sizeof(v)) != EOK) {
			j->result = "Copy to an anonymous page failed";
			return;
		}
	}
	// Unaligned copies across a page boundary.
	const char text[] = "across the boundary";
	if (copy_to_uspace(reinterpret_cast<void *>(DATA + 3 * PAGE_SIZE - 7), text,
	        sizeof(text)) != EOK)
		j->result = "Unaligned copy across pages failed";
}

void check(void *arg)
{
	job *j = static_cast<job *>(arg);
	j->result = nullptr;
	for (size_t p = 0; p < FILL_PAGES; p++) {
		uint64_t v = 0;
		if (copy_from_uspace(&v, reinterpret_cast<void *>(DATA + p * PAGE_SIZE + 8 * p),
		        sizeof(v)) != EOK ||
		    v != j->pattern + p) {
			TPRINTF("page %zu: %#lx, expected %#lx\n", p, v, j->pattern + p);
			j->result = "Contents not kept across a switch";
			return;
		}
	}
	char text[20];
	if (copy_from_uspace(text, reinterpret_cast<void *>(DATA + 3 * PAGE_SIZE - 7),
	        sizeof(text)) != EOK ||
	    memcmp(text, "across the boundary", sizeof(text)) != 0)
		j->result = "Unaligned copy across pages read back wrong";
}

// The refusals: each returns EPERM, leaves both flags clear, and the thread goes on.
void refusals(void *arg)
{
	job *j = static_cast<job *>(arg);
	j->result = nullptr;
	uint64_t v = 7;
	struct {
		const char *what;
		bool to;
		uintptr_t addr;
		size_t size;
	} rows[] = {
	    {"copy from no area", false, 0x1000000, 8},
	    {"copy to no area", true, 0x1000000, 8},
	    {"copy to a read-only area", true, RO, 8},
	    {"copy from page 0", false, 0, 8},
	    {"copy running off the end of an area", false, DATA + DATA_PAGES * PAGE_SIZE - 4, 8},
	    {"copy into the address hole", false, 0x0000800000000000ul, 8},
	    {"copy that wraps", false, UINTPTR_MAX - 3, 8},
	};
	for (auto &r : rows) {
		int rc = r.to ? copy_to_uspace(reinterpret_cast<void *>(r.addr), &v, r.size)
		              : copy_from_uspace(&v, reinterpret_cast<void *>(r.addr), r.size);
		if (rc != EPERM || !copy_flags_clear()) {
			TPRINTF("%s: %d\n", r.what, rc);
			j->result = "A bad user address was not refused with EPERM";
			return;
		}
	}
	// Reading the read-only area works and gives zeros.
	if (copy_from_uspace(&v, reinterpret_cast<void *>(RO), sizeof(v)) != EOK || v != 0)
		j->result = "A read-only area cannot be read";
	if (copy_to_uspace(reinterpret_cast<void *>(DATA), &v, 0) != EOK)
		j->result = "A copy of zero bytes failed";
}

uspace_arg_t uarg;

void user_entry(void *)
{
	userspace(&uarg);
}

const char *make_areas(as_t *as)
{
	if (!as_area_create(as, AS_AREA_READ | AS_AREA_WRITE | AS_AREA_CACHEABLE,
	        DATA_PAGES * PAGE_SIZE, DATA, AS_AREA_ATTR_NONE, &anon_backend, nullptr))
		return "Cannot create the data area";
	if (!as_area_create(as, AS_AREA_READ | AS_AREA_CACHEABLE, PAGE_SIZE, RO, AS_AREA_ATTR_NONE,
	        &anon_backend, nullptr))
		return "Cannot create the read-only area";
	return nullptr;
}

// Code copied in while the area is writable, then made executable; the user thread touches
// fresh data pages and dies on a null access.
void put_code(void *arg)
{
	job *j = static_cast<job *>(arg);
	size_t size = vm_user_touch_end - vm_user_touch;
	j->result = copy_to_uspace(reinterpret_cast<void *>(CODE), vm_user_touch, size) == EOK
	    ? nullptr
	    : "Cannot copy the user code";
}

void check_user(void *arg)
{
	job *j = static_cast<job *>(arg);
	uint64_t v[3] = {0, 0, 0};
	j->result = nullptr;
	if (copy_from_uspace(&v[0], reinterpret_cast<void *>(DATA + 4 * PAGE_SIZE + 8), 8) != EOK ||
	    copy_from_uspace(&v[1], reinterpret_cast<void *>(DATA + 5 * PAGE_SIZE), 8) != EOK ||
	    copy_from_uspace(&v[2], reinterpret_cast<void *>(DATA + 5 * PAGE_SIZE + 16), 8) !=
	        EOK) {
		j->result = "Cannot read what user mode wrote";
		return;
	}
	// User mode read a fresh zero page, added 0x5a and stored it twice.
	if (v[0] != 0x5a || v[1] != 0x5a) {
		TPRINTF("user stores: %#lx %#lx\n", v[0], v[1]);
		j->result = "User-mode stores did not reach the pages";
	} else if (v[2] != 0x77) {
		TPRINTF("after the spills and fills: %#lx\n", v[2]);
		j->result = "Windows spilled to a fresh stack came back wrong";
	}
}

const char *run_user(as_t *as)
{
	if (!as_area_create(as, AS_AREA_READ | AS_AREA_WRITE | AS_AREA_CACHEABLE, PAGE_SIZE, CODE,
	        AS_AREA_ATTR_NONE, &anon_backend, nullptr) ||
	    !as_area_create(as, AS_AREA_READ | AS_AREA_WRITE | AS_AREA_CACHEABLE, 2 * PAGE_SIZE,
	        STACK, AS_AREA_ATTR_NONE, &anon_backend, nullptr) ||
	    !as_area_create(as, AS_AREA_READ | AS_AREA_WRITE | AS_AREA_CACHEABLE, 2 * PAGE_SIZE,
	        DEEP_STACK, AS_AREA_ATTR_NONE, &anon_backend, nullptr))
		return "Cannot create the code and stack areas";
	job j = {0, nullptr};
	vm_test_run_in(as, put_code, &j);
	if (j.result)
		return j.result;
	if (as_area_change_flags(as, AS_AREA_READ | AS_AREA_EXEC | AS_AREA_CACHEABLE, CODE) != EOK)
		return "Cannot make the code executable";

	// Each run ends in the death of its task: a null access, a store to the read-only area, and
	// a null access again after spilling windows to a fresh stack and filling them back.
	struct {
		uintptr_t entry;
		uintptr_t arg;
		uintptr_t stack;
	} runs[] = {
	    {CODE, DATA + 4 * PAGE_SIZE, STACK},
	    {CODE + static_cast<uintptr_t>(vm_user_write_ro - vm_user_touch), RO, STACK},
	    {CODE + static_cast<uintptr_t>(vm_user_deep - vm_user_touch), DATA + 5 * PAGE_SIZE,
	        DEEP_STACK},
	};
	for (auto &r : runs) {
		uarg.entry = r.entry;
		uarg.stack = r.stack;
		uarg.user_arg = r.arg;
		task_t *task = task_create(as, "vmuser");
		thread_t *thread =
		    thread_create(user_entry, nullptr, task, THREAD_FLAG_USPACE, "vmuser", false);
		task_release(task);
		thread_ready(thread);
		(void) thread_join(thread);
		thread_detach(thread);
	}

	vm_test_run_in(as, check_user, &j);
	return j.result;
}

// Resizing and destroying give back exactly the frames of the pages they unmap.
constexpr uintptr_t RS = 0x200000;
constexpr size_t RS_PAGES = 8;

void touch_all(void *arg)
{
	job *j = static_cast<job *>(arg);
	j->result = nullptr;
	for (size_t p = 0; p < RS_PAGES; p++) {
		uint64_t v = j->pattern + p;
		if (copy_to_uspace(reinterpret_cast<void *>(RS + p * PAGE_SIZE), &v, sizeof(v)) !=
		    EOK)
			j->result = "Cannot touch the pages to resize";
	}
}

void after_shrink(void *arg)
{
	job *j = static_cast<job *>(arg);
	uint64_t v = 1;
	j->result = nullptr;
	if (copy_from_uspace(&v, reinterpret_cast<void *>(RS + 3 * PAGE_SIZE), sizeof(v)) != EPERM)
		j->result = "A page above the new end is still reachable";
	else if (copy_from_uspace(&v, reinterpret_cast<void *>(RS + 2 * PAGE_SIZE), sizeof(v)) !=
	        EOK ||
	    v != j->pattern + 2)
		j->result = "A page below the new end lost its contents";
}

void after_growth(void *arg)
{
	job *j = static_cast<job *>(arg);
	uint64_t v = 1;
	j->result = nullptr;
	if (copy_from_uspace(&v, reinterpret_cast<void *>(RS + 5 * PAGE_SIZE), sizeof(v)) != EOK ||
	    v != 0)
		j->result = "A page given up and regrown is not a fresh zero page";
}

long frames_now()
{
	mm_test_reclaim_all();
	return static_cast<long>(mm_test_free_frames());
}

const char *resize_and_destroy()
{
	as_t *as = as_create(0);
	as_hold(as);
	job j = {0x3333000000000000ul, nullptr};
	const char *err = nullptr;
	long start = frames_now();
	if (!as_area_create(as, AS_AREA_READ | AS_AREA_WRITE | AS_AREA_CACHEABLE,
	        RS_PAGES * PAGE_SIZE, RS, AS_AREA_ATTR_NONE, &anon_backend, nullptr))
		err = "Cannot create the area to resize";
	if (!err) {
		vm_test_run_in(as, touch_all, &j);
		err = j.result;
	}
	long before = frames_now();
	if (!err && as_area_resize(as, RS, 3 * PAGE_SIZE, 0) != EOK)
		err = "Cannot shrink the area";
	long shrunk = frames_now();
	if (!err && shrunk - before != static_cast<long>(RS_PAGES - 3)) {
		TPRINTF("shrinking by %zu pages freed %ld frames\n", RS_PAGES - 3, shrunk - before);
		err = "Shrinking did not free exactly the pages above the new end";
	}
	if (!err) {
		vm_test_run_in(as, after_shrink, &j);
		err = j.result;
	}
	if (!err && as_area_resize(as, RS, RS_PAGES * PAGE_SIZE, 0) != EOK)
		err = "Cannot grow the area back";
	if (!err) {
		vm_test_run_in(as, after_growth, &j);
		err = j.result;
	}
	// Three pages kept, one regrown and touched: all go, with the area's own records.
	if (!err && as_area_destroy(as, RS) != EOK)
		err = "Cannot destroy the area";
	long destroyed = frames_now();
	if (!err && destroyed != start) {
		TPRINTF("free frames %ld after the destruction, %ld before the area\n", destroyed,
		    start);
		err = "Destroying did not free exactly the area's frames";
	}
	as_release(as);
	return err;
}

// Counting the backend's calls: a fault on a page mapped meanwhile does not reach it.
int counted_calls;
mem_backend_t counted_backend;

int counted_fault(as_area_t *area, uintptr_t addr, pf_access_t access)
{
	counted_calls++;
	return anon_backend.page_fault(area, addr, access);
}

void fault_twice(void *arg)
{
	job *j = static_cast<job *>(arg);
	j->result = nullptr;
	uint64_t v = 5;
	istate_t istate = {};
	if (copy_to_uspace(reinterpret_cast<void *>(RS), &v, sizeof(v)) != EOK ||
	    counted_calls != 1)
		j->result = "The first touch did not reach the backend once";
	else if (as_page_fault(RS, PF_ACCESS_READ, &istate) != AS_PF_OK ||
	    as_page_fault(RS, PF_ACCESS_WRITE, &istate) != AS_PF_OK || counted_calls != 1)
		j->result = "A fault on a mapped page reached the backend";
	else if (as_page_fault(RS, PF_ACCESS_EXEC, &istate) != AS_PF_FAULT || counted_calls != 2)
		j->result = "An execute fault on a data page was not refused by the backend";
}

const char *mapped_meanwhile()
{
	counted_backend = anon_backend;
	counted_backend.page_fault = counted_fault;
	counted_calls = 0;
	as_t *as = as_create(0);
	as_hold(as);
	job j = {0, nullptr};
	if (!as_area_create(as, AS_AREA_READ | AS_AREA_WRITE | AS_AREA_CACHEABLE, PAGE_SIZE, RS,
	        AS_AREA_ATTR_NONE, &counted_backend, nullptr))
		j.result = "Cannot create the counted area";
	else
		vm_test_run_in(as, fault_twice, &j);
	as_release(as);
	return j.result;
}

// An area re-flagged to no access keeps its frames but maps nothing reachable; given its rights
// back it shows the same contents.
void read_first(void *arg)
{
	job *j = static_cast<job *>(arg);
	uint64_t v = 0;
	j->result = nullptr;
	int rc = copy_from_uspace(&v, reinterpret_cast<void *>(RS), sizeof(v));
	if (j->pattern == 0 ? rc != EPERM : (rc != EOK || v != j->pattern))
		j->result = "An area without access rights answered wrong";
}

const char *no_access()
{
	as_t *as = as_create(0);
	as_hold(as);
	unsigned rw = AS_AREA_READ | AS_AREA_WRITE | AS_AREA_CACHEABLE;
	job j = {0x4444000000000000ul, nullptr};
	const char *err = nullptr;
	if (!as_area_create(as, rw, RS_PAGES * PAGE_SIZE, RS, AS_AREA_ATTR_NONE, &anon_backend,
	        nullptr))
		err = "Cannot create the area to re-flag";
	if (!err) {
		vm_test_run_in(as, touch_all, &j);
		err = j.result;
	}
	if (!err && as_area_change_flags(as, AS_AREA_CACHEABLE, RS) != EOK)
		err = "Cannot take the area's rights";
	job none = {0, nullptr};
	if (!err) {
		vm_test_run_in(as, read_first, &none);
		err = none.result;
	}
	if (!err && as_area_change_flags(as, rw, RS) != EOK)
		err = "Cannot give the area its rights back";
	if (!err) {
		vm_test_run_in(as, read_first, &j);
		err = j.result;
	}
	as_release(as);
	return err;
}

const char *body()
{
	as_t *a = as_create(0);
	as_t *b = as_create(0);
	as_hold(a);
	as_hold(b);
	const char *err = make_areas(a);
	if (!err)
		err = make_areas(b);

	job ja = {0x1111000000000000ul, nullptr};
	job jb = {0x2222000000000000ul, nullptr};
	// a, then b, then a again: each keeps its own pages.
	if (!err) {
		vm_test_run_in(a, fill, &ja);
		err = ja.result;
	}
	if (!err) {
		vm_test_run_in(b, fill, &jb);
		err = jb.result;
	}
	if (!err) {
		vm_test_run_in(a, check, &ja);
		err = ja.result;
	}
	if (!err) {
		vm_test_run_in(b, check, &jb);
		err = jb.result;
	}
	if (!err) {
		vm_test_run_in(a, refusals, &ja);
		err = ja.result;
	}
	if (!err)
		err = run_user(a);
	if (!err && a->asid == b->asid)
		err = "Two address spaces share an ASID";

	as_release(a);
	as_release(b);
	if (!err)
		err = resize_and_destroy();
	if (!err)
		err = mapped_meanwhile();
	if (!err)
		err = no_access();
	return err;
}

}  // namespace

const char *test_as2()
{
	return vm_test_without_leaks(body);
}
