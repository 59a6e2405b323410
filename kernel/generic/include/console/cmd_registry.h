// The kernel console's commands: their records and the registry that holds them.
#pragma once

#include <typedefs.h>
#include <adt/list.h>
#include <synch/spinlock.h>

enum cmd_arg_type_t {
	ARG_TYPE_INVALID = 0,
	ARG_TYPE_INT = 1,
	ARG_TYPE_STRING = 2,
	ARG_TYPE_STRING_OPTIONAL = 3,
	ARG_TYPE_VAR = 4,
};

struct cmd_arg_t {
	uint32_t type;
	void *buffer;  // for strings, owned by the command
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

// Registered commands in registration order, under the registry lock; walk them with
// cmd_list().
extern link_t cmd_head;

inline auto cmd_list()
{
	return list_items<&cmd_info_t::link>(&cmd_head);
}

void cmd_initialize(cmd_info_t *cmd);
bool cmd_register(cmd_info_t *cmd);

// The command whose whole name is the `size` bytes at `word`, returned with its lock held; null if
// there is none.
cmd_info_t *cmd_find_locked(const char *word, size_t size);

// Completes a command name: the hint replaces `input`; returns the number of matches.
size_t cmdtab_compl(char *input, size_t size);
