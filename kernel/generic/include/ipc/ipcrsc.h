// Phone slots of a task and the lookup of dispatched calls by identifier.
#pragma once

#include <typedefs.h>
#include <ipc/ipc.h>

struct task_t;

// The slot phone_alloc hands out from `phones`: the first free one, a hung-up phone whose
// calls were all collected counting as free (it is made free on the way). Marks it
// connecting; its index, or -1 when every slot is taken.
inline int phone_slot_pick(phone_t *phones, size_t count)
{
	for (size_t i = 0; i < count; i++) {
		phone_t *phone = &phones[i];
		if (phone->state == IPC_PHONE_HUNGUP && atomic_get(&phone->active_calls) == 0)
			phone->state = IPC_PHONE_FREE;
		if (phone->state == IPC_PHONE_FREE) {
			phone->state = IPC_PHONE_CONNECTING;
			return static_cast<int>(i);
		}
	}
	return -1;
}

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
