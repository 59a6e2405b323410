// IRQ notifications: a user-space driver's claim program runs in the interrupt, reads and
// acknowledges its device, and an accepted interrupt reaches the driver as a notification.
#include <ipc/irq.h>
#include <abi/errno.h>
#include <arch/barrier.h>
#include <arch/ddi/pio.h>
#include <debug.h>
#include <ipc/ipc.h>
#include <mm/frame.h>
#include <mm/slab.h>
#include <proc/task.h>
#include <security/cap.h>
#include <syscall/copy.h>
#include <the.h>

namespace {

// Bytes a command touches at its address, 0 for commands that touch none.
size_t cmd_width(uint32_t cmd)
{
	switch (cmd) {
	case CMD_PIO_READ_8:
	case CMD_PIO_WRITE_8:
	case CMD_PIO_WRITE_A_8:
		return 1;
	case CMD_PIO_READ_16:
	case CMD_PIO_WRITE_16:
	case CMD_PIO_WRITE_A_16:
		return 2;
	case CMD_PIO_READ_32:
	case CMD_PIO_WRITE_32:
	case CMD_PIO_WRITE_A_32:
		return 4;
	default:
		return 0;
	}
}

void code_free(irq_code_t *code)
{
	if (code) {
		free(code->cmds);
		free(code);
	}
}

// The program copied in and checked: every address a command touches lies, aligned to its
// width, in a physical area the task may map. EOK, EBADMEM or EPERM.
int code_from_uspace(const irq_code_t *ucode, irq_code_t **out)
{
	irq_code_t *code = static_cast<irq_code_t *>(malloc(sizeof(irq_code_t), 0));
	int rc = copy_from_uspace(code, ucode, sizeof(irq_code_t));
	if (rc != EOK || code->cmdcount > IRQ_MAX_PROG_SIZE) {
		free(code);
		return EBADMEM;
	}
	const irq_cmd_t *ucmds = code->cmds;
	size_t bytes = code->cmdcount * sizeof(irq_cmd_t);
	code->cmds = static_cast<irq_cmd_t *>(malloc(bytes ? bytes : 1, 0));
	if (bytes && copy_from_uspace(code->cmds, ucmds, bytes) != EOK) {
		code_free(code);
		return EBADMEM;
	}
	bool privileged = cap_get(TASK) & CAP_MEM_MANAGER;
	for (uint64_t i = 0; i < code->cmdcount; i++) {
		size_t width = cmd_width(code->cmds[i].cmd);
		uint64_t addr = code->cmds[i].addr;
		if (width && ((addr & (width - 1)) || !ddi_parea_covers(addr, width, privileged))) {
			code_free(code);
			return EPERM;
		}
	}
	*out = code;
	return EOK;
}

// Device registers are reached by their physical address directly, with no translation that
// could miss in interrupt context.
template <typename T>
T pio_read(uint64_t addr)
{
	T v = pio_read_phys<T>(addr);
	memory_barrier();
	return v;
}

template <typename T>
void pio_write(uint64_t addr, uint32_t v)
{
	pio_write_phys<T>(addr, static_cast<T>(v));
	memory_barrier();
}

void irq_notify(irq_t *irq, const sysarg_t words[5])
{
	irq_notif_cfg_t *cfg = &irq->notif_cfg;
	if (!cfg->answerbox)
		return;
	call_t *call = ipc_call_alloc(FRAME_ATOMIC);
	if (!call)
		return;
	call->sender = nullptr;
	call->callerbox = nullptr;
	call->flags |= IPC_CALL_NOTIF;
	call->priv = cfg->counter + 1;
	ipc_set_arg(&call->data, 0, cfg->method);
	for (unsigned i = 0; i < 5; i++)
		ipc_set_arg(&call->data, i + 1, words[i]);
	// A full box drops it as a shortage would: the count stays.
	if (ipc_answerbox_notify(cfg->answerbox, call))
		cfg->counter++;
	else
		ipc_call_free(call);
}

}  // namespace

int ipc_irq_register(answerbox_t *box, inr_t inr, devno_t devno, sysarg_t method,
    const irq_code_t *ucode)
{
	if (inr < 0 || inr > last_inr)
		return ELIMIT;
	if (devno < 0)
		return EINVAL;

	irq_code_t *code = nullptr;
	if (ucode) {
		int rc = code_from_uspace(ucode, &code);
		if (rc != EOK)
			return rc;
	}

	irq_t *irq = static_cast<irq_t *>(malloc(sizeof(irq_t), 0));
	irq_initialize(irq);
	irq->devno = devno;
	irq->inr = inr;
	irq->claim = ipc_irq_top_half_claim;
	irq->handler = ipc_irq_top_half_handler;
	irq->notif_cfg.notify = true;
	irq->notif_cfg.answerbox = box;
	irq->notif_cfg.method = method;
	irq->notif_cfg.code = code;
	irq->notif_cfg.counter = 0;

	sysarg_t key[] = {static_cast<sysarg_t>(inr), static_cast<sysarg_t>(devno)};
	irq_spinlock_lock(&irq_uspace_hash_table_lock, true);
	if (link_t *hlp = hash_table_find(&irq_uspace_hash_table, key)) {
		irq_t *found = list_get_instance(hlp, irq_t, link);
		irq_spinlock_unlock(&found->lock, false);
		irq_spinlock_unlock(&irq_uspace_hash_table_lock, true);
		code_free(code);
		free(irq);
		return EEXISTS;
	}
	irq_spinlock_lock(&irq->lock, false);
	irq_spinlock_lock(&box->irq_lock, false);
	hash_table_insert(&irq_uspace_hash_table, key, &irq->link);
	list_append(&irq->notif_cfg.link, &box->irq_head);
	irq_spinlock_unlock(&box->irq_lock, false);
	irq_spinlock_unlock(&irq->lock, false);
	irq_spinlock_unlock(&irq_uspace_hash_table_lock, true);
	irq_registered_arch(inr);
	return EOK;
}

int ipc_irq_unregister(answerbox_t *box, inr_t inr, devno_t devno)
{
	if (inr < 0 || inr > last_inr)
		return ELIMIT;
	if (devno < 0)
		return EINVAL;

	sysarg_t key[] = {static_cast<sysarg_t>(inr), static_cast<sysarg_t>(devno)};
	irq_spinlock_lock(&irq_uspace_hash_table_lock, true);
	link_t *hlp = hash_table_find(&irq_uspace_hash_table, key);
	if (!hlp) {
		irq_spinlock_unlock(&irq_uspace_hash_table_lock, true);
		return ENOENT;
	}
	irq_t *irq = list_get_instance(hlp, irq_t, link);
	// Another driver's registration is not this one's to end.
	if (irq->notif_cfg.answerbox != box) {
		irq_spinlock_unlock(&irq->lock, false);
		irq_spinlock_unlock(&irq_uspace_hash_table_lock, true);
		return ENOENT;
	}
	irq_spinlock_lock(&box->irq_lock, false);
	code_free(irq->notif_cfg.code);
	irq->notif_cfg.code = nullptr;
	list_remove(&irq->notif_cfg.link);
	// The removal takes the record's lock again through the compare; the table lock keeps
	// everyone else out meanwhile.
	irq_spinlock_unlock(&irq->lock, false);
	hash_table_remove(&irq_uspace_hash_table, key, 2);
	irq_spinlock_unlock(&box->irq_lock, false);
	irq_spinlock_unlock(&irq_uspace_hash_table_lock, true);
	free(irq);
	return EOK;
}

void ipc_irq_cleanup(answerbox_t *box)
{
	for (;;) {
		irq_spinlock_lock(&irq_uspace_hash_table_lock, true);
		irq_spinlock_lock(&box->irq_lock, false);
		link_t *cur = list_first(&box->irq_head);
		if (!cur) {
			irq_spinlock_unlock(&box->irq_lock, false);
			irq_spinlock_unlock(&irq_uspace_hash_table_lock, true);
			return;
		}
		irq_t *irq = list_get_instance(cur, irq_t, notif_cfg.link);
		if (!irq_spinlock_trylock(&irq->lock)) {
			irq_spinlock_unlock(&box->irq_lock, false);
			irq_spinlock_unlock(&irq_uspace_hash_table_lock, true);
			continue;
		}
		ASSERT(irq->notif_cfg.answerbox == box);
		list_remove(&irq->notif_cfg.link);
		code_free(irq->notif_cfg.code);
		irq->notif_cfg.code = nullptr;
		irq_spinlock_unlock(&irq->lock, false);
		sysarg_t key[] = {static_cast<sysarg_t>(irq->inr),
		    static_cast<sysarg_t>(irq->devno)};
		irq_spinlock_unlock(&box->irq_lock, false);
		hash_table_remove(&irq_uspace_hash_table, key, 2);
		irq_spinlock_unlock(&irq_uspace_hash_table_lock, true);
		free(irq);
	}
}

irq_ownership_t ipc_irq_top_half_claim(irq_t *irq)
{
	irq_notif_cfg_t *cfg = &irq->notif_cfg;
	irq_code_t *code = cfg->code;
	if (!cfg->notify || !code || code->cmdcount == 0)
		return IRQ_DECLINE;
	uint32_t *scratch = cfg->scratch;
	for (uint64_t i = 0; i < code->cmdcount;) {
		const irq_cmd_t &c = code->cmds[i];
		if (c.srcarg > IRQ_SCRATCH_MAX || c.dstarg > IRQ_SCRATCH_MAX)
			return IRQ_DECLINE;
		uint64_t next = i + 1;
		switch (c.cmd) {
		case CMD_PIO_READ_8:
		case CMD_PIO_READ_16:
		case CMD_PIO_READ_32: {
			uint32_t v = c.cmd == CMD_PIO_READ_8 ? pio_read<uint8_t>(c.addr)
			    : c.cmd == CMD_PIO_READ_16       ? pio_read<uint16_t>(c.addr)
			                                     : pio_read<uint32_t>(c.addr);
			if (c.dstarg)
				scratch[c.dstarg] = v;
			break;
		}
		case CMD_PIO_WRITE_8:
			pio_write<uint8_t>(c.addr, c.value);
			break;
		case CMD_PIO_WRITE_16:
			pio_write<uint16_t>(c.addr, c.value);
			break;
		case CMD_PIO_WRITE_32:
			pio_write<uint32_t>(c.addr, c.value);
			break;
		case CMD_PIO_WRITE_A_8:
		case CMD_PIO_WRITE_A_16:
		case CMD_PIO_WRITE_A_32:
			if (c.srcarg) {
				uint32_t v = scratch[c.srcarg];
				if (c.cmd == CMD_PIO_WRITE_A_8)
					pio_write<uint8_t>(c.addr, v);
				else if (c.cmd == CMD_PIO_WRITE_A_16)
					pio_write<uint16_t>(c.addr, v);
				else
					pio_write<uint32_t>(c.addr, v);
			}
			break;
		case CMD_BTEST:
			if (c.srcarg && c.dstarg)
				scratch[c.dstarg] = scratch[c.srcarg] & c.value;
			break;
		case CMD_PREDICATE:
			if (c.srcarg && scratch[c.srcarg] == 0)
				next = i + 1 + c.value;
			break;
		case CMD_ACCEPT:
			return IRQ_ACCEPT;
		default:
			return IRQ_DECLINE;
		}
		i = next;
	}
	return IRQ_DECLINE;
}

void ipc_irq_top_half_handler(irq_t *irq)
{
	ASSERT(interrupts_disabled());
	ASSERT(irq_spinlock_locked(&irq->lock));
	const uint32_t *scratch = irq->notif_cfg.scratch;
	const sysarg_t words[5] = {scratch[1], scratch[2], scratch[3], scratch[4], scratch[5]};
	irq_notify(irq, words);
}

void ipc_irq_send_msg(irq_t *irq, sysarg_t a1, sysarg_t a2, sysarg_t a3, sysarg_t a4, sysarg_t a5)
{
	const sysarg_t words[5] = {a1, a2, a3, a4, a5};
	irq_spinlock_lock(&irq->lock, true);
	irq_notify(irq, words);
	irq_spinlock_unlock(&irq->lock, true);
}

sysarg_t sys_register_irq(sysarg_t inr, sysarg_t devno, sysarg_t method, const irq_code_t *ucode)
{
	if (!(cap_get(TASK) & CAP_IRQ_REG))
		return static_cast<sysarg_t>(EPERM);
	int rc = ipc_irq_register(&TASK->answerbox, static_cast<inr_t>(inr),
	    static_cast<devno_t>(devno), method, ucode);
	return static_cast<sysarg_t>(static_cast<int64_t>(rc));
}

sysarg_t sys_unregister_irq(sysarg_t inr, sysarg_t devno)
{
	if (!(cap_get(TASK) & CAP_IRQ_REG))
		return static_cast<sysarg_t>(EPERM);
	int rc = ipc_irq_unregister(&TASK->answerbox, static_cast<inr_t>(inr),
	    static_cast<devno_t>(devno));
	return static_cast<sysarg_t>(static_cast<int64_t>(rc));
}
