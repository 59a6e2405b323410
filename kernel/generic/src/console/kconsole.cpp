// The kernel console: the command registry, the line editor with history and completion, and
// the parser that turns a line into a command and typed arguments.
#include <console/kconsole.h>
#include <console/chardev.h>
#include <console/indev.h>
#include <console/cmd.h>
#include <console/console.h>
#include <debug.h>
#include <debug/symtab.h>
#include <lib/str.h>
#include <mm/slab.h>
#include <print.h>

link_t cmd_head = { &cmd_head, &cmd_head };
SPINLOCK_STATIC_INITIALIZE(cmd_lock);

// One spare slot per line for the terminator.
static wchar_t history[KCONSOLE_HISTORY][MAX_CMDLINE + 1];
static size_t history_pos = 0;

static constexpr wchar_t KEY_ENTER = '\n';
static constexpr wchar_t KEY_BACKSPACE = '\b';
static constexpr wchar_t KEY_TAB = '\t';
static constexpr wchar_t KEY_LEFT = 0x2190;
static constexpr wchar_t KEY_UP = 0x2191;
static constexpr wchar_t KEY_RIGHT = 0x2192;
static constexpr wchar_t KEY_DOWN = 0x2193;
static constexpr wchar_t KEY_HOME = 0x21f1;
static constexpr wchar_t KEY_END = 0x21f2;
static constexpr wchar_t KEY_DELETE = 0x2421;

static bool is_white(wchar_t ch)
{
	return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r';
}

// Control characters (C0, DEL, C1) have no place in a line: a NUL would end it early and the
// others would reach the terminal raw.
static bool is_insertable(wchar_t ch)
{
	if (ch < 0x20 || ch == 0x7f)
		return false;
	if (ch >= 0x80 && ch < 0xa0)
		return false;
	return chr_check(ch);
}

// Inserts at pos unless the line is full: the limit is on the length, wherever the cursor is.
static bool line_insert(wchar_t *line, wchar_t ch, size_t pos)
{
	if (wstr_length(line) >= MAX_CMDLINE)
		return false;
	return wstr_linsert(line, ch, pos, MAX_CMDLINE);
}

void cmd_initialize(cmd_info_t *cmd)
{
	spinlock_initialize(&cmd->lock, "cmd.lock");
	link_initialize(&cmd->link);
}

bool cmd_register(cmd_info_t *cmd)
{
	spinlock_lock(&cmd_lock);
	for (link_t *cur = cmd_head.next; cur != &cmd_head; cur = cur->next) {
		cmd_info_t *hlp = list_get_instance(cur, cmd_info_t, link);
		if (hlp == cmd) {
			spinlock_unlock(&cmd_lock);
			return false;
		}
		spinlock_lock(&hlp->lock);
		spinlock_lock(&cmd->lock);
		bool same = str_cmp(hlp->name, cmd->name) == 0;
		spinlock_unlock(&cmd->lock);
		spinlock_unlock(&hlp->lock);
		if (same) {
			spinlock_unlock(&cmd_lock);
			return false;
		}
	}
	list_append(&cmd->link, &cmd_head);
	spinlock_unlock(&cmd_lock);
	return true;
}

void kconsole_init()
{
	cmd_init();
	for (size_t i = 0; i < KCONSOLE_HISTORY; i++)
		history[i][0] = 0;
}

bool kconsole_check_poll()
{
	return check_poll(stdin);
}

size_t cmdtab_compl(char *input, size_t size)
{
	size_t len = str_length(input);
	const char *hint = nullptr;
	size_t found = 0;

	spinlock_lock(&cmd_lock);
	for (link_t *cur = cmd_head.next; cur != &cmd_head; cur = cur->next) {
		cmd_info_t *hlp = list_get_instance(cur, cmd_info_t, link);
		if (str_length(hlp->name) < len || str_lcmp(hlp->name, input, len) != 0)
			continue;
		const char *rest = hlp->name + str_lsize(hlp->name, len);
		// The shortest remainder wins, the earliest among equals.
		if (hint == nullptr || str_length(rest) < str_length(hint))
			hint = rest;
		found++;
	}

	// Several matches are always listed, so that the prompt comes back on a line of its own.
	if (found > 1) {
		printf("\n");
		for (link_t *cur = cmd_head.next; cur != &cmd_head; cur = cur->next) {
			cmd_info_t *hlp = list_get_instance(cur, cmd_info_t, link);
			if (str_length(hlp->name) >= len && str_lcmp(hlp->name, input, len) == 0)
				printf("%s (%s)\n", hlp->name, hlp->description);
		}
	}
	if (found > 0)
		str_cpy(input, size, hint);
	spinlock_unlock(&cmd_lock);
	return found;
}

static void print_backspaces(size_t count)
{
	for (size_t i = 0; i < count; i++)
		putchar('\b');
}

// Tab: completes the word at the cursor with a command name (the first word) or a symbol.
static void kconsole_complete(const char *prompt, wchar_t *current, size_t *position)
{
	size_t pos = *position;
	// To the end of the word, echoing what we pass.
	while (current[pos] != 0 && !is_white(current[pos])) {
		putchar(current[pos]);
		pos++;
	}
	*position = pos;
	if (pos == 0)
		return;

	size_t beg = pos;
	while (beg > 0 && !is_white(current[beg - 1]))
		beg--;

	char tmp[MAX_CMDLINE * 4 + 1];
	wchar_t saved = current[pos];
	current[pos] = 0;
	wstr_to_str(tmp, sizeof(tmp), current + beg);
	current[pos] = saved;

	bool first_word = true;
	for (size_t i = 0; i < beg; i++) {
		if (!is_white(current[i]))
			first_word = false;
	}

	size_t found = first_word ? cmdtab_compl(tmp, sizeof(tmp)) : symtab_compl(tmp, sizeof(tmp));
	if (found == 0)
		return;

	if (found > 1) {
		printf("%s> ", prompt);
		printf("%ls", current);
		print_backspaces(wstr_length(current) - pos);
		return;
	}

	// One match: insert the rest of the name.
	size_t off = 0;
	size_t inserted = 0;
	for (;;) {
		wchar_t ch = str_decode(tmp, &off, STR_NO_LIMIT);
		if (ch == 0)
			break;
		if (!line_insert(current, ch, pos + inserted))
			break;
		inserted++;
	}
	printf("%ls", current + pos);
	pos += inserted;
	print_backspaces(wstr_length(current) - pos);
	if (pos == wstr_length(current) && line_insert(current, ' ', pos)) {
		putchar(' ');
		pos++;
	}
	*position = pos;
}

static wchar_t *clever_readline(const char *prompt, indev_t *indev)
{
	printf("%s> ", prompt);

	size_t position = 0;
	wchar_t *current = history[history_pos];
	current[0] = 0;

	for (;;) {
		wchar_t ch = indev_pop_character(indev);
		size_t len = wstr_length(current);

		if (ch == KEY_ENTER) {
			putchar(ch);
			break;
		}

		switch (ch) {
		case KEY_BACKSPACE:
			if (position == 0)
				break;
			if (wstr_remove(current, position - 1)) {
				position--;
				putchar('\b');
				printf("%ls ", current + position);
				print_backspaces(len - position);
			}
			break;
		case KEY_TAB:
			kconsole_complete(prompt, current, &position);
			break;
		case KEY_LEFT:
			if (position > 0) {
				putchar('\b');
				position--;
			}
			break;
		case KEY_RIGHT:
			if (position < len) {
				putchar(current[position]);
				position++;
			}
			break;
		case KEY_HOME:
			print_backspaces(position);
			position = 0;
			break;
		case KEY_END:
			printf("%ls", current + position);
			position = len;
			break;
		case KEY_DELETE:
			if (position == len)
				break;
			if (wstr_remove(current, position)) {
				printf("%ls ", current + position);
				print_backspaces(len - position);
			}
			break;
		case KEY_UP:
		case KEY_DOWN:
			print_backspaces(position);
			for (size_t i = 0; i < len; i++)
				putchar(' ');
			print_backspaces(len);
			if (ch == KEY_UP)
				history_pos = (history_pos == 0) ? KCONSOLE_HISTORY - 1 : history_pos - 1;
			else
				history_pos = (history_pos + 1) % KCONSOLE_HISTORY;
			current = history[history_pos];
			printf("%ls", current);
			position = wstr_length(current);
			break;
		default:
			if (is_insertable(ch) && line_insert(current, ch, position)) {
				printf("%ls", current + position);
				position++;
				print_backspaces(wstr_length(current) - position);
			}
			break;
		}
	}

	if (wstr_length(current) > 0)
		history_pos = (history_pos + 1) % KCONSOLE_HISTORY;
	return current;
}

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
		if (!is_white(ch))
			break;
	}
	*start = prev;
	for (;;) {
		prev = off;
		ch = str_decode(cmdline, &off, size);
		if (ch == 0 || is_white(ch))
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

// The command whose whole name is the word (compared over the longer of the two).
static cmd_info_t *parse_cmd(const char *cmdline, size_t start, size_t end)
{
	size_t wlen = str_nlength(cmdline + start, end - start);
	spinlock_lock(&cmd_lock);
	for (link_t *cur = cmd_head.next; cur != &cmd_head; cur = cur->next) {
		cmd_info_t *hlp = list_get_instance(cur, cmd_info_t, link);
		spinlock_lock(&hlp->lock);
		size_t nlen = str_length(hlp->name);
		if (str_lcmp(hlp->name, cmdline + start, nlen > wlen ? nlen : wlen) == 0) {
			spinlock_unlock(&cmd_lock);
			return hlp;  // locked
		}
		spinlock_unlock(&hlp->lock);
	}
	spinlock_unlock(&cmd_lock);
	return nullptr;
}

static cmd_info_t *parse_cmdline(const char *cmdline, size_t size)
{
	size_t start = 0;
	size_t end = 0;
	if (!parse_argument(cmdline, size, &start, &end))
		return nullptr;

	cmd_info_t *cmd = parse_cmd(cmdline, start, end);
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
					str_ncpy(buf, arg->len, cmdline + start + 1, end - start - 2);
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

void kconsole(const char *prompt, const char *msg, bool kcon)
{
	if (!stdin)
		return;

	if (msg)
		printf("%s", msg);

	if (kcon)
		(void) indev_pop_character(stdin);
	else
		printf("Type \"exit\" to leave the console.\n");

	const size_t size = MAX_CMDLINE * 4;
	char *cmdline = static_cast<char *>(malloc(size, 0));
	if (!cmdline)
		return;

	for (;;) {
		wchar_t *tmp = clever_readline(prompt, stdin);
		if (wstr_length(tmp) == 0)
			continue;

		wstr_to_str(cmdline, size, tmp);
		if (!kcon && str_cmp(cmdline, "exit") == 0)
			break;

		cmd_info_t *cmd = parse_cmdline(cmdline, size);
		if (!cmd)
			continue;
		(void) cmd->func(cmd->argv);
	}
	free(cmdline);
}

void kconsole_thread(void *)
{
	kconsole("kconsole", "Kernel console ready (press any key to activate)\n", true);
}
