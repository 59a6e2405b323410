// Input devices that buffer characters for a reading thread, the standard input, and who owns
// the console. (Apart from chardev.h: host tests include that beside the C library's stdin.)
#pragma once

#include <synch/spinlock.h>
#include <synch/waitq.h>
#include <typedefs.h>

#define INDEV_BUFLEN 512

struct indev_t;

struct indev_operations_t {
	// A direct, polling read for when the kernel is halted; may be null.
	wchar_t (*poll)(indev_t *indev);
};

struct indev_t {
	const char *name;
	waitq_t wq;  // one stored wake-up per buffered character
	irq_spinlock_t lock;
	wchar_t buffer[INDEV_BUFLEN];
	size_t counter;
	const indev_operations_t *op;
	size_t index;  // where the next character goes
	void *data;
};

void indev_initialize(const char *name, indev_t *indev, const indev_operations_t *op);
void indev_push_character(indev_t *indev, wchar_t ch);
wchar_t indev_pop_character(indev_t *indev);
bool check_poll(indev_t *indev);

// The standard input, null until a driver asks for it.
extern indev_t *stdin;
indev_t *stdin_wire();

wchar_t getc(indev_t *indev);
size_t gets(indev_t *indev, char *buf, size_t buflen);

void grab_console();
void release_console();
