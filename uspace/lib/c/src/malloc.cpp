// The heap: first fit over one anonymous area that grows by whole pages, free neighbours merged.
#include <user/malloc.h>
#include <user/lock.h>
#include <user/string.h>
#include <user/syscall.h>
#include <abi/as.h>
#include <stdint.h>

namespace {

// Every block starts with its header; sizes include it and are multiples of 16.
struct block_t {
	size_t size;
	bool free;
	uint8_t pad[7];
};
static_assert(sizeof(block_t) == 16);

constexpr size_t GROW = 64 * 1024;

ulock_t heap_lock;
size_t area_size = 0;

block_t *first()
{
	return reinterpret_cast<block_t *>(HEAP_BASE);
}
block_t *next(block_t *b)
{
	return reinterpret_cast<block_t *>(reinterpret_cast<uintptr_t>(b) + b->size);
}
block_t *end()
{
	return reinterpret_cast<block_t *>(HEAP_BASE + area_size);
}

// Grows the area by at least need bytes; the new space becomes a free block (merged with a
// free last block).
bool grow(size_t need)
{
	size_t add = (need + GROW - 1) / GROW * GROW;
	if (area_size == 0) {
		sysarg_t rc =
		    __syscall_as_area_create(HEAP_BASE, add, AS_AREA_READ | AS_AREA_WRITE);
		if (rc != HEAP_BASE)
			return false;
	} else {
		sysarg_t rc = __syscall_as_area_resize(HEAP_BASE, area_size + add, 0);
		if (rc != 0)
			return false;
	}
	block_t *b = end();
	b->size = add;
	b->free = true;
	area_size += add;
	// Merge with a free block right before the new space.
	block_t *prev = nullptr;
	for (block_t *c = first(); c != b; c = next(c))
		prev = c;
	if (prev && prev->free)
		prev->size += b->size;
	return true;
}

void coalesce()
{
	for (block_t *b = first(); b != end(); b = next(b)) {
		while (b->free && next(b) != end() && next(b)->free)
			b->size += next(b)->size;
	}
}

}  // namespace

size_t heap_area_size()
{
	return area_size;
}

void *malloc(size_t size)
{
	if (size > (1ul << 40))
		return nullptr;
	size_t need = (size + sizeof(block_t) + 15) & ~static_cast<size_t>(15);
	ulock_lock(&heap_lock);
	for (int attempt = 0; attempt < 2; attempt++) {
		if (area_size > 0) {
			for (block_t *b = first(); b != end(); b = next(b)) {
				if (!b->free || b->size < need)
					continue;
				if (b->size - need >= 2 * sizeof(block_t)) {
					block_t *rest = reinterpret_cast<block_t *>(
					    reinterpret_cast<uintptr_t>(b) + need);
					rest->size = b->size - need;
					rest->free = true;
					b->size = need;
				}
				b->free = false;
				ulock_unlock(&heap_lock);
				return b + 1;
			}
		}
		if (!grow(need))
			break;
	}
	ulock_unlock(&heap_lock);
	return nullptr;
}

void *calloc(size_t count, size_t size)
{
	if (size != 0 && count > SIZE_MAX / size)
		return nullptr;
	void *p = malloc(count * size);
	if (p)
		memset(p, 0, count * size);
	return p;
}

void free(void *ptr)
{
	if (!ptr)
		return;
	ulock_lock(&heap_lock);
	static_cast<block_t *>(ptr)[-1].free = true;
	coalesce();
	ulock_unlock(&heap_lock);
}

void *realloc(void *ptr, size_t size)
{
	if (!ptr)
		return malloc(size);
	size_t old = static_cast<block_t *>(ptr)[-1].size - sizeof(block_t);
	if (size <= old)
		return ptr;
	void *n = malloc(size);
	if (!n)
		return nullptr;
	memcpy(n, ptr, old);
	free(ptr);
	return n;
}
