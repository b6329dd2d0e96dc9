// The Linux layer's system-call table as a test changes it, in one way: a
// SyscallTable, while it lives, puts a test's closures in place of calls
// (Hook) or the whole table in place (Replace), and when it goes the whole
// table is as it found it, every call at once, as SQLite's test_syscall
// restores all its calls with one.
#pragma once

#include "platform/posix_internal.h"

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

// The system's own calls, as the layer makes them when no test hooks one:
// what a hook passes a call on to.
inline const PosixSyscalls systemCalls = posixSyscalls;

template <auto Call> struct SyscallHook;

// The table holds plain function pointers, as the program's own calls need:
// each call gets one trampoline, which calls the closures hooked on it, the
// newest first. A closure that passes the call on through the table it
// found calls the trampoline again, which then gives it to the next closure
// below, and the last to the call the table held before any.
template <typename Result, typename... Args, Result (*PosixSyscalls::*Call)(Args...)>
struct SyscallHook<Call> {
    static inline std::vector<std::function<Result(Args...)>> closures;
    static inline Result (*below)(Args...) = nullptr;
    static inline thread_local std::size_t running = 0;
    static Result Trampoline(Args... args) {
        if (running == closures.size()) return below(args...);
        const std::size_t index = closures.size() - 1 - running;
        ++running;
        Result result = closures[index](args...);
        --running;
        return result;
    }
};

class SyscallTable {
  public:
    SyscallTable() : found(posixSyscalls) {}
    ~SyscallTable() { Restore(); }
    SyscallTable(const SyscallTable&) = delete;
    SyscallTable& operator=(const SyscallTable&) = delete;

    // Routes the call `Call` to `closure` until this table goes; a closure
    // passes the call on through `found`.
    template <auto Call, typename Closure> void Hook(Closure closure) {
        using Slot = SyscallHook<Call>;
        if (Slot::closures.empty()) Slot::below = posixSyscalls.*Call;
        Slot::closures.emplace_back(std::move(closure));
        unhooks_.push_back([] { Slot::closures.pop_back(); });
        posixSyscalls.*Call = &Slot::Trampoline;
    }
    // Every call at once: a table of the test's own.
    void Replace(const PosixSyscalls& table) { posixSyscalls = table; }
    // Back to the table as this one found it, its hooks gone.
    void Restore() {
        while (!unhooks_.empty()) {
            unhooks_.back()();
            unhooks_.pop_back();
        }
        posixSyscalls = found;
    }

    // The table as this one found it.
    const PosixSyscalls found;

  private:
    std::vector<std::function<void()>> unhooks_;
};
