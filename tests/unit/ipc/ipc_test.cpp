// IPC records and slots on the host: the message layout user space sees, call identifiers and
// their kind bits, and which phone slot an allocation hands out.
#include <gtest/gtest.h>

#include "host_errno.h"
#include <ipc/ipcrsc.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace
{

TEST(IpcAbi, MessageWordsAndKindBitsAreWhereUserSpaceLooks)
{
	EXPECT_EQ(sizeof(ipc_data_t), 64u);
	EXPECT_EQ(offsetof(ipc_data_t, task), 6 * sizeof(uint64_t));
	EXPECT_EQ(offsetof(ipc_data_t, phone), 7 * sizeof(uint64_t));
	EXPECT_EQ(IPC_CALLID_ANSWERED, 1u);
	EXPECT_EQ(IPC_CALLID_NOTIFICATION, 2u);
	EXPECT_EQ(IPC_CALLRET_FATAL, static_cast<uint64_t>(-1));
	EXPECT_EQ(IPC_CALLRET_TEMPORARY, static_cast<uint64_t>(-2));
}

TEST(IpcCallId, KindBitsNeverTouchTheRecordAddress)
{
	alignas(call_t) static call_t calls[3];
	for (call_t &call : calls) {
		sysarg_t address = reinterpret_cast<sysarg_t>(&call);
		ASSERT_EQ(address & IPC_CALLID_KIND_MASK, 0u);
		for (sysarg_t kind : {sysarg_t{0}, IPC_CALLID_ANSWERED, IPC_CALLID_NOTIFICATION}) {
			sysarg_t id = ipc_callid(&call, kind);
			EXPECT_EQ(id & IPC_CALLID_KIND_MASK, kind);
			EXPECT_EQ(id & ~IPC_CALLID_KIND_MASK, address);
		}
	}
	// A request's identifier is the record's address itself, and no kind looks like another.
	EXPECT_EQ(ipc_callid(&calls[0], 0), reinterpret_cast<sysarg_t>(&calls[0]));
	EXPECT_NE(ipc_callid(&calls[0], IPC_CALLID_ANSWERED),
	    ipc_callid(&calls[0], IPC_CALLID_NOTIFICATION));
	EXPECT_EQ(IPC_CALLID_ANSWERED & IPC_CALLID_NOTIFICATION, 0u);
}

struct Slot {
	ipc_phone_state_t state;
	uint64_t active_calls;
};

struct PickCase {
	const char *name;
	const char *what;
	std::vector<Slot> slots;
	int expected; // index handed out, or -1
};

void PrintTo(const PickCase &c, std::ostream *os)
{
	*os << c.name;
}

class PhoneSlotPick : public ::testing::TestWithParam<PickCase>
{
};

TEST_P(PhoneSlotPick, HandsOutTheFirstUsableSlot)
{
	const PickCase &c = GetParam();
	std::vector<phone_t> phones(c.slots.size());
	for (size_t i = 0; i < phones.size(); i++) {
		phones[i].state = c.slots[i].state;
		atomic_set(&phones[i].active_calls, c.slots[i].active_calls);
	}
	int picked = phone_slot_pick(phones.data(), phones.size());
	EXPECT_EQ(picked, c.expected) << c.what;
	for (size_t i = 0; i < phones.size(); i++) {
		ipc_phone_state_t want = c.slots[i].state;
		if (static_cast<int>(i) == picked)
			want = IPC_PHONE_CONNECTING;
		else if (want == IPC_PHONE_HUNGUP && c.slots[i].active_calls == 0 &&
		         (picked < 0 || static_cast<int>(i) < picked))
			want = IPC_PHONE_FREE; // passed on the way: collected, so free
		EXPECT_EQ(phones[i].state, want) << c.what << ", slot " << i;
	}
}

constexpr ipc_phone_state_t F = IPC_PHONE_FREE, C = IPC_PHONE_CONNECTING, K = IPC_PHONE_CONNECTED,
                            H = IPC_PHONE_HUNGUP, S = IPC_PHONE_SLAMMED;

std::vector<Slot> all(ipc_phone_state_t state, uint64_t calls = 0)
{
	return std::vector<Slot>(IPC_MAX_PHONES, Slot{state, calls});
}

std::vector<Slot> all_but(ipc_phone_state_t state, size_t index, Slot other)
{
	std::vector<Slot> v = all(state);
	v[index] = other;
	return v;
}

const PickCase pick_cases[] = {
    {"EmptyTask", "an empty task gets phone 0", all(F), 0},
    {"FirstFree", "the first free slot", {{K, 0}, {C, 0}, {F, 0}, {F, 0}}, 2},
    {"HungUpCollected", "a hung-up slot with no calls is reused", {{K, 1}, {H, 0}, {F, 0}}, 1},
    {"HungUpInFlight", "a hung-up slot with a call in flight is not", {{H, 1}, {F, 0}}, 1},
    {"Slammed", "slammed slots are not free", {{S, 0}, {S, 2}, {F, 0}}, 2},
    {"AllConnected", "32 busy slots give none", all(K, 1), -1},
    {"AllHungUpInFlight", "32 hung-up slots with calls give none", all(H, 3), -1},
    {"LastSlot", "the last slot", all_but(K, IPC_MAX_PHONES - 1, {F, 0}),
        static_cast<int>(IPC_MAX_PHONES - 1)},
};

INSTANTIATE_TEST_SUITE_P(Ipc, PhoneSlotPick, ::testing::ValuesIn(pick_cases),
    [](const ::testing::TestParamInfo<PickCase> &p) { return std::string(p.param.name); });

} // namespace
