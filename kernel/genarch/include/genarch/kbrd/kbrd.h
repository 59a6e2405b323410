// The keyboard input layer: a raw scan-code ring and the thread that decodes it into a sink.
#pragma once

#include <console/indev.h>
#include <genarch/kbrd/kbrd_decoder.h>
#include <synch/spinlock.h>

struct thread_t;

struct kbrd_instance_t {
	thread_t *thread;
	indev_t *sink;
	indev_t raw;
	spinlock_t keylock;
	kbrd_state_t state;  // keyflags and lockflags
};

kbrd_instance_t *kbrd_init();
indev_t *kbrd_wire(kbrd_instance_t *instance, indev_t *sink);
