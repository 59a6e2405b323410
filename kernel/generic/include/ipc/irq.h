// IRQ notifications: user-space drivers' claim programs and the notifications they raise.
#pragma once

#include <typedefs.h>
#include <abi/irq.h>
#include <ddi/irq.h>

struct answerbox_t;

[[nodiscard]] int ipc_irq_register(answerbox_t *box, inr_t inr, devno_t devno, sysarg_t method,
    const irq_code_t *ucode);
[[nodiscard]] int ipc_irq_unregister(answerbox_t *box, inr_t inr, devno_t devno);
// Every registration of the box ends (its task's IPC is torn down).
void ipc_irq_cleanup(answerbox_t *box);
irq_ownership_t ipc_irq_top_half_claim(irq_t *irq);
void ipc_irq_top_half_handler(irq_t *irq);
void ipc_irq_send_msg(irq_t *irq, sysarg_t a1, sysarg_t a2, sysarg_t a3, sysarg_t a4, sysarg_t a5);

sysarg_t sys_register_irq(sysarg_t inr, sysarg_t devno, sysarg_t method, const irq_code_t *ucode);
sysarg_t sys_unregister_irq(sysarg_t inr, sysarg_t devno);
