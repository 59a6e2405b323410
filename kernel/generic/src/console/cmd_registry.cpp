// The registry of kernel-console commands: registration, lookup by name and name completion.
#include <console/cmd_registry.h>
#include <lib/str.h>
#include <print.h>

link_t cmd_head = {&cmd_head, &cmd_head};
SPINLOCK_STATIC_INITIALIZE(cmd_lock);

void cmd_initialize(cmd_info_t *cmd)
{
	spinlock_initialize(&cmd->lock, "cmd.lock");
	link_initialize(&cmd->link);
}

bool cmd_register(cmd_info_t *cmd)
{
	spinlock_lock(&cmd_lock);
	for (cmd_info_t *hlp : cmd_list()) {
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

// Compared over the longer of the two, so that a prefix names no command.
cmd_info_t *cmd_find_locked(const char *word, size_t size)
{
	size_t wlen = str_nlength(word, size);
	spinlock_lock(&cmd_lock);
	for (cmd_info_t *hlp : cmd_list()) {
		spinlock_lock(&hlp->lock);
		size_t nlen = str_length(hlp->name);
		if (str_lcmp(hlp->name, word, nlen > wlen ? nlen : wlen) == 0) {
			spinlock_unlock(&cmd_lock);
			return hlp;
		}
		spinlock_unlock(&hlp->lock);
	}
	spinlock_unlock(&cmd_lock);
	return nullptr;
}

static bool cmd_matches(const cmd_info_t *cmd, const char *input, size_t len)
{
	return str_length(cmd->name) >= len && str_lcmp(cmd->name, input, len) == 0;
}

size_t cmdtab_compl(char *input, size_t size)
{
	size_t len = str_length(input);
	const char *hint = nullptr;
	size_t found = 0;

	spinlock_lock(&cmd_lock);
	for (cmd_info_t *hlp : cmd_list()) {
		if (!cmd_matches(hlp, input, len))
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
		for (cmd_info_t *hlp : cmd_list()) {
			if (cmd_matches(hlp, input, len))
				printf("%s (%s)\n", hlp->name, hlp->description);
		}
	}
	if (found > 0)
		str_cpy(input, size, hint);
	spinlock_unlock(&cmd_lock);
	return found;
}
