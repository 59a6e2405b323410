// The kernel console: the shell loop over the line editor, the parser and the command registry.
#pragma once

#include <typedefs.h>
#include <console/cmd_registry.h>

constexpr size_t MAX_CMDLINE = 256;
constexpr size_t KCONSOLE_HISTORY = 10;

// White space between words, for the editor and the parser alike.
constexpr bool kconsole_is_white(wchar_t ch)
{
	return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r';
}

void kconsole_init();
bool kconsole_check_poll();
void kconsole(const char *prompt, const char *msg, bool kcon);
void kconsole_thread(void *arg);
