// Host stand-in: the kernel's machine-description interface as it is.
#pragma once

#include "../../../../../../kernel/arch/sparc64/include/arch/sun4v/md.h"
