// Host stand-in: the kernel's machine-description format constants as they are.
#pragma once

#include "../../../../../../kernel/arch/sparc64/include/arch/sun4v/md_format.h"
