// thread: the one way the runtime and its plugins start a thread. A thread
// that cannot be started is a value (the errno of the failed start), never
// an exception, and the thread is joined when its owner goes.
//
//   auto started = base::Thread::Start([&] { Send(batch); });
//   if (!started) Send(batch);      // no thread to be had: do the work here
//   ...
//   started->Join();                // or leave it to the destructor
//
// A thread whose work outlives its starter (a waiter that owns what it
// waits on) is let go with Detach. The work runs with the signal mask the
// starting thread had.
//
// The failure is an errno value, as everywhere in base: base sits below
// `errors` (which uses it), so the caller that reports the failure makes
// the errors::Error, in the words its own message needs.
#pragma once

#include <pthread.h>

#include <expected>
#include <functional>
#include <utility>

namespace dral::base {

class Thread;

namespace internal {

// How a thread is created; pthread_create in the program. Tests pass a
// function that fails to see the failure path.
using ThreadCreate = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

std::expected<Thread, int> StartThread(ThreadCreate create, std::move_only_function<void()> work);

}  // namespace internal

class Thread {
 public:
  // Runs `work` on a new thread. Fails with the errno value of the start
  // (EAGAIN when the system has no thread or no memory for its stack to
  // give); `work` is then dropped without having run.
  static std::expected<Thread, int> Start(std::move_only_function<void()> work) {
    return internal::StartThread(&::pthread_create, std::move(work));
  }

  Thread() = default;  // no thread
  ~Thread() { Join(); }
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  Thread(Thread&& other) noexcept : id_(other.id_), joinable_(std::exchange(other.joinable_, false)) {}
  // Joins the thread this one held, if any, before it takes the other's.
  Thread& operator=(Thread&& other) noexcept {
    if (this != &other) {
      Join();
      id_ = other.id_;
      joinable_ = std::exchange(other.joinable_, false);
    }
    return *this;
  }

  // True from a successful start until Join or Detach.
  bool joinable() const { return joinable_; }
  // Waits for the work to end. Nothing to wait for when not joinable.
  void Join();
  // Lets the thread run on alone; its work must own, or outlive, whatever
  // it uses. Nothing to let go when not joinable.
  void Detach();

 private:
  friend std::expected<Thread, int> internal::StartThread(internal::ThreadCreate, std::move_only_function<void()>);
  explicit Thread(pthread_t id) : id_(id), joinable_(true) {}

  pthread_t id_{};
  bool joinable_ = false;
};

}  // namespace dral::base
