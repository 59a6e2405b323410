// The machine's countdown device, published for a user-space driver.
#pragma once

// Finds the device in the machine description, registers its registers as a physical area
// (for tasks with CAP_MEM_MANAGER), enables its interrupt and publishes "countdown.address",
// "countdown.size" and "countdown.inr" in sysinfo. A machine without one publishes nothing.
void countdown_init();
