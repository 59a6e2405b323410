// The methods the kernel interprets: request pre-processing in the sender before a request
// leaves, answer pre-processing in the receiver before the answer leaves, and answer
// processing where the sender collects it. Connections, clones, area sharing and data transfers
// are made here.
#include <ipc/sysipc.h>
#include <ipc/ipc.h>
#include <ipc/ipc_uspace.h>
#include <ipc/ipcrsc.h>
#include <abi/errno.h>
#include <debug.h>
#include <mm/slab.h>
#include <proc/task.h>
#include <the.h>

bool answer_needs_olddata(sysarg_t method)
{
	switch (method) {
	case IPC_M_CONNECTION_CLONE:
	case IPC_M_CONNECT_ME:
	case IPC_M_CONNECT_TO_ME:
	case IPC_M_CONNECT_ME_TO:
	case IPC_M_SHARE_OUT:
	case IPC_M_SHARE_IN:
	case IPC_M_DATA_WRITE:
	case IPC_M_DATA_READ:
		return true;
	default:
		return false;
	}
}

static void call_free_buffer(call_t *call)
{
	if (call->buffer) {
		free(call->buffer);
		call->buffer = nullptr;
	}
}

// Disconnects a phone from the receiving side if it is connected to `box` (any box when null).
static void phone_slam_if_connected(phone_t *phone, answerbox_t *box)
{
	mutex_lock(&phone->lock);
	if (phone->state == IPC_PHONE_CONNECTED && (!box || phone->callee == box)) {
		irq_spinlock_lock(&phone->callee->lock, true);
		list_remove(&phone->link);
		phone->state = IPC_PHONE_SLAMMED;
		irq_spinlock_unlock(&phone->callee->lock, true);
	}
	mutex_unlock(&phone->lock);
}

int answer_preprocess(call_t *answer, ipc_data_t *olddata)
{
	int rc = ipc_get_retval(&answer->data);
	answerbox_t *mybox = &TASK->answerbox;

	// The receiver refuses further calls on that connection; a forwarded call may name a phone
	// that is connected elsewhere, which is left alone.
	if (rc == EHANGUP)
		phone_slam_if_connected(reinterpret_cast<phone_t *>(answer->data.phone), mybox);

	if (!olddata)
		return 0;

	switch (ipc_get_method(olddata)) {
	case IPC_M_CONNECTION_CLONE:
		// The id in the old argument 1 is this task's phone that pre-processing connected.
		if (rc != EOK)
			phone_slam_if_connected(
			    &TASK->phones[ipc_get_arg(olddata, 1) % IPC_MAX_PHONES], nullptr);
		break;
	case IPC_M_CONNECT_ME:
		if (rc != EOK)
			phone_slam_if_connected(
			    reinterpret_cast<phone_t *>(ipc_get_arg(olddata, 5)), mybox);
		break;
	case IPC_M_CONNECT_TO_ME: {
		if (!(answer->flags & IPC_CALL_PHONE_RESERVED))
			break;
		answer->flags &= ~IPC_CALL_PHONE_RESERVED;
		int phoneid = static_cast<int>(ipc_get_arg(olddata, 5));
		if (rc != EOK) {
			phone_dealloc(phoneid);
		} else if (phone_connect(phoneid, &answer->sender->answerbox)) {
			ipc_set_arg(&answer->data, 4, reinterpret_cast<sysarg_t>(TASK));
			ipc_set_arg(&answer->data, 5,
			    reinterpret_cast<sysarg_t>(&TASK->phones[phoneid]));
		} else {
			// The sender's task is being torn down.
			ipc_set_retval(&answer->data, EHANGUP);
		}
		break;
	}
	case IPC_M_CONNECT_ME_TO:
		if (rc == EOK && (answer->flags & IPC_CALL_CONN_ME_TO))
			(void) ipc_phone_connect(
			    reinterpret_cast<phone_t *>(ipc_get_arg(olddata, 5)), mybox);
		break;
	case IPC_M_SHARE_OUT:
		if (rc == EOK) {
			rc = ipc_area_share(answer->sender, ipc_get_arg(olddata, 1),
			    ipc_get_arg(olddata, 2), TASK, ipc_get_arg(&answer->data, 1),
			    static_cast<uint32_t>(ipc_get_arg(olddata, 3)));
			ipc_set_retval(&answer->data, rc);
			return rc;
		}
		break;
	case IPC_M_SHARE_IN:
		if (rc == EOK) {
			rc = ipc_area_share(TASK, ipc_get_arg(&answer->data, 1),
			    ipc_get_arg(olddata, 2), answer->sender, ipc_get_arg(olddata, 1),
			    static_cast<uint32_t>(ipc_get_arg(&answer->data, 2)));
			ipc_set_retval(&answer->data, rc);
			return rc;
		}
		break;
	case IPC_M_DATA_WRITE:
		if (rc == EOK) {
			ASSERT(answer->buffer);
			sysarg_t size = ipc_get_arg(&answer->data, 2);
			if (size <= ipc_get_arg(olddata, 2)) {
				int copy_rc = ipc_copy_to(ipc_get_arg(&answer->data, 1),
				    answer->buffer, size);
				if (copy_rc != EOK)
					ipc_set_retval(&answer->data, copy_rc);
			} else {
				ipc_set_retval(&answer->data, ELIMIT);
			}
		}
		call_free_buffer(answer);
		break;
	case IPC_M_DATA_READ:
		if (rc == EOK) {
			ASSERT(!answer->buffer);
			sysarg_t size = ipc_get_arg(&answer->data, 2);
			if (size == 0)
				break;
			if (size > ipc_get_arg(olddata, 2)) {
				ipc_set_retval(&answer->data, ELIMIT);
				break;
			}
			uintptr_t src = ipc_get_arg(&answer->data, 1);
			ipc_set_arg(&answer->data, 1, ipc_get_arg(olddata, 1));
			answer->buffer = static_cast<uint8_t *>(malloc(size, 0));
			int copy_rc = ipc_copy_from(answer->buffer, src, size);
			if (copy_rc != EOK) {
				ipc_set_retval(&answer->data, copy_rc);
				call_free_buffer(answer);
			}
		}
		break;
	default:
		break;
	}
	return 0;
}

int process_answer(call_t *call)
{
	if (ipc_get_retval(&call->data) == EHANGUP && (call->flags & IPC_CALL_FORWARDED))
		ipc_set_retval(&call->data, EFORWARD);

	if (call->flags & IPC_CALL_CONN_ME_TO) {
		call->flags &= ~IPC_CALL_CONN_ME_TO;
		if (ipc_get_retval(&call->data) == EOK)
			ipc_set_arg(&call->data, 5, call->priv);
		else
			phone_dealloc(static_cast<int>(call->priv));
	}

	// An accepted data read: its bytes go to the sender's destination.
	if (call->buffer) {
		int rc = ipc_copy_to(ipc_get_arg(&call->data, 1), call->buffer,
		    ipc_get_arg(&call->data, 2));
		if (rc != EOK)
			ipc_set_retval(&call->data, rc);
		call_free_buffer(call);
	}
	return ipc_get_retval(&call->data);
}

// Locks two phones of one task in address order, once if they are the same.
static void phone_lock_pair(phone_t *a, phone_t *b)
{
	if (a == b) {
		mutex_lock(&a->lock);
	} else if (a < b) {
		mutex_lock(&a->lock);
		mutex_lock(&b->lock);
	} else {
		mutex_lock(&b->lock);
		mutex_lock(&a->lock);
	}
}

static void phone_unlock_pair(phone_t *a, phone_t *b)
{
	mutex_unlock(&a->lock);
	if (a != b)
		mutex_unlock(&b->lock);
}

static int request_preprocess_clone(call_t *call, phone_t *phone, task_t **held)
{
	sysarg_t cloned_id = ipc_get_arg(&call->data, 1);
	phone_t *cloned = phone_get(cloned_id);
	if (!cloned)
		return ENOENT;

	phone_lock_pair(cloned, phone);
	if (cloned->state != IPC_PHONE_CONNECTED || phone->state != IPC_PHONE_CONNECTED) {
		phone_unlock_pair(cloned, phone);
		return EINVAL;
	}
	task_t *receiver = phone->callee->task;
	int newid = phone_alloc(receiver);
	if (newid < 0) {
		phone_unlock_pair(cloned, phone);
		return ELIMIT;
	}
	phone_t *newphone = &receiver->phones[newid];
	if (!ipc_phone_connect(newphone, cloned->callee)) {
		// The cloned phone's box is being torn down.
		mutex_lock(&newphone->lock);
		newphone->state = IPC_PHONE_FREE;
		newphone->callee = nullptr;
		mutex_unlock(&newphone->lock);
		phone_unlock_pair(cloned, phone);
		return EINVAL;
	}
	// Until the request is in the receiver's box, its task must stay for the new phone to be
	// taken back if the send fails.
	task_hold(receiver);
	*held = receiver;
	phone_unlock_pair(cloned, phone);

	ipc_set_arg(&call->data, 1, static_cast<sysarg_t>(newid));
	call->priv = reinterpret_cast<sysarg_t>(newphone);
	call->flags |= IPC_CALL_CLONE_PENDING;
	return 0;
}

int request_preprocess(call_t *call, phone_t *phone, task_t **held)
{
	*held = nullptr;
	switch (ipc_get_method(&call->data)) {
	case IPC_M_CONNECTION_CLONE:
		return request_preprocess_clone(call, phone, held);
	case IPC_M_CONNECT_ME:
		ipc_set_arg(&call->data, 5, reinterpret_cast<sysarg_t>(phone));
		return 0;
	case IPC_M_CONNECT_ME_TO: {
		int newid = phone_alloc(TASK);
		if (newid < 0)
			return ELIMIT;
		call->priv = static_cast<sysarg_t>(newid);
		call->flags |= IPC_CALL_CONN_ME_TO;
		ipc_set_arg(&call->data, 5, reinterpret_cast<sysarg_t>(&TASK->phones[newid]));
		return 0;
	}
	case IPC_M_SHARE_OUT: {
		size_t size = ipc_area_get_size(ipc_get_arg(&call->data, 1));
		if (size == 0)
			return EPERM;
		ipc_set_arg(&call->data, 2, size);
		return 0;
	}
	case IPC_M_DATA_WRITE: {
		sysarg_t size = ipc_get_arg(&call->data, 2);
		if (size > DATA_XFER_LIMIT)
			return ELIMIT;
		// A transfer of no bytes still carries a buffer: the answer relies on it.
		call->buffer = static_cast<uint8_t *>(malloc(size ? size : 1, 0));
		int rc = ipc_copy_from(call->buffer, ipc_get_arg(&call->data, 1), size);
		if (rc != EOK) {
			call_free_buffer(call);
			return rc;
		}
		return 0;
	}
	case IPC_M_DATA_READ: {
		sysarg_t size = ipc_get_arg(&call->data, 2);
		if (size == 0 || size > DATA_XFER_LIMIT)
			return ELIMIT;
		return 0;
	}
	default:
		return 0;
	}
}
