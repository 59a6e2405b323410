/* The machine's countdown device: how the machine description names it and its registers, shared
 * by the machine, the kernel and the drivers and test programs. */
#pragma once

#include "hv_abi.h"

/*
 * The device is a "virtual-device" node below the root's "virtual-devices" node of the machine
 * description, with "name" "countdown", "compatible" "corvane,countdown", "device-type" "timer",
 * "cfg-handle" (its devhandle for INTR_DEVINO2SYSINO), "ino" (its devino) and "reg" (data: the
 * big-endian 64-bit real address and size of its registers).
 */
#define COUNTDOWN_MD_COMPATIBLE "corvane,countdown"

/* Where this machine puts it. */
#define COUNTDOWN_BASE HV_NUM(0x8000000000)
#define COUNTDOWN_SIZE HV_NUM(0x2000)
#define COUNTDOWN_DEVHANDLE HV_NUM(0x1)
#define COUNTDOWN_DEVINO HV_NUM(0x10)

/*
 * Registers: 32 bits each, big-endian, at these offsets (narrower accesses reach their bytes;
 * everything else in the range reads 0 and ignores writes).
 *
 * COUNT: %stick ticks to count (one per instruction on the virtual clock). Written while
 *   stopped it is the next run's length; written while running it restarts the run from the new
 *   value. Reads the ticks left while running, else the value last written.
 * CONTROL: RUN starts counting down from COUNT (COUNT 0 expires at once) and reads 1 until the
 *   count reaches zero; writing RUN clear stops it. IE lets the device interrupt.
 * STATUS: EXPIRED is set when the count reaches zero and stays set until written with 1
 *   (write-to-clear). The interrupt line is asserted while EXPIRED and IE are both set.
 * EXPIRIES: how many times the count reached zero (read only, wraps).
 * ID: COUNTDOWN_ID (read only).
 */
#define COUNTDOWN_COUNT 0x00
#define COUNTDOWN_CONTROL 0x04
#define COUNTDOWN_STATUS 0x08
#define COUNTDOWN_EXPIRIES 0x0c
#define COUNTDOWN_ID_REG 0x10

#define COUNTDOWN_CONTROL_RUN 0x1
#define COUNTDOWN_CONTROL_IE 0x2
#define COUNTDOWN_STATUS_EXPIRED 0x1
#define COUNTDOWN_ID 0x434e5444 /* "CNTD" */
