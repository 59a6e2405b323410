/* The TSB as the hypervisor and the TSB walker see it: its description and its entries. */
#pragma once

#include <arch/abi_num.h>

/* The description MMU_TSB_CTX0 / MMU_TSB_CTXNON0 read, 32 bytes each. */
#define TSB_DESC_SIZE 32
#define TSB_DESC_ALIGNMENT 8
#define TSB_DESC_IDXPGSZ 0x00  /* 16 bits: page size code the index is formed with */
#define TSB_DESC_ASSOC 0x02    /* 16 bits: associativity (1) */
#define TSB_DESC_NTTES 0x04    /* 32 bits: number of entries, a power of 2 */
#define TSB_DESC_CTXIDX 0x08   /* 32 bits: context register index, or TSB_CTX_MATCH */
#define TSB_DESC_PGSZS 0x0c    /* 32 bits: bit n set = page size code n may appear */
#define TSB_DESC_BASE 0x10     /* 64 bits: real address, aligned to the TSB's size */
#define TSB_DESC_RESERVED 0x18 /* 64 bits: 0 */

/* Context index: compare tag contexts; any other value n takes the context from context register n.
 */
#define TSB_CTX_MATCH 0xffffffff
#define TSB_MIN_ENTRIES 512
#define TSB_MAX_ENTRIES (512 << 15)

/* An entry: the tag word, then the TTE data word (arch/mm/tte.h). */
#define TSB_ENTRY_SIZE 16
#define TSB_ENTRY_TAG 0x00
#define TSB_ENTRY_DATA 0x08
/* Tag: context 63:48, reserved 47:42 (0, or the entry misses), VA[63:22] in 41:0. */
#define TSB_TAG_CONTEXT_SHIFT 48
#define TSB_TAG_RESERVED_SHIFT 42
#define TSB_TAG_VA_SHIFT 22
#define TSB_TAG_VA_BITS 42

#ifndef __ASSEMBLER__
#include <stdint.h>

struct tsb_descr_t {
	uint16_t page_size; /* index page size code */
	uint16_t associativity;
	uint32_t num_ttes;
	uint32_t context; /* context index */
	uint32_t pgsize_mask;
	uint64_t tsb_base; /* real address */
	uint64_t reserved;
};

static_assert(sizeof(tsb_descr_t) == TSB_DESC_SIZE);
static_assert(__builtin_offsetof(tsb_descr_t, page_size) == TSB_DESC_IDXPGSZ);
static_assert(__builtin_offsetof(tsb_descr_t, associativity) == TSB_DESC_ASSOC);
static_assert(__builtin_offsetof(tsb_descr_t, num_ttes) == TSB_DESC_NTTES);
static_assert(__builtin_offsetof(tsb_descr_t, context) == TSB_DESC_CTXIDX);
static_assert(__builtin_offsetof(tsb_descr_t, pgsize_mask) == TSB_DESC_PGSZS);
static_assert(__builtin_offsetof(tsb_descr_t, tsb_base) == TSB_DESC_BASE);
static_assert(__builtin_offsetof(tsb_descr_t, reserved) == TSB_DESC_RESERVED);

struct tsb_entry_t {
	uint64_t tag;
	uint64_t data; /* TTE data word */
};

static_assert(sizeof(tsb_entry_t) == TSB_ENTRY_SIZE);
static_assert(__builtin_offsetof(tsb_entry_t, tag) == TSB_ENTRY_TAG);
static_assert(__builtin_offsetof(tsb_entry_t, data) == TSB_ENTRY_DATA);

/* The tag of the entry that maps va in a context (0 in a context-ignoring TSB). */
static inline constexpr uint64_t tsb_tag(uint64_t va, uint64_t context)
{
	return (context << TSB_TAG_CONTEXT_SHIFT) | (va >> TSB_TAG_VA_SHIFT);
}
#endif
