#pragma once
// Guarding the machine stack. The walks over nested groups and over chains of
// productions named at first positions recurse once per level; instead of
// overflowing, they raise ENestingTooDeep when little room is left.
#include <cstddef>
#include <functional>

// Raises ENestingTooDeep when the calling thread has less than a safety margin
// of stack left. Cheap: one comparison after the first call on a thread.
void CheckStack();

// Runs work on a thread with a large stack and waits for it; an exception
// that leaves work is raised again on the calling thread.
void RunWithLargeStack(const std::function<void()>& work, std::size_t stackBytes = std::size_t{256} << 20);
