// The system-call table shared by the kernel, the user runtime and the tests: number, name and
// the kernel's handler of every call, in table order. The order is the user interface.
//
// SYSCALL_LIST(X) expands X(number, name, fn) once per call. Calls whose subsystem is not
// built yet name sys_unsupported, which answers ENOTSUP from their place in the table.
#pragma once

#define SYSCALL_LIST(X) \
	X(0, klog, sys_klog) \
	X(1, tls_set, sys_tls_set) \
	X(2, thread_create, sys_thread_create) \
	X(3, thread_exit, sys_thread_exit) \
	X(4, thread_get_id, sys_thread_get_id) \
	X(5, thread_usleep, sys_thread_usleep) \
	X(6, task_get_id, sys_task_get_id) \
	X(7, task_set_name, sys_task_set_name) \
	X(8, task_kill, sys_task_kill) \
	X(9, task_exit, sys_task_exit) \
	X(10, program_spawn_loader, sys_program_spawn_loader) \
	X(11, futex_sleep, sys_futex_sleep) \
	X(12, futex_wakeup, sys_futex_wakeup) \
	X(13, smc_coherence, sys_smc_coherence) \
	X(14, as_area_create, sys_as_area_create) \
	X(15, as_area_resize, sys_as_area_resize) \
	X(16, as_area_change_flags, sys_as_area_change_flags) \
	X(17, as_area_destroy, sys_as_area_destroy) \
	X(18, as_get_unmapped_area, sys_as_get_unmapped_area) \
	X(19, ipc_call_sync_fast, sys_ipc_call_sync_fast) \
	X(20, ipc_call_sync_slow, sys_ipc_call_sync_slow) \
	X(21, ipc_call_async_fast, sys_ipc_call_async_fast) \
	X(22, ipc_call_async_slow, sys_ipc_call_async_slow) \
	X(23, ipc_answer_fast, sys_ipc_answer_fast) \
	X(24, ipc_answer_slow, sys_ipc_answer_slow) \
	X(25, ipc_forward_fast, sys_ipc_forward_fast) \
	X(26, ipc_forward_slow, sys_ipc_forward_slow) \
	X(27, ipc_wait_for_call, sys_ipc_wait_for_call) \
	X(28, ipc_poke, sys_ipc_poke) \
	X(29, ipc_hangup, sys_ipc_hangup) \
	X(30, ipc_connect_kbox, sys_ipc_connect_kbox) \
	X(31, event_subscribe, sys_event_subscribe) \
	X(32, cap_grant, sys_cap_grant) \
	X(33, cap_revoke, sys_cap_revoke) \
	X(34, device_assign_devno, sys_device_assign_devno) \
	X(35, physmem_map, sys_physmem_map) \
	X(36, iospace_enable, sys_iospace_enable) \
	X(37, register_irq, sys_register_irq) \
	X(38, unregister_irq, sys_unregister_irq) \
	X(39, sysinfo_get_tag, sys_sysinfo_get_tag) \
	X(40, sysinfo_get_value, sys_sysinfo_get_value) \
	X(41, sysinfo_get_data_size, sys_sysinfo_get_data_size) \
	X(42, sysinfo_get_data, sys_sysinfo_get_data) \
	X(43, debug_enable_console, sys_debug_enable_console) \
	X(44, debug_disable_console, sys_debug_disable_console)

// SYS_KLOG, SYS_TLS_SET, ...: the numbers by name, for the user runtime's stubs and the tests.
enum syscall_number_t : unsigned long {
#define SYSCALL_NUMBER_ENUM(nr, name, fn) SYS_##name = nr,
	SYSCALL_LIST(SYSCALL_NUMBER_ENUM)
#undef SYSCALL_NUMBER_ENUM
};

#define SYSCALL_NUMBER_COUNT(nr, name, fn) +1
constexpr unsigned long SYSCALL_COUNT = 0 SYSCALL_LIST(SYSCALL_NUMBER_COUNT);
#undef SYSCALL_NUMBER_COUNT

static_assert(SYSCALL_COUNT == 45, "the table holds exactly 45 calls");
// The list is in table order: entry i carries number i.
constexpr bool syscall_list_in_order()
{
	const unsigned long numbers[] = {
#define SYSCALL_NUMBER_ITEM(nr, name, fn) nr,
	    SYSCALL_LIST(SYSCALL_NUMBER_ITEM)
#undef SYSCALL_NUMBER_ITEM
	};
	for (unsigned long i = 0; i < sizeof(numbers) / sizeof(numbers[0]); i++) {
		if (numbers[i] != i)
			return false;
	}
	return true;
}
static_assert(syscall_list_in_order(), "numbers run from 0 in order, without gaps");

// The largest trap number user space can use for a system call.
constexpr unsigned long SYSCALL_TRAP_MAX = 127;

// sys_klog: the longest text one call may log.
constexpr unsigned long KLOG_MAX_SIZE = 8192;
