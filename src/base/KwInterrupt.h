// Whether the user asked the running call to stop (an interrupt from the
// terminal, say). The embedding program installs the check once at start;
// waits on the network poll it at short intervals. Without a check nothing
// interrupts a wait.
#pragma once

namespace kw {

// True when the call running on this thread should stop. It runs on the
// waiting thread and may keep what it needs to report the interrupt later.
using TInterruptCheck = bool (*)();

void SetInterruptCheck(TInterruptCheck check);
bool InterruptRequested();

}  // namespace kw
