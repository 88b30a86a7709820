#pragma once
// What Stack.cpp asks of the system (StackPosix.cpp, StackWindows.cpp):
// threads with a stack of a given size, and the bounds of a thread's stack.
#include <cstddef>
#include <cstdint>

namespace stack {

// A thread of the system (a pthread_t, a HANDLE), as a number.
using TThreadId = std::uintptr_t;

// Starts run(arg) on a new thread with a stack of stackBytes; false when no
// thread can be had.
bool StartThread(std::size_t stackBytes, void (*run)(void*), void* arg, TThreadId& thread);

// Waits for a started thread to end, and lets it go.
void JoinThread(TThreadId thread);

// The lowest address of the calling thread's stack and the stack's size;
// false when the system does not say.
bool StackBounds(const char*& low, std::size_t& size);

}  // namespace stack
