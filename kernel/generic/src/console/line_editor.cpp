// The kernel console's line editor: a line of wide characters edited in place in the history
// ring, echoed so that the screen matches it, with Tab completion of commands and symbols.
#include <console/line_editor.h>
#include <console/kconsole.h>
#include <console/console.h>
#include <debug/symtab.h>
#include <lib/str.h>
#include <print.h>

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

void kconsole_history_init()
{
	for (size_t i = 0; i < KCONSOLE_HISTORY; i++)
		history[i][0] = 0;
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
	while (current[pos] != 0 && !kconsole_is_white(current[pos])) {
		putchar(current[pos]);
		pos++;
	}
	*position = pos;
	if (pos == 0)
		return;

	size_t beg = pos;
	while (beg > 0 && !kconsole_is_white(current[beg - 1]))
		beg--;

	char tmp[MAX_CMDLINE * 4 + 1];
	wchar_t saved = current[pos];
	current[pos] = 0;
	wstr_to_str(tmp, sizeof(tmp), current + beg);
	current[pos] = saved;

	bool first_word = true;
	for (size_t i = 0; i < beg; i++) {
		if (!kconsole_is_white(current[i]))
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

wchar_t *kconsole_readline(const char *prompt, indev_t *indev)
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
				history_pos =
				    (history_pos == 0) ? KCONSOLE_HISTORY - 1 : history_pos - 1;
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
