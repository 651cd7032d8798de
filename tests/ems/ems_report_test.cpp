// The start-up line about expanded memory, against managers that answer in
// different ways behind int 67h.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dos/host/host_console.h"
#include "ems/ems.h"
#include "machine/machine.h"

namespace {

// A manager of the test's own, installed at vector 67h.
struct FakeManager {
    // The cases fill these fields by position, so their order matters: {0x40, 0, 0xE000, 100, 512}
    // is 100 free pages of 512. The version holds a digit in each half, 0x32 being 3.2.
    uint8_t version = 0x40;
    uint8_t frame_status = 0;
    uint16_t frame = 0xE000;
    uint16_t free_pages = 0;
    uint16_t total_pages = 0;
    int calls = 0;
};

FakeManager fake;

// Answers as the interrupt would, in the registers: the function number comes in the high byte of
// AX and the status goes back there, so for 46h a bare version byte also means status 0.
void fake_entry()
{
    machine::Registers& r = machine::interrupt_registers();
    ++fake.calls;
    switch (r.ax >> 8) {
    case 0x46:
        r.ax = fake.version;
        break;
    case 0x41:
        r.ax = uint16_t(fake.frame_status << 8);
        r.bx = fake.frame;
        break;
    case 0x42:
        r.ax = 0;
        r.bx = fake.free_pages;
        r.dx = fake.total_pages;
        break;
    default:
        r.ax = 0x8400;
    }
}

constexpr uint16_t FAKE_SEGMENT = 0x3000;

void install_fake(const FakeManager& manager, const char* name = "EMMXXXX0")
{
    machine::install(machine::Config{.ems_present = false});
    // A DOS device header has its name at offset 0Ah of the segment the vector points to, here at
    // 30000h + 0Ah = 3000Ah. The eight characters are copied without a terminator.
    std::memcpy(machine::conventional_memory() + FAKE_SEGMENT * 16 + 0x0A, name, 8);
    machine::set_vector(0x67, {fake_entry, FAKE_SEGMENT});
    fake = manager;
    // Without clearing this, a report in an earlier test would make the next one print nothing.
    ems_detected = 0;
}

std::string report(int& result)
{
    testing::internal::CaptureStdout();
    result = ems_report();
    // Text still held by the console must reach standard output before the capture ends.
    host_console_flush();
    return testing::internal::GetCapturedStdout();
}

struct ReportCase {
    const char* name;
    FakeManager manager;
    std::string expected;
};

void PrintTo(const ReportCase& c, std::ostream* os)
{
    *os << c.name;
}

class EmsReport : public testing::TestWithParam<ReportCase> {};

TEST_P(EmsReport, PrintsTheManagersAnswers)
{
    install_fake(GetParam().manager);
    int result = 0;
    EXPECT_EQ(report(result), GetParam().expected);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(ems_detected, 1);
}

// A nonzero status makes the frame print as FFFF even though BX holds E000. The 65535 counts would
// come out as -1 if they were taken as signed 16-bit values.
INSTANTIATE_TEST_SUITE_P(
    Ems, EmsReport,
    testing::Values(
        ReportCase{"Version4", {0x40, 0, 0xE000, 100, 512},
                   "EMS version 4.0 detected. Total 512 pages, free 100 pages. (fseg E000)\n"},
        ReportCase{"Version32", {0x32, 0, 0xD000, 0, 64},
                   "EMS version 3.2 detected. Total 64 pages, free 0 pages. (fseg D000)\n"},
        ReportCase{"FrameQueryFails", {0x40, 0x80, 0xE000, 1, 2},
                   "EMS version 4.0 detected. Total 2 pages, free 1 pages. (fseg FFFF)\n"},
        ReportCase{"UpperCaseHexAndLargeCounts", {0x40, 0, 0xC0A0, 65535, 65535},
                   "EMS version 4.0 detected. Total 65535 pages, free 65535 pages. (fseg C0A0)\n"}),
    [](const testing::TestParamInfo<ReportCase>& info) { return std::string(info.param.name); });

TEST(Ems, AVectorWithoutTheManagersNameIsNoManager)
{
    install_fake(FakeManager{}, "EMMXXXX1");
    // Starts at the opposite of the expected 0, so the test sees that the report sets it.
    int result = 1;
    EXPECT_EQ(report(result), "No EMS detected.\n");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(fake.calls, 0) << "int 67h is not called without a manager";
}

TEST(Ems, ASecondReportSaysNothing)
{
    install_fake(FakeManager{});
    int result = 0;
    report(result);
    int calls = fake.calls;
    EXPECT_EQ(report(result), "");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(fake.calls, calls);
}

TEST(Ems, TheMachinesOwnManagerReportsItsPages)
{
    machine::install(machine::Config{.ems_present = true, .ems_pages = 256});
    ems_detected = 0;
    int result = 0;
    EXPECT_EQ(report(result), "EMS version 4.0 detected. Total 256 pages, free 256 pages. (fseg E000)\n");
}

}  // namespace
