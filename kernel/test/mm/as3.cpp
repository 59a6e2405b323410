// The ELF and physical backends and area sharing between two user address spaces: each side
// sees the other's writes, a page first touched by the destination reaches the source, image
// text maps the image's own frames, and everything goes back when the spaces die.
#include <abi/errno.h>
#include <genarch/mm/page_ht.h>
#include <lib/elf.h>
#include <lib/memfnc.h>
#include <mm/as.h>
#include <mm/frame.h>
#include <mm/page.h>
#include <syscall/copy.h>
#include <test.h>
#include <the.h>

#include "vm_test.h"

namespace {

constexpr uintptr_t P = PAGE_SIZE;
constexpr unsigned RW = AS_AREA_READ | AS_AREA_WRITE | AS_AREA_CACHEABLE;
constexpr unsigned RX = AS_AREA_READ | AS_AREA_EXEC | AS_AREA_CACHEABLE;
constexpr unsigned R = AS_AREA_READ | AS_AREA_CACHEABLE;

// A step in some address space: read or write a double word, expecting a result and a value.
struct step {
	bool write;
	uintptr_t addr;
	uint64_t value;
	int rc;
};

struct script {
	const step *steps;
	size_t count;
	const char *result;
};

void play(void *arg)
{
	script *s = static_cast<script *>(arg);
	s->result = nullptr;
	for (size_t i = 0; i < s->count; i++) {
		const step &st = s->steps[i];
		uint64_t v = st.value;
		int rc = st.write
		    ? copy_to_uspace(reinterpret_cast<void *>(st.addr), &v, sizeof(v))
		    : copy_from_uspace(&v, reinterpret_cast<void *>(st.addr), sizeof(v));
		if (rc != st.rc || (!st.write && rc == EOK && v != st.value)) {
			TPRINTF("step %zu at %#lx: rc %d value %#lx, expected rc %d value %#lx\n",
			    i, st.addr, rc, v, st.rc, st.value);
			s->result = "A shared or backed page holds the wrong contents";
			return;
		}
	}
}

template <size_t N>
const char *run(as_t *as, const step (&steps)[N])
{
	script s = {steps, N, nullptr};
	vm_test_run_in(as, play, &s);
	return s.result;
}

const char *anon_sharing(as_t *src, as_t *dst)
{
	constexpr uintptr_t S = 0x400000, D = 0x800000;
	if (!as_area_create(src, RW, 4 * P, S, AS_AREA_ATTR_NONE, &anon_backend, nullptr))
		return "Cannot create the source area";
	const step before[] = {{true, S, 0xa1, EOK}};
	if (const char *e = run(src, before))
		return e;

	struct {
		const char *what;
		int rc;
		int expected;
	} refusals[] = {
	    {"share of no area", as_area_share(src, S + 8 * P, 4 * P, dst, D, RW), ENOENT},
	    {"share of another size", as_area_share(src, S, 3 * P, dst, D, RW), EPERM},
	    {"share with more rights", as_area_share(src, S, 4 * P, dst, D, RW | AS_AREA_EXEC),
	        EPERM},
	    {"share onto page 0", as_area_share(src, S, 4 * P, dst, 0, RW), ENOMEM},
	    {"share", as_area_share(src, S, 4 * P, dst, D, RW), EOK},
	    {"share again over the first", as_area_share(src, S, 4 * P, dst, D, RW), ENOMEM},
	    {"read-only share elsewhere", as_area_share(src, S, 4 * P, dst, D + 8 * P, R), EOK},
	    {"resize of a shared area", as_area_resize(src, S, 8 * P, 0), ENOTSUP},
	    {"flags of a shared area", as_area_change_flags(dst, R, D), ENOTSUP},
	};
	for (auto &r : refusals) {
		if (r.rc != r.expected) {
			TPRINTF("%s: %d, expected %d\n", r.what, r.rc, r.expected);
			return "Sharing answered wrong";
		}
	}

	const step in_dst[] = {
	    {false, D, 0xa1, EOK},         // the source's page
	    {true, D, 0xb2, EOK},          // written back through the share
	    {true, D + 2 * P, 0xc3, EOK},  // first touched here
	    {false, D + 8 * P + 2 * P, 0xc3, EOK},
	    {true, D + 8 * P, 1, EPERM},  // the read-only share refuses writes
	};
	if (const char *e = run(dst, in_dst))
		return e;
	const step in_src[] = {
	    {false, S, 0xb2, EOK},
	    {false, S + 2 * P, 0xc3, EOK},
	    {true, S + 3 * P, 0xd4, EOK},
	};
	if (const char *e = run(src, in_src))
		return e;
	const step back_in_dst[] = {{false, D + 3 * P, 0xd4, EOK}};
	if (const char *e = run(dst, back_in_dst))
		return e;

	// One side goes; the other keeps the pages.
	if (as_area_destroy(dst, D) != EOK)
		return "Cannot destroy the destination area";
	if (const char *e = run(src, (const step[]){{false, S + 2 * P, 0xc3, EOK}}))
		return e;
	return run(dst, (const step[]){{false, D + 8 * P + 3 * P, 0xd4, EOK}});
}

// An image of three pages: a header page, a text page and a data page. Text: read-only,
// mapped from the image; data starts 0x100 into its page with 0x1000 file bytes and runs on
// into a second, zero page.
struct image {
	uintptr_t kva;
	elf_segment_header_t text, data;
};

constexpr uintptr_t TEXT = 0x1000000, DATA = 0x2000000;

void make_image(image &img)
{
	img.kva = frame_alloc(2, FRAME_KA);
	uint8_t *b = reinterpret_cast<uint8_t *>(img.kva);
	for (size_t i = 0; i < 4 * P; i++)
		b[i] = static_cast<uint8_t>(i * 7 + 3);
	img.text = {PT_LOAD, PF_R | PF_X, P, TEXT, 0, P, P, P};
	img.data = {PT_LOAD, PF_R | PF_W, 2 * P + 0x100, DATA + 0x100, 0, 0x1000, 0x3000, P};
}

uint64_t image_word(const image &img, size_t offset)
{
	return *reinterpret_cast<uint64_t *>(img.kva + offset);
}

struct frame_probe {
	uintptr_t page;
	uintptr_t frame;
};

void find_frame(void *arg)
{
	frame_probe *f = static_cast<frame_probe *>(arg);
	page_table_lock(AS, true);
	pte_t *pte = page_mapping_find(AS, f->page);
	f->frame = pte ? PTE_GET_FRAME(pte) : 0;
	page_table_unlock(AS, true);
}

const char *elf_backend_pages(as_t *src, as_t *dst, image &img)
{
	mem_backend_data_t text = {};
	text.elf = reinterpret_cast<elf_header_t *>(img.kva);
	text.segment = &img.text;
	mem_backend_data_t data = text;
	data.segment = &img.data;
	// The text area is a page longer than its segment: that page is beyond it.
	if (!as_area_create(src, RX, 2 * P, TEXT, AS_AREA_ATTR_NONE, &elf_backend, &text) ||
	    !as_area_create(src, RW, 0x3100, DATA, AS_AREA_ATTR_NONE, &elf_backend, &data))
		return "Cannot create the image's areas";
	if (as_area_resize(src, TEXT, P, 0) != ENOTSUP)
		return "An image area was resized";

	const step reads[] = {
	    {false, TEXT, image_word(img, P), EOK},
	    {false, TEXT + P - 8, image_word(img, 2 * P - 8), EOK},
	    {true, TEXT, 0, EPERM},       // text is read-only
	    {false, TEXT + P, 0, EPERM},  // beyond the segment
	    {false, DATA, 0, EOK},        // before the file bytes: zeros
	    {false, DATA + 0x100, image_word(img, 2 * P + 0x100), EOK},
	    {false, DATA + 0x10f8, image_word(img, 2 * P + 0x10f8), EOK},
	    {false, DATA + 0x1100, 0, EOK},  // after them, in the same page
	    {false, DATA + P + 0x1000, 0, EOK},
	    {true, DATA + 0x200, 0xe5, EOK},  // a copy: the image stays
	};
	if (const char *e = run(src, reads))
		return e;
	if (image_word(img, 2 * P + 0x200) == 0xe5)
		return "A write reached the image";

	frame_probe f = {TEXT, 0};
	vm_test_run_in(src, find_frame, &f);
	if (f.frame != KA2PA(img.kva + P))
		return "Read-only text does not map the image's own frame";
	f = {DATA, 0};
	vm_test_run_in(src, find_frame, &f);
	if (f.frame == KA2PA(img.kva + 2 * P))
		return "Writable data maps the image's frame";

	// Shared text maps the image in the destination too; shared data sees the source's copy.
	if (as_area_share(src, TEXT, 2 * P, dst, TEXT, R) != EOK ||
	    as_area_share(src, DATA, 2 * P, dst, DATA, RW) != EOK)
		return "Cannot share the image's areas";
	const step in_dst[] = {
	    {false, TEXT, image_word(img, P), EOK},
	    {false, DATA + 0x200, 0xe5, EOK},
	    {true, DATA + P, 0xf6, EOK},
	};
	if (const char *e = run(dst, in_dst))
		return e;
	f = {TEXT, 0};
	vm_test_run_in(dst, find_frame, &f);
	if (f.frame != KA2PA(img.kva + P))
		return "Shared text does not map the image's own frame";
	return run(src, (const step[]){{false, DATA + P, 0xf6, EOK}});
}

const char *phys_backend_pages(as_t *as, as_t *dst, uintptr_t frames)
{
	constexpr uintptr_t PH = 0x3000000;
	uint64_t *k = reinterpret_cast<uint64_t *>(PA2KA(frames));
	k[0] = 0x1234;
	k[P / 8] = 0x5678;
	mem_backend_data_t d = {};
	d.base = frames;
	d.frames = 2;
	if (!as_area_create(as, RW, 2 * P, PH, AS_AREA_ATTR_NONE, &phys_backend, &d))
		return "Cannot create the physical area";
	if (as_area_resize(as, PH, P, 0) != ENOTSUP)
		return "A physical area was resized";
	const step steps[] = {
	    {false, PH, 0x1234, EOK},
	    {false, PH + P, 0x5678, EOK},
	    {true, PH + 8, 0x9abc, EOK},
	};
	if (const char *e = run(as, steps))
		return e;
	if (k[1] != 0x9abc)
		return "A write to the physical area missed its frame";

	// The destination faults the same frames in.
	if (as_area_share(as, PH, 2 * P, dst, PH + 8 * P, RW) != EOK)
		return "Cannot share the physical area";
	const step in_dst[] = {
	    {false, PH + 8 * P + 8, 0x9abc, EOK},
	    {true, PH + 9 * P, 0xdef0, EOK},
	};
	if (const char *e = run(dst, in_dst))
		return e;
	if (k[P / 8] != 0xdef0)
		return "A write to the shared physical area missed its frame";
	return nullptr;
}

const char *body()
{
	as_t *src = as_create(0);
	as_t *dst = as_create(0);
	as_hold(src);
	as_hold(dst);
	image img;
	make_image(img);
	uintptr_t frames = frame_alloc(1, 0);

	const char *err = anon_sharing(src, dst);
	if (!err)
		err = elf_backend_pages(src, dst, img);
	if (!err)
		err = phys_backend_pages(src, dst, frames);

	as_release(src);
	as_release(dst);
	// The image and the physical frames are the test's, not the areas'.
	for (size_t i = 0; !err && i < 4 * P; i++) {
		uint8_t b = reinterpret_cast<uint8_t *>(img.kva)[i];
		if (b != static_cast<uint8_t>(i * 7 + 3))
			err = "The image changed";
	}
	frame_free(KA2PA(img.kva));
	frame_free(frames);
	return err;
}

}  // namespace

const char *test_as3()
{
	return vm_test_without_leaks(body);
}
