// SPDX-License-Identifier: Apache-2.0
// Marks for ThreadSanitizer where one thread hands its work to another
// through Qt: a queued or blocking call, a thread's end signal, its wait().
// Qt synchronises these inside its own libraries, which the sanitizer does
// not instrument, so without the marks every result handed over would be
// reported as a race, and real races would drown among them. In every other
// build the marks are nothing.
//
// NXFW_HAPPENS_BEFORE(p) on the handing thread, after its last write of what
// it hands over; NXFW_HAPPENS_AFTER(p) on the receiving thread, before its
// first read of it; both with the same address (the object handed over).
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <utility>

#if defined(NXFW_TSAN)
#include <sanitizer/tsan_interface.h>

#define NXFW_HAPPENS_BEFORE(address) \
  __tsan_release(const_cast<void*>(static_cast<const volatile void*>(address)))
#define NXFW_HAPPENS_AFTER(address) \
  __tsan_acquire(const_cast<void*>(static_cast<const volatile void*>(address)))
#else
#define NXFW_HAPPENS_BEFORE(address) static_cast<void>(address)
#define NXFW_HAPPENS_AFTER(address) static_cast<void>(address)
#endif

// A request that Qt carries to another thread, with the hand-off marked
// where Qt makes it: Qt moves the request into its own closure on the
// posting thread, runs it on the receiving one, and frees it on whichever
// of the two lets go of it last. No member is read before a mark.
template <class Request>
class THandedOver {
 public:
  explicit THandedOver(Request request) : Call(std::move(request)) {}
  THandedOver(THandedOver&& other) : Call(std::move(other.Call)) { NXFW_HAPPENS_BEFORE(this); }
  ~THandedOver() { NXFW_HAPPENS_AFTER(this); }

  void operator()() {
    NXFW_HAPPENS_AFTER(this);
    Call();
    NXFW_HAPPENS_BEFORE(this);
  }

 private:
  Request Call;
};

// Runs `request` on the thread `receiver` lives on, through Qt's blocking
// queued call, and returns when it has run; the caller must be another
// thread. The request sees what the caller wrote before, the caller what the
// request wrote.
template <class Request>
void CallBlockingOnThreadOf(QObject* receiver, Request& request) {
  QMetaObject::invokeMethod(receiver, THandedOver([&request] {
                              request();
                              NXFW_HAPPENS_BEFORE(&request);
                            }),
                            Qt::BlockingQueuedConnection);
  NXFW_HAPPENS_AFTER(&request);
}

// Queues `request` to run on the thread `receiver` lives on and returns at
// once; the request sees what the caller wrote before.
template <class Request>
void PostToThreadOf(QObject* receiver, Request request) {
  QMetaObject::invokeMethod(receiver, THandedOver(std::move(request)), Qt::QueuedConnection);
}

// For a worker thread whose object lives on the main thread, called where
// its object is made: what the worker wrote before it marked
// NXFW_HAPPENS_BEFORE(thread) at the end of its run is seen by every handler
// of its finished signal connected after this call (they run after this
// one, on the main thread).
inline void MarkHandOffAtThreadEnd(QThread* thread) {
#if defined(NXFW_TSAN)
  QObject::connect(thread, &QThread::finished, thread, [thread] { NXFW_HAPPENS_AFTER(thread); });
#else
  static_cast<void>(thread);
#endif
}

// Called on the worker thread as its run begins, or by whoever connects to
// its end last: marks the hand-off once more when Qt has told every earlier
// receiver of the end, which reads the thread's object. Whoever waits for
// the thread and then marks NXFW_HAPPENS_AFTER(thread) may then free it.
// The mark captures nothing: the end is told on the thread itself, and a
// capture made by another thread would be a read the sanitizer cannot order.
inline void MarkHandOffAfterEndSignal(QThread* thread) {
#if defined(NXFW_TSAN)
  QObject::connect(
      thread, &QThread::finished, thread, [] { NXFW_HAPPENS_BEFORE(QThread::currentThread()); },
      Qt::DirectConnection);
#else
  static_cast<void>(thread);
#endif
}
