// In-place sorts of arrays: quicksort and gnome sort, neither stable.
#include <lib/sort.h>

#include <lib/memfnc.h>
#include <mm/slab.h>

namespace {

// Elements up to this size are sorted with temporaries on the stack.
constexpr size_t EBUFSIZE = 32;

struct sort_ctx_t {
	size_t elem_size;
	sort_cmp_t cmp;
	void *arg;
	void *tmp;
};

uint8_t *elem(void *data, size_t i, size_t elem_size)
{
	return static_cast<uint8_t *>(data) + i * elem_size;
}

void swap(const sort_ctx_t &ctx, void *a, void *b)
{
	memcpy(ctx.tmp, a, ctx.elem_size);
	memcpy(a, b, ctx.elem_size);
	memcpy(b, ctx.tmp, ctx.elem_size);
}

void gnome(const sort_ctx_t &ctx, void *data, size_t cnt)
{
	size_t i = 0;
	while (i < cnt) {
		uint8_t *cur = elem(data, i, ctx.elem_size);
		if (i != 0 && ctx.cmp(cur, cur - ctx.elem_size, ctx.arg) == -1) {
			swap(ctx, cur, cur - ctx.elem_size);
			i--;
		} else {
			i++;
		}
	}
}

void quick(const sort_ctx_t &ctx, void *pivot, void *data, size_t cnt)
{
	size_t es = ctx.elem_size;
	while (cnt > 4) {
		memcpy(pivot, data, es);

		size_t i = 0;
		size_t j = cnt - 1;
		while (true) {
			while (i < cnt && ctx.cmp(elem(data, i, es), pivot, ctx.arg) < 0)
				i++;
			while (j > 0 && ctx.cmp(elem(data, j, es), pivot, ctx.arg) >= 0)
				j--;
			if (i >= j)
				break;
			swap(ctx, elem(data, i, es), elem(data, j, es));
		}

		// Recurse into the smaller part and loop on the larger one, so that the depth stays
		// logarithmic on the kernel stack whatever the input order.
		size_t left = j + 1;
		size_t right = cnt - left;
		uint8_t *rdata = elem(data, left, es);
		if (left <= right) {
			quick(ctx, pivot, data, left);
			data = rdata;
			cnt = right;
		} else {
			quick(ctx, pivot, rdata, right);
			cnt = left;
		}
	}
	gnome(ctx, data, cnt);
}

}  // namespace

bool gsort(void *data, size_t cnt, size_t elem_size, sort_cmp_t cmp, void *arg)
{
	uint64_t ebuf[EBUFSIZE / sizeof(uint64_t)];
	void *tmp = ebuf;
	if (elem_size > EBUFSIZE) {
		tmp = malloc(elem_size, 0);
		if (tmp == nullptr)
			return false;
	}

	gnome(sort_ctx_t{elem_size, cmp, arg, tmp}, data, cnt);

	if (elem_size > EBUFSIZE)
		free(tmp);
	return true;
}

bool qsort(void *data, size_t cnt, size_t elem_size, sort_cmp_t cmp, void *arg)
{
	uint64_t ebuf_tmp[EBUFSIZE / sizeof(uint64_t)];
	uint64_t ebuf_pivot[EBUFSIZE / sizeof(uint64_t)];
	void *tmp = ebuf_tmp;
	void *pivot = ebuf_pivot;
	if (elem_size > EBUFSIZE) {
		tmp = malloc(elem_size, 0);
		if (tmp == nullptr)
			return false;
		pivot = malloc(elem_size, 0);
		if (pivot == nullptr) {
			free(tmp);
			return false;
		}
	}

	quick(sort_ctx_t{elem_size, cmp, arg, tmp}, pivot, data, cnt);

	if (elem_size > EBUFSIZE) {
		free(pivot);
		free(tmp);
	}
	return true;
}
