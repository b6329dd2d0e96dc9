// A closure in place of one call of the Linux layer's system-call table, for
// one test. The table holds plain function pointers, as the program's own
// calls need; each call gets one trampoline that calls the closure kept for
// it, so a test's hook can keep its state in the test's own variables.
#pragma once

#include "platform/posix_internal.h"

#include <functional>
#include <utility>

template <auto Call> struct SyscallHook;

template <typename Result, typename... Args, Result (*PosixSyscalls::*Call)(Args...)>
struct SyscallHook<Call> {
    static inline std::function<Result(Args...)> closure;
    static Result Trampoline(Args... args) { return closure(args...); }
};

// Routes the call `Call` of posixSyscalls to `closure` until the table is
// restored, as each test's fixture does when it ends.
template <auto Call, typename Closure> void Hook(Closure closure) {
    SyscallHook<Call>::closure = std::move(closure);
    posixSyscalls.*Call = &SyscallHook<Call>::Trampoline;
}
