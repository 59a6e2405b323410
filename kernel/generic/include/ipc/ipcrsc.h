// Phone slots of a task and the lookup of dispatched calls by identifier.
#pragma once

#include <typedefs.h>

struct answerbox_t;
struct call_t;
struct phone_t;
struct task_t;

// A free slot of the task becomes connecting; its id, or -1 when all 32 are taken.
[[nodiscard]] int phone_alloc(task_t *task);
// The current task's connecting slot `phoneid` becomes free again.
void phone_dealloc(int phoneid);
// Connects the current task's connecting slot; false (and slammed) when the box is closed.
[[nodiscard]] bool phone_connect(int phoneid, answerbox_t *box);
// Takes the dispatched request `callid` of the current task's box off the dispatched list, so
// that only the caller may answer or forward it; null when there is none.
[[nodiscard]] call_t *get_call(sysarg_t callid);
// The current task's phone `phoneid`, or null for an id out of range.
[[nodiscard]] phone_t *phone_get(sysarg_t phoneid);
