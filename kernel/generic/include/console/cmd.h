// The built-in kernel-console commands.
#pragma once

void cmd_init();
