#include "Stack.h"

#include <exception>

#include "Exception.h"
#include "StackParts.h"

namespace {

constexpr std::size_t SafetyMargin = 256 * 1024;

thread_local const char* tStackLimit = nullptr;

const char* FindStackLimit() {
  const char* low = nullptr;
  std::size_t size = 0;
  if (!stack::StackBounds(low, size) || low == nullptr || size <= 2 * SafetyMargin) {
    // Unknown bounds: assume the usual 8 MiB below the current frame.
    char here;
    return &here - (8u << 20) + SafetyMargin;
  }
  return low + SafetyMargin;
}

struct ThreadWork {
  const std::function<void()>* Work;
  std::exception_ptr Failure;
};

void ThreadMain(void* arg) {
  auto* tw = static_cast<ThreadWork*>(arg);
  try {
    (*tw->Work)();
  } catch (...) {
    tw->Failure = std::current_exception();
  }
}

}  // namespace

void CheckStack() {
  if (tStackLimit == nullptr) tStackLimit = FindStackLimit();
  char here;
  if (&here < tStackLimit) throw ENestingTooDeep();
}

void RunWithLargeStack(const std::function<void()>& work, std::size_t stackBytes) {
  ThreadWork tw{&work, nullptr};
  stack::TThreadId thread = 0;
  if (!stack::StartThread(stackBytes, ThreadMain, &tw, thread)) {
    // No thread to be had: run here, where the guard keeps the stack safe.
    work();
    return;
  }
  stack::JoinThread(thread);
  if (tw.Failure) std::rethrow_exception(tw.Failure);
}

struct TWorkerThread::TState {
  std::function<void()> Work;
  ThreadWork Shared{nullptr, nullptr};
  stack::TThreadId Thread = 0;
  bool Started = false;
  bool Joined = false;
};

TWorkerThread::TWorkerThread(std::function<void()> work, std::size_t stackBytes)
    : State(std::make_unique<TState>()) {
  State->Work = std::move(work);
  State->Shared.Work = &State->Work;
  State->Started = stack::StartThread(stackBytes, ThreadMain, &State->Shared, State->Thread);
}

TWorkerThread::~TWorkerThread() {
  if (State->Started && !State->Joined) stack::JoinThread(State->Thread);
}

bool TWorkerThread::HasThread() const { return State->Started; }

void TWorkerThread::Join() {
  if (State->Joined) return;
  State->Joined = true;
  if (!State->Started) {
    State->Work();
    return;
  }
  stack::JoinThread(State->Thread);
  if (State->Shared.Failure) std::rethrow_exception(State->Shared.Failure);
}

void RunBoth(const std::function<void()>& here, const std::function<void()>& beside, std::size_t besideStackBytes) {
  TWorkerThread other(beside, besideStackBytes);
  here();  // should it raise, other's destructor still waits for beside
  other.Join();
}
