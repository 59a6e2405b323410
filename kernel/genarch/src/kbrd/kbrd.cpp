// The keyboard layer's thread: raw scan codes in, characters with shift and caps lock out.
#include <genarch/kbrd/kbrd.h>
#include <debug.h>
#include <mm/frame.h>
#include <mm/slab.h>
#include <proc/thread.h>
#include <the.h>

static const indev_operations_t kbrd_raw_ops = {nullptr};

static void kkbrd(void *arg)
{
	kbrd_instance_t *instance = static_cast<kbrd_instance_t *>(arg);

	for (;;) {
		wchar_t code = indev_pop_character(&instance->raw);
		uint32_t ch;
		spinlock_lock(&instance->keylock);
		bool yields = kbrd_decode(&instance->state, static_cast<uint8_t>(code), &ch);
		spinlock_unlock(&instance->keylock);
		if (yields)
			indev_push_character(instance->sink, static_cast<wchar_t>(ch));
	}
}

kbrd_instance_t *kbrd_init()
{
	kbrd_instance_t *instance =
	    static_cast<kbrd_instance_t *>(malloc(sizeof(kbrd_instance_t), FRAME_ATOMIC));
	if (instance == nullptr)
		return nullptr;

	instance->thread = thread_create(kkbrd, instance, TASK, 0, "kkbrd", false);
	if (instance->thread == nullptr) {
		free(instance);
		return nullptr;
	}
	instance->sink = nullptr;
	indev_initialize("kbrd", &instance->raw, &kbrd_raw_ops);
	spinlock_initialize(&instance->keylock, "kbrd.instance.keylock");
	kbrd_state_initialize(&instance->state);
	return instance;
}

indev_t *kbrd_wire(kbrd_instance_t *instance, indev_t *sink)
{
	ASSERT(instance);
	ASSERT(sink);

	instance->sink = sink;
	thread_ready(instance->thread);
	return &instance->raw;
}
