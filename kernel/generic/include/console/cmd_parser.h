// The kernel console's parser: a command line into a command and its typed arguments.
#pragma once

#include <typedefs.h>
#include <console/cmd_registry.h>

// The command that the line names, with its arguments filled in; null (after printing why) if
// the line has no command, an unknown one, or arguments that do not fit it.
cmd_info_t *cmd_parse_line(const char *cmdline, size_t size);
