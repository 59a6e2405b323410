// IRQ records in two hash tables keyed by (INR, device number); dispatch asks each device.
#include <ddi/irq.h>
#include <console/console.h>
#include <lib/memfnc.h>

hash_table_t irq_kernel_hash_table;
IRQ_SPINLOCK_INITIALIZE(irq_kernel_hash_table_lock);
hash_table_t irq_uspace_hash_table;
IRQ_SPINLOCK_INITIALIZE(irq_uspace_hash_table_lock);

static size_t buckets;
inr_t last_inr = 0;

static constexpr size_t KEY_INR = 0;
static constexpr size_t KEY_DEVNO = 1;

// A device number of -1 in the key marks a dispatch: the record matches if its device claims it.
static bool irq_matches(sysarg_t key[], irq_t *irq, bool check_inr)
{
	inr_t inr = static_cast<inr_t>(key[KEY_INR]);
	devno_t devno = static_cast<devno_t>(key[KEY_DEVNO]);

	if (check_inr && irq->inr != inr)
		return false;
	if (devno == -1)
		return irq->claim != nullptr && irq->claim(irq) == IRQ_ACCEPT;
	return irq->devno == devno;
}

// Compare leaves a matching record locked for the caller; interrupts are already disabled.
static bool irq_compare(sysarg_t key[], size_t, link_t *item, bool check_inr)
{
	irq_t *irq = list_get_instance(item, irq_t, link);
	irq_spinlock_lock(&irq->lock, false);
	if (irq_matches(key, irq, check_inr))
		return true;
	irq_spinlock_unlock(&irq->lock, false);
	return false;
}

static size_t irq_ht_hash(sysarg_t key[])
{
	return static_cast<size_t>(static_cast<inr_t>(key[KEY_INR])) % buckets;
}

static bool irq_ht_compare(sysarg_t key[], size_t keys, link_t *item)
{
	return irq_compare(key, keys, item, true);
}

// With one INR per chain the chain itself is the INR.
static size_t irq_lin_hash(sysarg_t key[])
{
	return static_cast<size_t>(static_cast<inr_t>(key[KEY_INR]));
}

static bool irq_lin_compare(sysarg_t key[], size_t keys, link_t *item)
{
	return irq_compare(key, keys, item, false);
}

// The record was found, and so locked, just before its removal.
static void irq_remove_callback(link_t *item)
{
	irq_t *irq = list_get_instance(item, irq_t, link);
	irq_spinlock_unlock(&irq->lock, false);
}

static hash_table_operations_t irq_ht_ops = {irq_ht_hash, irq_ht_compare, irq_remove_callback};
static hash_table_operations_t irq_lin_ops = {irq_lin_hash, irq_lin_compare, irq_remove_callback};

void irq_init(size_t inrs, size_t chains)
{
	buckets = chains;
	last_inr = static_cast<inr_t>(inrs - 1);

	hash_table_operations_t *ops = inrs == chains ? &irq_lin_ops : &irq_ht_ops;
	hash_table_create(&irq_uspace_hash_table, chains, 2, ops);
	hash_table_create(&irq_kernel_hash_table, chains, 2, ops);
}

void irq_initialize(irq_t *irq)
{
	memsetb(irq, sizeof(irq_t), 0);
	link_initialize(&irq->link);
	irq_spinlock_initialize(&irq->lock, "irq.lock");
	link_initialize(&irq->notif_cfg.link);
	irq->inr = -1;
	irq->devno = -1;
	irq_initialize_arch(irq);
}

void irq_register(irq_t *irq)
{
	irq_spinlock_lock(&irq_kernel_hash_table_lock, true);
	irq_spinlock_lock(&irq->lock, false);
	sysarg_t key[] = {static_cast<sysarg_t>(irq->inr), static_cast<sysarg_t>(irq->devno)};
	hash_table_insert(&irq_kernel_hash_table, key, &irq->link);
	irq_spinlock_unlock(&irq->lock, false);
	irq_spinlock_unlock(&irq_kernel_hash_table_lock, true);
}

static irq_t *irq_dispatch_and_lock_table(hash_table_t *h, irq_spinlock_t *lock, inr_t inr)
{
	// Beyond the table's numbers nothing can be registered, and the linear hash would overrun.
	if (inr < 0 || inr > last_inr)
		return nullptr;

	sysarg_t key[] = {static_cast<sysarg_t>(inr),
	    static_cast<sysarg_t>(static_cast<devno_t>(-1))};
	irq_spinlock_lock(lock, false);
	link_t *item = hash_table_find(h, key);
	irq_spinlock_unlock(lock, false);
	return item ? list_get_instance(item, irq_t, link) : nullptr;
}

irq_t *irq_dispatch_and_lock(inr_t inr)
{
	// Whoever owns the console has the first chance at its interrupts.
	if (silent) {
		irq_t *irq = irq_dispatch_and_lock_table(&irq_uspace_hash_table,
		    &irq_uspace_hash_table_lock, inr);
		if (irq)
			return irq;
		return irq_dispatch_and_lock_table(&irq_kernel_hash_table,
		    &irq_kernel_hash_table_lock, inr);
	}
	irq_t *irq =
	    irq_dispatch_and_lock_table(&irq_kernel_hash_table, &irq_kernel_hash_table_lock, inr);
	if (irq)
		return irq;
	return irq_dispatch_and_lock_table(&irq_uspace_hash_table, &irq_uspace_hash_table_lock,
	    inr);
}
