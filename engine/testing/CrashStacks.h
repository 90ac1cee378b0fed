// A test executable that aborts (an assertion, a pure virtual call, an
// uncaught exception) or dies of a fatal signal (a bad address, a bus
// error, an arithmetic or illegal-instruction fault) writes the stack of
// every one of its threads to stderr first, so that a failure seen once in
// a CTest log names its cause. The process still ends by the same signal.
#pragma once

namespace travik::test
{

// Installs the handlers (once; later calls do nothing). Under
// AddressSanitizer or ThreadSanitizer it does nothing: their own reports
// stay as they are.
void printStacksOnCrash();

} // namespace travik::test
