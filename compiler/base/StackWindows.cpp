// The Windows side of StackParts.h. A thread's stack size is what it
// reserves (STACK_SIZE_PARAM_IS_A_RESERVATION): pages are committed as the
// stack grows into them, as on POSIX.
#include <process.h>
#include <windows.h>

#include <memory>

#include "Stack.h"
#include "StackParts.h"

namespace stack {

namespace {

struct TStart {
  void (*Run)(void*);
  void* Arg;
};

unsigned __stdcall ThreadEntry(void* arg) {
  const std::unique_ptr<TStart> start(static_cast<TStart*>(arg));
  start->Run(start->Arg);
  return 0;
}

}  // namespace

bool StartThread(std::size_t stackBytes, void (*run)(void*), void* arg, TThreadId& thread) {
  auto start = std::make_unique<TStart>(TStart{run, arg});
  const std::uintptr_t handle = _beginthreadex(nullptr, static_cast<unsigned>(stackBytes), ThreadEntry, start.get(),
                                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (handle == 0) return false;
  start.release();  // the thread's now
  thread = handle;
  return true;
}

void JoinThread(TThreadId thread) {
  const auto handle = reinterpret_cast<HANDLE>(thread);
  ::WaitForSingleObject(handle, INFINITE);
  ::CloseHandle(handle);
}

bool StackBounds(const char*& low, std::size_t& size) {
  ULONG_PTR bottom = 0;
  ULONG_PTR top = 0;
  ::GetCurrentThreadStackLimits(&bottom, &top);
  low = reinterpret_cast<const char*>(bottom);
  size = static_cast<std::size_t>(top - bottom);
  return bottom != 0 && top > bottom;
}

}  // namespace stack

void WaitForChange(const std::atomic<int>& state, int old) {
  static_assert(sizeof(std::atomic<int>) == sizeof(int) && std::atomic<int>::is_always_lock_free);
  while (state.load() == old)
    ::WaitOnAddress(const_cast<std::atomic<int>*>(&state), &old, sizeof old, INFINITE);
}

void WakeWaiters(std::atomic<int>& state) { ::WakeByAddressAll(&state); }
