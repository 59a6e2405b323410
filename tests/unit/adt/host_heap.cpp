// Host stand-ins for the slab caches, the kernel heap and printf: host memory, counted per cache.
#include "host_heap.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace
{

// Host memory, reached before the kernel's names shadow the C library's. Fresh blocks hold
// garbage, not zeroes, so that code relying on clear memory is caught.
void *host_alloc(size_t size)
{
	void *p = std::malloc(size);
	std::memset(p, 0xa5, size);
	return p;
}

void host_release(void *p)
{
	std::free(p);
}

} // namespace

#include "kernel_names.h"
#include <debug/fault_inject.h>
#include <mm/slab.h>
#include <print.h>

namespace
{

std::map<const slab_cache_t *, host_cache_info> &caches()
{
	static std::map<const slab_cache_t *, host_cache_info> all;
	return all;
}

long heap_live;
long heap_refusable;
std::string printed;

} // namespace

const host_cache_info *host_cache(const char *name)
{
	for (auto &[cache, info] : caches()) {
		if (info.name == name)
			return &info;
	}
	return nullptr;
}

long host_heap_live()
{
	return heap_live;
}

long host_heap_refusable()
{
	return heap_refusable;
}

std::string host_printed()
{
	std::string out;
	out.swap(printed);
	return out;
}

slab_cache_t *slab_cache_create(const char *name, size_t size, size_t,
    int (*)(void *, unsigned int), size_t (*)(void *), unsigned int flags)
{
	// The record is only an identity here; the host heap serves the objects.
	auto *cache = static_cast<slab_cache_t *>(host_alloc(sizeof(slab_cache_t)));
	cache->name = name;
	cache->size = size;
	cache->flags = flags;
	caches()[cache] = host_cache_info{name, size, flags, 0};
	return cache;
}

void *slab_alloc(slab_cache_t *cache, unsigned int)
{
	caches().at(cache).live++;
	return host_alloc(cache->size);
}

void slab_free(slab_cache_t *cache, void *obj)
{
	caches().at(cache).live--;
	host_release(obj);
}

void *malloc(size_t size, unsigned int flags)
{
	if ((flags & (FRAME_ATOMIC | FRAME_FAULTABLE)) && !(flags & FRAME_NOFAIL))
		heap_refusable++;
	heap_live++;
	return host_alloc(size);
}

void free(void *ptr)
{
	if (ptr) {
		heap_live--;
		host_release(ptr);
	}
}

int printf(const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	char *buf = nullptr;
	int n = vasprintf(&buf, fmt, ap);
	va_end(ap);
	if (n >= 0) {
		printed += buf;
		host_release(buf);
	}
	return n;
}
