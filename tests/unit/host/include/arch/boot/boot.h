// Host stand-in: the kernel's boot-information record as it is.
#pragma once

#include "../../../../../../kernel/arch/sparc64/include/arch/boot/boot.h"
