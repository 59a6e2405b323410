// Printing into buffers: results cut to the buffer, always terminated, with the full length
// returned; nothing written beyond the given size.
#include "print_case.h"

const char *test_print3()
{
	struct {
		size_t size;
		const char *expected;
	} const cases[] = {
	    {1, ""},
	    {2, "H"},
	    {6, "Hello"},
	    {12, "Hello world"},
	    {13, "Hello world!"},
	    {64, "Hello world!"},
	};

	for (auto &c : cases) {
		char buf[80];
		for (size_t i = 0; i < sizeof(buf); i++)
			buf[i] = '#';
		int ret = snprintf(buf, c.size, "%s %s!", "Hello", "world");
		TPRINTF("size %2lu: \"%s\" (%d)\n", static_cast<unsigned long>(c.size), buf, ret);
		if (ret != 12)
			return "Length of the whole output not returned";
		if (str_cmp(buf, c.expected) != 0)
			return "Cut output differs";
		for (size_t i = c.size; i < sizeof(buf); i++) {
			if (buf[i] != '#')
				return "Written beyond the buffer";
		}
	}

	// Size 0 writes nothing at all.
	char untouched = '#';
	if (snprintf(&untouched, 0, "%d", 12345) != 5 || untouched != '#')
		return "Zero-sized buffer written";

	// A multi-byte character is never split.
	char small[3];
	snprintf(small, sizeof(small), "a%s", "\xc5\xbe");
	if (str_cmp(small, "a") != 0)
		return "Character split at the buffer end";

	// Long outputs in one piece: many fields appended one after another.
	char big[256];
	size_t len = 0;
	for (int i = 0; i < 20; i++)
		len += static_cast<size_t>(snprintf(big + len, sizeof(big) - len, "%d,", i));
	if (len != 50 || str_cmp(big + 41, "17,18,19,") != 0)
		return "Appended output differs";
	return nullptr;
}
