#pragma once
// Guarding the machine stack. The walks over nested groups and over chains of
// productions named at first positions recurse once per level; instead of
// overflowing, they raise ENestingTooDeep when little room is left.
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>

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

// A thread that runs one piece of work beside the caller, on a large stack;
// Join waits for it and raises again an exception that left it.
// When no thread can be had, the work runs in Join, on the caller's thread.
// Destroying an unjoined one joins it and drops its exception.
class TWorkerThread {
public:
  explicit TWorkerThread(std::function<void()> work, std::size_t stackBytes = LargeStackBytes);
  TWorkerThread(const TWorkerThread&) = delete;
  TWorkerThread& operator=(const TWorkerThread&) = delete;
  ~TWorkerThread();
  void Join();
  // Whether the work runs on a thread of its own (else it waits for Join).
  bool HasThread() const;

private:
  struct TState;
  std::unique_ptr<TState> State;
};

// Waiting for another thread to move a state on: WaitForChange returns once
// state holds a value other than old, WakeWaiters wakes every thread waiting
// on state. They are std::atomic<int>'s wait and notify_all, but for the
// system's own waiting where libstdc++ has no futex to build them on (its
// waits there can miss a wake-up).
void WaitForChange(const std::atomic<int>& state, int old);
void WakeWaiters(std::atomic<int>& state);

// Fork and join: runs beside on a thread of its own (with a stack of
// besideStackBytes) while here runs on the calling thread, and returns when
// both are done; raises again what here raised, else what beside raised.
void RunBoth(const std::function<void()>& here, const std::function<void()>& beside, std::size_t besideStackBytes);
