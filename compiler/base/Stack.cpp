#include "Stack.h"

#include <exception>
#include <pthread.h>

#include "Exception.h"

namespace {

constexpr std::size_t SafetyMargin = 256 * 1024;

thread_local const char* tStackLimit = nullptr;

const char* FindStackLimit() {
  pthread_attr_t attr;
  void* low = nullptr;
  std::size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstack(&attr, &low, &size);
    pthread_attr_destroy(&attr);
  }
  if (low == nullptr || size <= 2 * SafetyMargin) {
    // Unknown bounds: assume the usual 8 MiB below the current frame.
    char here;
    return &here - (8u << 20) + SafetyMargin;
  }
  return static_cast<const char*>(low) + SafetyMargin;
}

struct ThreadWork {
  const std::function<void()>* Work;
  std::exception_ptr Failure;
};

void* ThreadMain(void* arg) {
  auto* tw = static_cast<ThreadWork*>(arg);
  try {
    (*tw->Work)();
  } catch (...) {
    tw->Failure = std::current_exception();
  }
  return nullptr;
}

}  // namespace

void CheckStack() {
  if (tStackLimit == nullptr) tStackLimit = FindStackLimit();
  char here;
  if (&here < tStackLimit) throw ENestingTooDeep();
}

void RunWithLargeStack(const std::function<void()>& work, std::size_t stackBytes) {
  ThreadWork tw{&work, nullptr};
  pthread_attr_t attr;
  pthread_t thread;
  bool started = false;
  if (pthread_attr_init(&attr) == 0) {
    if (pthread_attr_setstacksize(&attr, stackBytes) == 0) {
      started = pthread_create(&thread, &attr, ThreadMain, &tw) == 0;
    }
    pthread_attr_destroy(&attr);
  }
  if (!started) {
    // No thread to be had: run here, where the guard keeps the stack safe.
    work();
    return;
  }
  pthread_join(thread, nullptr);
  if (tw.Failure) std::rethrow_exception(tw.Failure);
}

struct TWorkerThread::TState {
  std::function<void()> Work;
  ThreadWork Shared{nullptr, nullptr};
  pthread_t Thread{};
  bool Started = false;
  bool Joined = false;
};

TWorkerThread::TWorkerThread(std::function<void()> work, std::size_t stackBytes)
    : State(std::make_unique<TState>()) {
  State->Work = std::move(work);
  State->Shared.Work = &State->Work;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) == 0) {
    if (pthread_attr_setstacksize(&attr, stackBytes) == 0)
      State->Started = pthread_create(&State->Thread, &attr, ThreadMain, &State->Shared) == 0;
    pthread_attr_destroy(&attr);
  }
}

TWorkerThread::~TWorkerThread() {
  if (State->Started && !State->Joined) pthread_join(State->Thread, nullptr);
}

bool TWorkerThread::HasThread() const { return State->Started; }

void TWorkerThread::Join() {
  if (State->Joined) return;
  State->Joined = true;
  if (!State->Started) {
    State->Work();
    return;
  }
  pthread_join(State->Thread, nullptr);
  if (State->Shared.Failure) std::rethrow_exception(State->Shared.Failure);
}

void RunBoth(const std::function<void()>& here, const std::function<void()>& beside, std::size_t besideStackBytes) {
  TWorkerThread other(beside, besideStackBytes);
  here();  // should it raise, other's destructor still waits for beside
  other.Join();
}
