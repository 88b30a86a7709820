#pragma once
// Guarding the machine stack. The walks over nested groups and over chains of
// productions named at first positions recurse once per level; instead of
// overflowing, they raise ENestingTooDeep when little room is left.
#include <cstddef>
#include <functional>

// Raises ENestingTooDeep when the calling thread has less than a safety margin
// of stack left. Cheap: one comparison after the first call on a thread.
void CheckStack();

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer leaves the stack of a thread larger than 64 MiB poisoned
// after an exception, and then reports errors that are not there.
inline constexpr std::size_t LargeStackBytes = std::size_t{60} << 20;
#else
inline constexpr std::size_t LargeStackBytes = std::size_t{256} << 20;
#endif

// Runs work on a thread with a large stack and waits for it; an exception
// that leaves work is raised again on the calling thread.
void RunWithLargeStack(const std::function<void()>& work, std::size_t stackBytes = LargeStackBytes);
