// Kernel text output: putchar and the kernel log it records into.
#pragma once

#include <typedefs.h>

#define KLOG_PAGES 4
#define KLOG_LENGTH (KLOG_PAGES * 8192 / 4)
#define KLOG_LATENCY 8

// Logs one wide character and prints it; callable from any context, interrupts disabled or not.
void putchar(wchar_t ch);

// The log: a ring of KLOG_LENGTH 32-bit characters; the machine's --dump-klog reads these symbols.
extern "C" wchar_t klog[KLOG_LENGTH];
extern "C" size_t klog_start;
extern "C" size_t klog_len;

// Whether user space owns the console (output devices then draw nothing).
extern bool silent;

void klog_update();

// The log is exported (klog_init): from now on user space is told of new text.
void klog_exported();

// The platform's output before any device exists. True when the character reached the console
// that the devices will draw on, so it need not be written again once one is wired.
bool early_putchar(wchar_t ch);
