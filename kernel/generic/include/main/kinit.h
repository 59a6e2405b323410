// The first kernel thread: starts the auxiliary threads and the init tasks.
#pragma once

void kinit(void *arg);
