// The boot arguments the platform handed over, and the lookup of one key in them.
#include <main/bootargs.h>
#include <lib/str.h>

static char bootargs_line[BOOTARGS_MAX];

void bootargs_set(const char *args)
{
	str_cpy(bootargs_line, BOOTARGS_MAX, args ? args : "");
}

const char *bootargs()
{
	return bootargs_line;
}

static bool is_blank(char c)
{
	return c == ' ' || c == '\t';
}

static bool same_bytes(const char *a, const char *b, size_t n)
{
	for (size_t i = 0; i < n; i++)
		if (a[i] != b[i])
			return false;
	return true;
}

bool bootarg_find(const char *key, const char **value, size_t *len)
{
	size_t klen = str_size(key);
	const char *p = bootargs_line;
	for (;;) {
		while (is_blank(*p))
			p++;
		if (*p == '\0')
			return false;
		const char *word = p;
		while (*p != '\0' && !is_blank(*p))
			p++;
		size_t wlen = static_cast<size_t>(p - word);
		if (klen > 0 && wlen > klen && word[klen] == '=' && same_bytes(word, key, klen)) {
			*value = word + klen + 1;
			*len = wlen - klen - 1;
			return true;
		}
	}
}
