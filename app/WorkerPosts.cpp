// SPDX-License-Identifier: Apache-2.0
#include "app/WorkerPosts.h"

bool TWorkerPosts::Add(TWorkerPost post) {
  std::lock_guard lock(Lock);
  Waiting.push_back(std::move(post));
  if (WakeUpQueued) {
    return false;
  }
  WakeUpQueued = true;
  return true;
}

std::vector<TWorkerPost> TWorkerPosts::Take() {
  std::vector<TWorkerPost> taken;
  std::lock_guard lock(Lock);
  taken.swap(Waiting);
  // Cleared under the same lock as the swap, so a post added later queues a new wake-up instead of
  // being stranded.
  WakeUpQueued = false;
  return taken;
}
