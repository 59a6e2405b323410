// In-place sorts of arrays: quicksort and gnome sort, neither stable.
#pragma once

#include <typedefs.h>

// Compares two elements: -1, 0 or 1 (the gnome sort takes only -1 as less-than); arg is passed
// through unchanged.
using sort_cmp_t = int (*)(const void *a, const void *b, void *arg);

// Both return false, leaving the data as it was, when elements above 32 bytes need temporaries
// that the heap cannot give.
bool qsort(void *data, size_t cnt, size_t elem_size, sort_cmp_t cmp, void *arg);
bool gsort(void *data, size_t cnt, size_t elem_size, sort_cmp_t cmp, void *arg);
