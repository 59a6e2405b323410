// Fault injection: counters of the allocations that may fail, and the switch.
#include <debug/fault_inject.h>
#include <atomic.h>

uint64_t fault_inject_nth[FAULT_KINDS];
static atomic_t fault_inject_seen[FAULT_KINDS];
static atomic_t fault_inject_failed[FAULT_KINDS];

bool fault_inject_tick(fault_kind_t kind)
{
	uint64_t nth = fault_inject_nth[kind];
	if (nth == 0)
		return false;
	if ((atomic_preinc(&fault_inject_seen[kind]) % nth) != 0)
		return false;
	atomic_inc(&fault_inject_failed[kind]);
	return true;
}

void fault_inject_set(fault_kind_t kind, uint64_t nth)
{
	atomic_set(&fault_inject_seen[kind], 0);
	fault_inject_nth[kind] = nth;
}

uint64_t fault_inject_every(fault_kind_t kind)
{
	return fault_inject_nth[kind];
}

uint64_t fault_inject_count(fault_kind_t kind)
{
	return atomic_get(&fault_inject_failed[kind]);
}

static const char *const kind_names[FAULT_KINDS] = {"frame", "heap", "slab"};

// A decimal number of exactly len digits that fits 64 bits.
static bool parse_count(const char *text, size_t len, uint64_t *value)
{
	if (len == 0)
		return false;
	uint64_t v = 0;
	for (size_t i = 0; i < len; i++) {
		if (text[i] < '0' || text[i] > '9')
			return false;
		uint64_t digit = static_cast<uint64_t>(text[i] - '0');
		if (v > (~uint64_t{0} - digit) / 10)
			return false;
		v = v * 10 + digit;
	}
	*value = v;
	return true;
}

static bool same_word(const char *text, size_t len, const char *word)
{
	size_t i = 0;
	for (; i < len && word[i] != '\0'; i++)
		if (text[i] != word[i])
			return false;
	return i == len && word[i] == '\0';
}

bool fault_inject_parse(const char *text, size_t len, uint64_t nth[FAULT_KINDS])
{
	uint64_t got[FAULT_KINDS] = {};
	uint64_t all;
	if (parse_count(text, len, &all)) {
		for (unsigned k = 0; k < FAULT_KINDS; k++)
			nth[k] = all;
		return true;
	}
	size_t at = 0;
	for (;;) {
		size_t end = at;
		while (end < len && text[end] != ',')
			end++;
		size_t colon = at;
		while (colon < end && text[colon] != ':')
			colon++;
		if (colon == end)
			return false;
		unsigned k = 0;
		while (k < FAULT_KINDS && !same_word(text + at, colon - at, kind_names[k]))
			k++;
		if (k == FAULT_KINDS || !parse_count(text + colon + 1, end - colon - 1, &got[k]))
			return false;
		if (end == len)
			break;
		at = end + 1;
	}
	for (unsigned k = 0; k < FAULT_KINDS; k++)
		nth[k] = got[k];
	return true;
}
