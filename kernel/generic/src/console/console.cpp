// putchar and the kernel log: every character printed is recorded before a device draws it.
#include <console/console.h>
#include <console/chardev.h>
#include <synch/spinlock.h>
#include <ipc/event.h>

static_assert(sizeof(wchar_t) == 4, "the log holds 32-bit characters");

// The log spans whole pages, so user space can map it.
extern "C" {
alignas(8192) wchar_t klog[KLOG_LENGTH];
size_t klog_start;
size_t klog_len;
}

// Characters logged while no output device existed and not yet written to one.
static size_t klog_stored;
// Characters logged since user space was last told.
static size_t klog_uspace;
// Set once the log is exported; user space is never told before.
static bool klog_inited;

bool silent = false;
outdev_t *stdout = nullptr;

SPINLOCK_STATIC_INITIALIZE(klog_lock);

static void stdout_write(outdev_t *dev, wchar_t ch, bool is_silent)
{
	for (outdev_t *sink : list_items<&outdev_t::link>(&dev->list)) {
		if (sink->op && sink->op->write)
			sink->op->write(sink, ch, is_silent);
	}
}

static void stdout_redraw(outdev_t *dev)
{
	for (outdev_t *sink : list_items<&outdev_t::link>(&dev->list)) {
		if (sink->op && sink->op->redraw)
			sink->op->redraw(sink);
	}
}

static const outdev_operations_t stdout_ops = {stdout_write, stdout_redraw};
static outdev_t stdout_source;

outdev_t *stdout_wire(outdev_t *outdev)
{
	if (stdout == nullptr) {
		outdev_initialize("stdout", &stdout_source, &stdout_ops);
		stdout = &stdout_source;
	}
	list_append(&outdev->link, &stdout->list);
	return stdout;
}

void klog_update()
{
	spinlock_lock(&klog_lock);
	if (klog_inited && klog_uspace > 0 && event_is_subscribed(EVENT_KLOG)) {
		event_notify(EVENT_KLOG, klog_start, klog_len, klog_uspace, 0, 0);
		klog_uspace = 0;
	}
	spinlock_unlock(&klog_lock);
}

void putchar(wchar_t ch)
{
	spinlock_lock(&klog_lock);

	bool can_write = stdout != nullptr && stdout->op && stdout->op->write;

	// What was logged before any device existed goes to the first one, in order.
	if (klog_stored > 0 && can_write) {
		for (size_t i = klog_len - klog_stored; i < klog_len; i++)
			stdout->op->write(stdout, klog[(klog_start + i) % KLOG_LENGTH], silent);
		klog_stored = 0;
	}

	klog[(klog_start + klog_len) % KLOG_LENGTH] = ch;
	if (klog_len < KLOG_LENGTH)
		klog_len++;
	else
		klog_start = (klog_start + 1) % KLOG_LENGTH;

	if (can_write) {
		stdout->op->write(stdout, ch, silent);
	} else if (!early_putchar(ch) && klog_stored < klog_len) {
		// Shown nowhere yet: the first device writes it.
		klog_stored++;
	}

	if (klog_uspace < klog_len)
		klog_uspace++;

	spinlock_unlock(&klog_lock);

	if (klog_uspace > KLOG_LATENCY || ch == '\n')
		klog_update();
}

void klog_exported()
{
	spinlock_lock(&klog_lock);
	klog_inited = true;
	spinlock_unlock(&klog_lock);
}
