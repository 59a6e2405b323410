// Kernel events that one user task may subscribe to, delivered as notifications.
#pragma once

#include <typedefs.h>
#include <abi/ipc.h>

struct answerbox_t;

void event_init();
// The current task's box subscribes to event `evno` with `method` in word 0 of each
// notification: EOK, ELIMIT (no such event) or EEXISTS (it has a subscriber).
sysarg_t sys_event_subscribe(sysarg_t evno, sysarg_t method);
[[nodiscard]] bool event_is_subscribed(event_type_t evno);
// Never sleeps: callable with interrupts disabled.
void event_notify(event_type_t evno, sysarg_t a1, sysarg_t a2, sysarg_t a3, sysarg_t a4,
    sysarg_t a5);
// Every subscription of `box` ends (its task's IPC is torn down).
void event_cleanup_answerbox(answerbox_t *box);
