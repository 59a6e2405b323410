// Interrupt sources: the kernel and user-space tables of IRQ records and dispatch by claim.
#pragma once

#include <adt/hash_table.h>
#include <adt/list.h>
#include <ddi/ddi.h>
#include <synch/spinlock.h>
#include <typedefs.h>

using inr_t = int32_t;

enum irq_ownership_t {
	IRQ_DECLINE = 0,  // the device did not raise it
	IRQ_ACCEPT = 1,
};

struct irq_t;

using irq_claim_t = irq_ownership_t (*)(irq_t *irq);
using irq_handler_t = void (*)(irq_t *irq);
using cir_t = void (*)(void *arg, inr_t inr);

struct answerbox_t;
struct irq_code_t;

// What a user-space driver asked to be told of the interrupt.
struct irq_notif_cfg_t {
	bool notify;
	answerbox_t *answerbox;
	sysarg_t method;
	uint32_t scratch[6];  // the claim program's registers, kept between interrupts
	irq_code_t *code;     // owned by the record; null: the record declines every interrupt
	uint64_t counter;     // notifications sent
	link_t link;          // in answerbox->irq_head
};

struct irq_t {
	link_t link;
	irq_spinlock_t lock;  // protects every field below
	devno_t devno;        // -1 until assigned
	inr_t inr;            // -1 until assigned
	irq_claim_t claim;
	irq_handler_t handler;
	void *instance;
	cir_t cir;  // the interrupt controller's acknowledgement
	void *cir_arg;
	irq_notif_cfg_t notif_cfg;
};

extern hash_table_t irq_kernel_hash_table;
extern irq_spinlock_t irq_kernel_hash_table_lock;
extern hash_table_t irq_uspace_hash_table;
extern irq_spinlock_t irq_uspace_hash_table_lock;
extern inr_t last_inr;

void irq_init(size_t inrs, size_t chains);
void irq_initialize(irq_t *irq);
void irq_initialize_arch(irq_t *irq);
// A record for inr was just registered (the platform may let a source held back come again).
void irq_registered_arch(inr_t inr);
void irq_register(irq_t *irq);
// The record whose device claims the interrupt, returned with its lock held, or null.
irq_t *irq_dispatch_and_lock(inr_t inr);
