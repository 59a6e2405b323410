// putchar and the kernel log: every character printed is recorded before a device draws it.
#include <console/console.h>
#include <synch/spinlock.h>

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

bool silent = false;

SPINLOCK_STATIC_INITIALIZE(klog_lock);

void putchar(wchar_t ch)
{
	spinlock_lock(&klog_lock);

	// Output devices arrive with the console drivers; until then the platform's early output
	// shows each character and the log keeps count of what no device has drawn yet.
	klog[(klog_start + klog_len) % KLOG_LENGTH] = ch;
	if (klog_len < KLOG_LENGTH)
		klog_len++;
	else
		klog_start = (klog_start + 1) % KLOG_LENGTH;

	early_putchar(ch);
	if (klog_stored < klog_len)
		klog_stored++;

	if (klog_uspace < klog_len)
		klog_uspace++;

	spinlock_unlock(&klog_lock);
}
