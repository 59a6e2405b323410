// Reading a POSIX ustar archive in memory: the RAM disk's file system. Shared by the loader, the
// programs that list or read the RAM disk and the host tests; it trusts nothing in the archive.
#pragma once

#include <stddef.h>
#include <stdint.h>

constexpr size_t USTAR_BLOCK = 512;
// "prefix/name": 155 + 1 + 100 bytes and a terminator.
constexpr size_t USTAR_NAME_MAX = 155 + 1 + 100 + 1;

enum ustar_result_t : int {
	USTAR_OK = 0,
	USTAR_END = 1,           // the end of the archive (two zero blocks, or nothing more)
	USTAR_NOT_FOUND = 2,     // no entry of that name
	USTAR_BAD_HEADER = 3,    // not a ustar header (magic or number fields)
	USTAR_BAD_CHECKSUM = 4,  // the header's checksum does not match
	USTAR_TRUNCATED = 5,     // the header or the entry's data reach past the archive
};

struct ustar_entry_t {
	char name[USTAR_NAME_MAX];  // always terminated
	char type;                  // '0' (or 0) regular file, '5' directory, ...
	uint64_t size;
	uint64_t mode;
	const uint8_t *data;  // inside the archive, size bytes
};

// The entry whose header is at *offset; on USTAR_OK *offset moves to the next header.
[[nodiscard]] ustar_result_t ustar_next(const uint8_t *archive, size_t length, size_t *offset,
    ustar_entry_t *entry);

// The regular file called name.
[[nodiscard]] ustar_result_t ustar_find(const uint8_t *archive, size_t length, const char *name,
    ustar_entry_t *entry);

// A short text for a result.
const char *ustar_error(ustar_result_t rc);
