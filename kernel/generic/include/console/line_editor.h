// The kernel console's line editor: cursor keys, history and completion over a line of wide
// characters.
#pragma once

#include <typedefs.h>
#include <console/indev.h>

// Empties every history slot.
void kconsole_history_init();

// Prints the prompt and edits a line until Enter; the line lives in the history ring.
wchar_t *kconsole_readline(const char *prompt, indev_t *indev);
