// The serial-line input layer: a raw byte ring and the thread that decodes it into a sink.
#pragma once

#include <console/indev.h>
#include <genarch/srln/srln_decoder.h>

struct thread_t;

struct srln_instance_t {
	thread_t *thread;
	indev_t *sink;
	indev_t raw;
};

srln_instance_t *srln_init();
indev_t *srln_wire(srln_instance_t *instance, indev_t *sink);
