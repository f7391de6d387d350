/*
 * Passes messages to one process-wide handler and drops them while none is set.
 */
#include "internal/notice.h"

#include <mutex>

#include "vexplatform/notice.h"

namespace vex {

namespace {

struct Handler {
  std::mutex mutex;
  VexNoticeHandler handler = nullptr;
  void* context = nullptr;
};

Handler& installed() {
  // Never destroyed, so the mutex outlives static destructors.
  static auto* handler = new Handler();
  return *handler;
}

}  // namespace

void notice(const std::string& message) {
  Handler& h = installed();
  // Held through the call, so the handler must not call notice or vexSetNoticeHandler.
  std::lock_guard<std::mutex> lock(h.mutex);
  if (h.handler != nullptr) h.handler(h.context, message.c_str());
}

}  // namespace vex

VEX_API void vexSetNoticeHandler(VexNoticeHandler handler, void* context) {
  vex::Handler& h = vex::installed();
  // Waits out a running handler; afterwards notice no longer uses the old context.
  std::lock_guard<std::mutex> lock(h.mutex);
  h.handler = handler;
  h.context = context;
}
