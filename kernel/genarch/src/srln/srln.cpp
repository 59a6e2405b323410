// The serial-line layer's thread: raw terminal bytes in, console characters out.
#include <genarch/srln/srln.h>
#include <debug.h>
#include <mm/frame.h>
#include <mm/slab.h>
#include <proc/thread.h>
#include <the.h>

static const indev_operations_t srln_raw_ops = {nullptr};

static void ksrln(void *arg)
{
	srln_instance_t *instance = static_cast<srln_instance_t *>(arg);
	srln_state_t state;
	srln_state_initialize(&state);

	for (;;) {
		wchar_t byte = indev_pop_character(&instance->raw);
		uint32_t ch;
		if (srln_decode(&state, static_cast<uint8_t>(byte), &ch))
			indev_push_character(instance->sink, static_cast<wchar_t>(ch));
	}
}

srln_instance_t *srln_init()
{
	srln_instance_t *instance =
	    static_cast<srln_instance_t *>(malloc(sizeof(srln_instance_t), FRAME_ATOMIC));
	if (instance == nullptr)
		return nullptr;

	instance->thread = thread_create(ksrln, instance, TASK, 0, "ksrln", false);
	if (instance->thread == nullptr) {
		free(instance);
		return nullptr;
	}
	instance->sink = nullptr;
	indev_initialize("srln", &instance->raw, &srln_raw_ops);
	return instance;
}

indev_t *srln_wire(srln_instance_t *instance, indev_t *sink)
{
	ASSERT(instance);
	ASSERT(sink);

	// The thread starts only now, so nothing is decoded before it has somewhere to go.
	instance->sink = sink;
	thread_ready(instance->thread);
	return &instance->raw;
}
