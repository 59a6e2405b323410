// Character output devices.
#include <console/chardev.h>

void outdev_initialize(const char *name, outdev_t *outdev, const outdev_operations_t *op)
{
	outdev->name = name;
	link_initialize(&outdev->link);
	list_initialize(&outdev->list);
	outdev->op = op;
	outdev->data = nullptr;
}
