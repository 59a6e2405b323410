// Input devices, the standard input, line input and console ownership.
#include <console/indev.h>
#include <console/chardev.h>
#include <console/console.h>
#include <arch/asm.h>
#include <cpu.h>
#include <debug.h>
#include <lib/str.h>
#include <main/halt.h>
#include <print.h>
#include <the.h>

indev_t *stdin = nullptr;
static indev_t stdin_sink;
// The standard input has no polling read of its own.
static const indev_operations_t stdin_ops = {nullptr};

void indev_initialize(const char *name, indev_t *indev, const indev_operations_t *op)
{
	indev->name = name;
	waitq_initialize(&indev->wq);
	irq_spinlock_initialize(&indev->lock, "chardev.indev.lock");
	indev->counter = 0;
	indev->index = 0;
	indev->op = op;
	indev->data = nullptr;
}

void indev_push_character(indev_t *indev, wchar_t ch)
{
	ASSERT(indev);

	irq_spinlock_lock(&indev->lock, true);
	if (indev->counter == INDEV_BUFLEN - 1) {
		// Full: drop it.
		irq_spinlock_unlock(&indev->lock, true);
		return;
	}
	indev->counter++;
	indev->buffer[indev->index++] = ch;
	indev->index = indev->index % INDEV_BUFLEN;
	irq_spinlock_unlock(&indev->lock, true);

	waitq_wakeup(&indev->wq, WAKEUP_FIRST);
}

bool check_poll(indev_t *indev)
{
	return indev != nullptr && indev->op != nullptr && indev->op->poll != nullptr;
}

wchar_t indev_pop_character(indev_t *indev)
{
	if (haltstate) {
		if (check_poll(indev))
			return indev->op->poll(indev);

		// Halted and nothing to poll: stop this processor for good.
		interrupts_disable();
		if (CPU)
			printf("cpu%u: ", CPU->id);
		else
			printf("cpu: ");
		printf("halted (no polling input)\n");
		cpu_halt();
	}

	waitq_sleep(&indev->wq);

	irq_spinlock_lock(&indev->lock, true);
	wchar_t ch = indev->buffer[(indev->index - indev->counter) % INDEV_BUFLEN];
	indev->counter--;
	irq_spinlock_unlock(&indev->lock, true);
	return ch;
}

indev_t *stdin_wire()
{
	if (stdin == nullptr) {
		indev_initialize("stdin", &stdin_sink, &stdin_ops);
		stdin = &stdin_sink;
	}
	return stdin;
}

wchar_t getc(indev_t *indev)
{
	wchar_t ch = indev_pop_character(indev);
	putchar(ch);
	return ch;
}

size_t gets(indev_t *indev, char *buf, size_t buflen)
{
	size_t offset = 0;
	size_t count = 0;
	buf[offset] = 0;

	for (;;) {
		wchar_t ch = indev_pop_character(indev);
		if (ch == '\n')
			return count;

		if (ch == '\b') {
			if (count > 0) {
				putchar('\b');
				putchar(' ');
				putchar('\b');
				count--;
				offset = str_lsize(buf, count);
				buf[offset] = 0;
			}
			continue;
		}

		if (chr_encode(ch, buf, &offset, buflen - 1) == EOK) {
			putchar(ch);
			count++;
			buf[offset] = 0;
		}
	}
}

void grab_console()
{
	bool prev = silent;
	silent = false;

	if (stdout && stdout->op && stdout->op->redraw)
		stdout->op->redraw(stdout);

	// Wake the kernel console so that it prints a fresh prompt.
	if (stdin && prev)
		indev_push_character(stdin, '\n');
}

void release_console()
{
	silent = true;
}
