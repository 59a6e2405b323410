// The hypervisor console: output through CONS_PUTCHAR, input polled with CONS_GETCHAR, and the
// shared rings through which a user-space driver takes the console over.
#include <arch/drivers/niagara.h>
#include <arch/mm/page.h>
#include <arch/sun4v/hypercall.h>
#include <console/console.h>
#include <ddi/ddi.h>
#include <genarch/srln/srln.h>
#include <mm/frame.h>
#include <mm/slab.h>
#include <proc/thread.h>
#include <sysinfo/sysinfo.h>
#include <the.h>

alignas(NIAGARA_BUFFER_SIZE) niagara_output_buffer_t output_buffer;
alignas(NIAGARA_BUFFER_SIZE) niagara_input_buffer_t input_buffer;

static parea_t outbuf_parea;
static parea_t inbuf_parea;

static niagara_instance_t *instance = nullptr;
static outdev_t *niagara_dev = nullptr;

static const outdev_operations_t niagara_ops = {niagara_putchar, nullptr};

static void niagara_putbyte(uint8_t byte)
{
	// A busy console takes nothing: offer the byte again.
	while (hypercall_fast(CONS_PUTCHAR, byte) == HV_EWOULDBLOCK)
		;
}

// The console takes bytes: a wide character goes out as UTF-8.
static void niagara_putwchar(wchar_t ch)
{
	uint32_t c = static_cast<uint32_t>(ch);
	if (c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
		c = '?';
	if (c < 0x80) {
		niagara_putbyte(static_cast<uint8_t>(c));
	} else if (c < 0x800) {
		niagara_putbyte(static_cast<uint8_t>(0xc0 | (c >> 6)));
		niagara_putbyte(static_cast<uint8_t>(0x80 | (c & 0x3f)));
	} else if (c < 0x10000) {
		niagara_putbyte(static_cast<uint8_t>(0xe0 | (c >> 12)));
		niagara_putbyte(static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3f)));
		niagara_putbyte(static_cast<uint8_t>(0x80 | (c & 0x3f)));
	} else {
		niagara_putbyte(static_cast<uint8_t>(0xf0 | (c >> 18)));
		niagara_putbyte(static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3f)));
		niagara_putbyte(static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3f)));
		niagara_putbyte(static_cast<uint8_t>(0x80 | (c & 0x3f)));
	}
}

void niagara_putchar(outdev_t *, wchar_t ch, bool is_silent)
{
	// User space owns the console and draws it through the output ring.
	if (is_silent)
		return;
	niagara_putwchar(ch);
	if (ch == '\n')
		niagara_putbyte('\r');
}

// What user space placed in the output ring goes to the hypervisor.
static void niagara_drain_output()
{
	// The indices live in a page user space writes: never trust one beyond the ring.
	uint64_t read = output_buffer.read_ptr % OUTPUT_BUFFER_SIZE;
	while (read != output_buffer.write_ptr % OUTPUT_BUFFER_SIZE) {
		niagara_putbyte(static_cast<uint8_t>(output_buffer.data[read]));
		read = (read + 1) % OUTPUT_BUFFER_SIZE;
		output_buffer.read_ptr = read;
	}
}

static void niagara_poll_input(niagara_instance_t *inst)
{
	uint64_t ch;
	if (hypercall_fast(CONS_GETCHAR, 0, 0, 0, 0, 0, &ch) != HV_EOK)
		return;

	if (!silent) {
		indev_t *srlnin = inst->srlnin;
		if (srlnin)
			indev_push_character(srlnin, static_cast<wchar_t>(ch));
		return;
	}

	// Not checked for a full ring: a reader that falls behind loses the oldest characters.
	uint64_t write = input_buffer.write_ptr % INPUT_BUFFER_SIZE;
	input_buffer.data[write] = static_cast<char>(ch);
	// The character is in place before user space can see the index move.
	__atomic_thread_fence(__ATOMIC_RELEASE);
	input_buffer.write_ptr = (write + 1) % INPUT_BUFFER_SIZE;
}

void kniagarapoll(void *arg)
{
	niagara_instance_t *inst = static_cast<niagara_instance_t *>(arg);
	for (;;) {
		niagara_drain_output();
		niagara_poll_input(inst);
		// The console raises no interrupts: look again in 10 ms.
		thread_usleep(10000);
	}
}

static void niagara_publish()
{
	output_buffer.read_ptr = 0;
	output_buffer.write_ptr = 0;
	input_buffer.write_ptr = 0;
	input_buffer.read_ptr = 0;

	sysinfo_set_item_val("fb.kind", nullptr, 5);

	sysinfo_set_item_val("niagara.outbuf.address", nullptr, KA2PA(&output_buffer));
	sysinfo_set_item_val("niagara.outbuf.size", nullptr, NIAGARA_BUFFER_SIZE);
	sysinfo_set_item_val("niagara.outbuf.datasize", nullptr, OUTPUT_BUFFER_SIZE);

	sysinfo_set_item_val("niagara.inbuf.address", nullptr, KA2PA(&input_buffer));
	sysinfo_set_item_val("niagara.inbuf.size", nullptr, NIAGARA_BUFFER_SIZE);
	sysinfo_set_item_val("niagara.inbuf.datasize", nullptr, INPUT_BUFFER_SIZE);

	outbuf_parea.pbase = KA2PA(&output_buffer);
	outbuf_parea.frames = 1;
	outbuf_parea.unpriv = false;
	ddi_parea_register(&outbuf_parea);

	inbuf_parea.pbase = KA2PA(&input_buffer);
	inbuf_parea.frames = 1;
	inbuf_parea.unpriv = false;
	ddi_parea_register(&inbuf_parea);
}

niagara_instance_t *niagarain_init()
{
	bool created = false;
	if (instance == nullptr) {
		niagara_instance_t *inst = static_cast<niagara_instance_t *>(
		    malloc(sizeof(niagara_instance_t), FRAME_ATOMIC));
		if (inst == nullptr)
			return nullptr;
		inst->srlnin = nullptr;
		inst->thread = thread_create(kniagarapoll, inst, TASK, 0, "kniagarapoll", true);
		if (inst->thread == nullptr) {
			free(inst);
			return nullptr;
		}
		instance = inst;
		created = true;

		niagara_publish();

		niagara_dev = static_cast<outdev_t *>(malloc(sizeof(outdev_t), FRAME_ATOMIC));
		if (niagara_dev) {
			outdev_initialize("niagara_dev", niagara_dev, &niagara_ops);
			stdout_wire(niagara_dev);
		}
	}

	srln_instance_t *srln = srln_init();
	if (srln) {
		indev_t *sink = stdin_wire();
		instance->srlnin = srln_wire(srln, sink);
	}

	// Only the call that created the thread starts it: a ready thread made ready again would be
	// queued twice.
	if (created)
		thread_ready(instance->thread);
	return instance;
}
