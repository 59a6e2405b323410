// The kernel console's shell loop: read a line, parse it, run its command.
#include <console/kconsole.h>
#include <console/cmd.h>
#include <console/cmd_parser.h>
#include <console/console.h>
#include <console/indev.h>
#include <console/line_editor.h>
#include <lib/str.h>
#include <mm/slab.h>
#include <print.h>

void kconsole_init()
{
	cmd_init();
	kconsole_history_init();
}

bool kconsole_check_poll()
{
	return check_poll(stdin);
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
		wchar_t *tmp = kconsole_readline(prompt, stdin);
		if (wstr_length(tmp) == 0)
			continue;

		wstr_to_str(cmdline, size, tmp);
		if (!kcon && str_cmp(cmdline, "exit") == 0)
			break;

		cmd_info_t *cmd = cmd_parse_line(cmdline, size);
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
