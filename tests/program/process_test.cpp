#include "program/process.h"

#include <gtest/gtest.h>

namespace {

// A program asks for Enter before its console window closes only when the
// window is its own (one process on the console, as for a file dropped in
// Explorer) and it has printed something. From cmd, PowerShell or a
// script the console is shared, and without a console (0) there is no
// window at all.
TEST(ShouldWaitForEnter, OnlyOnAConsoleOfItsOwnAfterAMessage)
{
    struct Case {
        unsigned long console_processes;
        bool reported;
        bool waits;
    };
    const Case cases[] = {
        {1, true, true},  {1, false, false}, {0, true, false}, {0, false, false},
        {2, true, false}, {3, true, false},  {2, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kit::should_wait_for_enter(c.console_processes, c.reported), c.waits)
            << c.console_processes << " processes, " << (c.reported ? "reported" : "silent");
}

} // namespace
