// The kernel console's parser: words of a command line into a command and its typed arguments
// (numbers, strings, and kernel symbols resolved to addresses or values).
#include <console/cmd_parser.h>
#include <console/kconsole.h>
#include <debug/symtab.h>
#include <lib/str.h>
#include <print.h>

// The next word at or after *start: sets [*start, *end) or returns false on white space only.
static bool parse_argument(const char *cmdline, size_t size, size_t *start, size_t *end)
{
	size_t off = *start;
	size_t prev = off;
	wchar_t ch;
	for (;;) {
		prev = off;
		ch = str_decode(cmdline, &off, size);
		if (ch == 0)
			return false;
		if (!kconsole_is_white(ch))
			break;
	}
	*start = prev;
	for (;;) {
		prev = off;
		ch = str_decode(cmdline, &off, size);
		if (ch == 0 || kconsole_is_white(ch))
			break;
	}
	*end = prev;
	return true;
}

static bool parse_int_arg(const char *text, size_t len, uint64_t *result)
{
	bool isaddr = false;
	bool isptr = false;

	if (text[0] == '&') {
		isaddr = true;
		text++;
		len--;
	} else if (text[0] == '*') {
		isptr = true;
		text++;
		len--;
	}

	if (len > 0 && text[0] >= '0' && text[0] <= '9') {
		char num[MAX_CMDLINE * 4 + 1];
		str_ncpy(num, sizeof(num), text, len);
		uint64_t value;
		errno_t rc = str_uint64(num, nullptr, 0, true, &value);
		if (rc == EOK) {
			*result = isptr ? *reinterpret_cast<uint64_t *>(value) : value;
			return true;
		}
		if (rc == EINVAL)
			printf("Invalid number.\n");
		else if (rc == EOVERFLOW)
			printf("Integer overflow.\n");
		else
			printf("Unknown error.\n");
		return false;
	}

	// No table name is longer; cutting the word could name another symbol.
	if (len > MAX_SYMBOL_NAME - 1) {
		printf("Symbol %.*s not found.\n", static_cast<int>(str_nlength(text, len)), text);
		return false;
	}
	char symname[MAX_SYMBOL_NAME];
	str_ncpy(symname, sizeof(symname), text, len);
	uintptr_t symaddr;
	errno_t rc = symtab_addr_lookup(symname, &symaddr);
	switch (rc) {
	case EOK:
		break;
	case ENOENT:
		printf("Symbol %s not found.\n", symname);
		return false;
	case EOVERFLOW:
		printf("Duplicate symbol %s.\n", symname);
		symtab_print_search(symname);
		return false;
	case ENOTSUP:
		printf("No symbol information available.\n");
		return false;
	default:
		printf("Unknown error.\n");
		return false;
	}

	if (isaddr)
		*result = symaddr;
	else if (isptr)
		*result = **reinterpret_cast<uint64_t **>(symaddr);
	else
		*result = *reinterpret_cast<uint64_t *>(symaddr);
	return true;
}

cmd_info_t *cmd_parse_line(const char *cmdline, size_t size)
{
	size_t start = 0;
	size_t end = 0;
	if (!parse_argument(cmdline, size, &start, &end))
		return nullptr;

	cmd_info_t *cmd = cmd_find_locked(cmdline + start, end - start);
	if (cmd == nullptr) {
		printf("Unknown command.\n");
		return nullptr;
	}

	bool error = false;
	for (size_t i = 0; i < cmd->argc; i++) {
		cmd_arg_t *arg = &cmd->argv[i];
		char *buf;
		start = end;
		if (!parse_argument(cmdline, size, &start, &end)) {
			if (arg->type == ARG_TYPE_STRING_OPTIONAL) {
				static_cast<char *>(arg->buffer)[0] = 0;
				continue;
			}
			printf("Too few arguments.\n");
			spinlock_unlock(&cmd->lock);
			return nullptr;
		}

		switch (arg->type) {
		case ARG_TYPE_STRING:
		case ARG_TYPE_STRING_OPTIONAL:
			buf = static_cast<char *>(arg->buffer);
			str_ncpy(buf, arg->len, cmdline + start, end - start);
			break;
		case ARG_TYPE_INT:
			if (!parse_int_arg(cmdline + start, end - start, &arg->intval))
				error = true;
			break;
		case ARG_TYPE_VAR:
			if (end - start > 1 && cmdline[start] == '"') {
				if (cmdline[end - 1] == '"') {
					buf = static_cast<char *>(arg->buffer);
					str_ncpy(buf, arg->len, cmdline + start + 1,
					    end - start - 2);
					arg->intval = reinterpret_cast<uintptr_t>(buf);
					arg->vartype = ARG_TYPE_STRING;
				} else {
					printf("Wrong syntax.\n");
					error = true;
				}
			} else if (parse_int_arg(cmdline + start, end - start, &arg->intval)) {
				arg->vartype = ARG_TYPE_INT;
			} else {
				printf("Unrecognized variable argument.\n");
				error = true;
			}
			break;
		default:
			printf("Invalid argument type\n");
			error = true;
			break;
		}
	}

	if (error) {
		spinlock_unlock(&cmd->lock);
		return nullptr;
	}

	start = end;
	if (parse_argument(cmdline, size, &start, &end)) {
		printf("Too many arguments.\n");
		spinlock_unlock(&cmd->lock);
		return nullptr;
	}

	spinlock_unlock(&cmd->lock);
	return cmd;
}
