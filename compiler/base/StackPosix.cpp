// The POSIX side of StackParts.h: pthreads.
#include <pthread.h>

#include <memory>

#include "Stack.h"
#include "StackParts.h"

namespace stack {

namespace {

struct TStart {
  void (*Run)(void*);
  void* Arg;
};

void* ThreadEntry(void* arg) {
  const std::unique_ptr<TStart> start(static_cast<TStart*>(arg));
  start->Run(start->Arg);
  return nullptr;
}

}  // namespace

bool StartThread(std::size_t stackBytes, void (*run)(void*), void* arg, TThreadId& thread) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  bool started = false;
  if (pthread_attr_setstacksize(&attr, stackBytes) == 0) {
    auto start = std::make_unique<TStart>(TStart{run, arg});
    pthread_t id;
    started = pthread_create(&id, &attr, ThreadEntry, start.get()) == 0;
    if (started) {
      start.release();  // the thread's now
      thread = static_cast<TThreadId>(id);
    }
  }
  pthread_attr_destroy(&attr);
  return started;
}

void JoinThread(TThreadId thread) { pthread_join(static_cast<pthread_t>(thread), nullptr); }

bool StackBounds(const char*& low, std::size_t& size) {
  pthread_attr_t attr;
  void* bottom = nullptr;
  size = 0;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return false;
  pthread_attr_getstack(&attr, &bottom, &size);
  pthread_attr_destroy(&attr);
  low = static_cast<const char*>(bottom);
  return true;
}

}  // namespace stack

void WaitForChange(const std::atomic<int>& state, int old) { state.wait(old); }

void WakeWaiters(std::atomic<int>& state) { state.notify_all(); }
