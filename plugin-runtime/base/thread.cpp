#include "plugin-runtime/base/thread.h"

#include <memory>

namespace dral::base {

namespace {

using Work = std::move_only_function<void()>;

// The thread's entry: it owns the work from here on.
void* RunWork(void* arg) {
  const std::unique_ptr<Work> work(static_cast<Work*>(arg));
  (*work)();
  return nullptr;
}

}  // namespace

namespace internal {

std::expected<Thread, int> StartThread(ThreadCreate create, Work work) {
  auto owned = std::make_unique<Work>(std::move(work));
  pthread_t id;
  // On success the new thread owns the work; on failure it stays here and
  // is dropped unrun.
  if (const int error = create(&id, nullptr, &RunWork, owned.get()); error != 0) return std::unexpected(error);
  (void)owned.release();
  return Thread(id);
}

}  // namespace internal

void Thread::Join() {
  if (!joinable_) return;
  ::pthread_join(id_, nullptr);
  joinable_ = false;
}

void Thread::Detach() {
  if (!joinable_) return;
  ::pthread_detach(id_);
  joinable_ = false;
}

}  // namespace dral::base
