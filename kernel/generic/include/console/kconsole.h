// The kernel console: command registry, line editor with history and completion, parser.
#pragma once

#include <typedefs.h>
#include <adt/list.h>
#include <synch/spinlock.h>

#define MAX_CMDLINE 256
#define KCONSOLE_HISTORY 10

enum cmd_arg_type_t {
	ARG_TYPE_INVALID = 0,
	ARG_TYPE_INT = 1,
	ARG_TYPE_STRING = 2,
	ARG_TYPE_STRING_OPTIONAL = 3,
	ARG_TYPE_VAR = 4,
};

struct cmd_arg_t {
	uint32_t type;
	void *buffer;      // for strings, owned by the command
	size_t len;
	uint64_t intval;   // an integer, or a variable string's buffer address
	uint32_t vartype;  // for ARG_TYPE_VAR: ARG_TYPE_INT or ARG_TYPE_STRING
};

struct cmd_info_t {
	link_t link;
	const char *name;
	const char *description;
	int (*func)(cmd_arg_t *argv);
	size_t argc;
	cmd_arg_t *argv;
	void (*help)();
	spinlock_t lock;  // held while the argument records are filled
};

extern link_t cmd_head;

void cmd_initialize(cmd_info_t *cmd);
bool cmd_register(cmd_info_t *cmd);
void kconsole_init();
bool kconsole_check_poll();
void kconsole(const char *prompt, const char *msg, bool kcon);
void kconsole_thread(void *arg);
size_t cmdtab_compl(char *input, size_t size);
