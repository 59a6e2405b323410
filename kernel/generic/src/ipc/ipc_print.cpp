// The kernel console's listing of a task's IPC state.
#include <ipc/ipc.h>
#include <print.h>
#include <proc/task.h>
#include <synch/synch.h>

static void ipc_print_call(call_t *call)
{
	printf("%18p ", static_cast<void *>(call));
	printf("%-8lu %-6lu %-6lu %-6lu %-6lu %-6lu %-7x %lu (%s)\n", call->data.args[0],
	    call->data.args[1], call->data.args[2], call->data.args[3], call->data.args[4],
	    call->data.args[5], call->flags, call->sender ? call->sender->taskid : 0,
	    call->sender ? call->sender->name : "");
}

void ipc_print_task(uint64_t taskid)
{
	irq_spinlock_lock(&tasks_lock, true);
	task_t *task = task_find_by_id(taskid);
	if (!task) {
		irq_spinlock_unlock(&tasks_lock, true);
		return;
	}
	irq_spinlock_exchange(&tasks_lock, &task->lock);

	printf("[phone id] [calls] [state\n");
	for (size_t i = 0; i < IPC_MAX_PHONES; i++) {
		phone_t *phone = &task->phones[i];
		if (SYNCH_FAILED(mutex_trylock(&phone->lock))) {
			printf("%-10zu (mutex busy)\n", i);
			continue;
		}
		if (phone->state != IPC_PHONE_FREE) {
			printf("%-10zu %7lu ", i, atomic_get(&phone->active_calls));
			switch (phone->state) {
			case IPC_PHONE_CONNECTING:
				printf("connecting");
				break;
			case IPC_PHONE_CONNECTED:
				printf("connected to %lu (%s)", phone->callee->task->taskid,
				    phone->callee->task->name);
				break;
			case IPC_PHONE_HUNGUP:
				printf("hung up by %p", static_cast<void *>(phone->callee));
				break;
			case IPC_PHONE_SLAMMED:
				printf("slammed by %p", static_cast<void *>(phone->callee));
				break;
			case IPC_PHONE_FREE:
				break;
			}
			printf("\n");
		}
		mutex_unlock(&phone->lock);
	}

	irq_spinlock_lock(&task->answerbox.lock, false);
	printf("[call id         ] [method] [arg1] [arg2] [arg3] [arg4] [arg5] [flags] [sender\n");
	printf(" --- incomming calls ---\n");
	for (call_t *call : task->answerbox.calls)
		ipc_print_call(call);
	printf(" --- dispatched calls ---\n");
	for (call_t *call : task->answerbox.dispatched_calls)
		ipc_print_call(call);
	printf(" --- incoming answers ---\n");
	for (call_t *call : task->answerbox.answers)
		ipc_print_call(call);
	irq_spinlock_unlock(&task->answerbox.lock, false);

	irq_spinlock_unlock(&task->lock, true);
}
