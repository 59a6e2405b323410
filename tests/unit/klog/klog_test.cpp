// putchar and the kernel log: the ring, and characters printed before any output device.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "kernel_names.h"
// The kernel's standard output, renamed in this program (see CMakeLists.txt).
#undef stdout
#define stdout kernel_stdout
#include <console/chardev.h>
#include <console/console.h>
#include <ipc/event.h>
#include <the.h>

// The platform's early output: whether it shows characters, and what it showed.
static bool early_shows = false;
static std::wstring early_out;

bool early_putchar(wchar_t ch)
{
	if (early_shows)
		early_out += ch;
	return early_shows;
}

// The kernel-log event as the log sees it: a subscriber or not, and what it was told.
static bool klog_subscribed = false;
static std::vector<std::array<sysarg_t, 3>> klog_events;

bool event_is_subscribed(event_type_t evno)
{
	return evno == EVENT_KLOG && klog_subscribed;
}

void event_notify(event_type_t evno, sysarg_t a1, sysarg_t a2, sysarg_t a3, sysarg_t, sysarg_t)
{
	if (evno == EVENT_KLOG)
		klog_events.push_back({a1, a2, a3});
}

namespace
{

std::wstring device_out;

void device_write(outdev_t *, wchar_t ch, bool)
{
	device_out += ch;
}

const outdev_operations_t device_ops = {device_write, nullptr};

std::wstring log_contents()
{
	std::wstring s;
	for (size_t i = 0; i < klog_len; i++)
		s += klog[(klog_start + i) % KLOG_LENGTH];
	return s;
}

void print(const std::wstring &s)
{
	for (wchar_t ch : s)
		putchar(ch);
}

// One test per process state: the log, the early output and the wiring are global.
TEST(Klog, WrapsKeepingTheNewestCharacters)
{
	the_initialize(THE);
	for (size_t i = 0; i < KLOG_LENGTH + 808; i++)
		putchar(static_cast<wchar_t>('a' + i % 26));
	EXPECT_EQ(klog_len, static_cast<size_t>(KLOG_LENGTH));
	EXPECT_EQ(klog_start, 808u);
	// The oldest left is the 809th printed.
	EXPECT_EQ(klog[klog_start], static_cast<wchar_t>('a' + 808 % 26));
	EXPECT_EQ(THE->preemption_disabled, 0u);
}

TEST(KlogDeathTest, CharactersBeforeTheFirstDeviceReachItInOrder)
{
	// Fresh process state for each scenario.
	auto scenario = [] {
		the_initialize(THE);
		early_shows = false;
		print(L"abc");
		static outdev_t dev;
		outdev_initialize("dev", &dev, &device_ops);
		stdout_wire(&dev);
		putchar(L'd');
		putchar(L'\x263a');
		bool ok = device_out == L"abcd\x263a" && log_contents() == L"abcd\x263a";
		std::exit(ok ? 0 : 1);
	};
	EXPECT_EXIT(scenario(), ::testing::ExitedWithCode(0), "");
}

TEST(KlogDeathTest, CharactersShownEarlyAreNotRepeated)
{
	auto scenario = [] {
		the_initialize(THE);
		early_shows = true;
		print(L"abc");
		static outdev_t dev;
		outdev_initialize("dev", &dev, &device_ops);
		stdout_wire(&dev);
		putchar(L'd');
		bool ok = early_out == L"abc" && device_out == L"d" && log_contents() == L"abcd";
		std::exit(ok ? 0 : 1);
	};
	EXPECT_EXIT(scenario(), ::testing::ExitedWithCode(0), "");
}

TEST(KlogDeathTest, EverySinkOfTheStandardOutputWritesInOrder)
{
	auto scenario = [] {
		the_initialize(THE);
		static std::wstring second_out;
		static const outdev_operations_t second_ops = {
		    [](outdev_t *, wchar_t ch, bool) { second_out += ch; }, nullptr};
		static const outdev_operations_t silent_ops = {nullptr, nullptr};
		static outdev_t a, b, c;
		outdev_initialize("a", &a, &device_ops);
		outdev_initialize("b", &b, &silent_ops);
		outdev_initialize("c", &c, &second_ops);
		stdout_wire(&a);
		stdout_wire(&b);
		stdout_wire(&c);
		print(L"xy");
		std::exit(device_out == L"xy" && second_out == L"xy" ? 0 : 1);
	};
	EXPECT_EXIT(scenario(), ::testing::ExitedWithCode(0), "");
}

} // namespace

TEST(Klog, ASubscriberHearsOfNewTextAtEachLineOnceTheLogIsExported)
{
	klog_subscribed = true;
	klog_events.clear();
	putchar(L'a');
	putchar(L'\n');
	EXPECT_TRUE(klog_events.empty()) << "told before the log was exported";
	klog_exported();
	for (wchar_t ch : std::wstring(L"hi\n"))
		putchar(ch);
	ASSERT_EQ(klog_events.size(), 1u);
	EXPECT_EQ(klog_events[0][0], klog_start);
	EXPECT_EQ(klog_events[0][1], klog_len);
	// The characters since the last announcement, those logged before the export included.
	EXPECT_EQ(klog_events[0][2], 5u);
	putchar(L'x');
	EXPECT_EQ(klog_events.size(), 1u) << "told before the line ended";
	putchar(L'\n');
	ASSERT_EQ(klog_events.size(), 2u);
	EXPECT_EQ(klog_events[1][2], 2u);
	klog_subscribed = false;
	putchar(L'\n');
	EXPECT_EQ(klog_events.size(), 2u) << "told without a subscriber";
}
