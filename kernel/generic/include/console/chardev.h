// Character output devices: a console driver's sink, and the standard output that fans out to them.
#pragma once

#include <adt/list.h>
#include <typedefs.h>

struct outdev_t;

struct outdev_operations_t {
	void (*write)(outdev_t *dev, wchar_t ch, bool silent);  // one character; may be null
	void (*redraw)(outdev_t *dev);  // repaint after user space used it; may be null
};

struct outdev_t {
	const char *name;
	link_t link;  // in the standard output's list of sinks
	link_t list;  // sinks (the standard output only)
	const outdev_operations_t *op;
	void *data;
};

void outdev_initialize(const char *name, outdev_t *outdev, const outdev_operations_t *op);

// The standard output, null until a driver wires a sink into it. (Not in console.h: host tests
// that include it alongside the C library's stdout.)
extern outdev_t *stdout;
outdev_t *stdout_wire(outdev_t *outdev);
