#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "vexplatform/files.h"

namespace {

thread_local const VexFileContext* threadContext = nullptr;

}  // namespace

VEX_API const VexFileContext* vexSetThreadFileContext(const VexFileContext* context) {
  const VexFileContext* previous = threadContext;
  threadContext = context;
  return previous;
}

VEX_API int vexOpenModuleFile(const char* name, int flags, mode_t mode) {
  if (name == nullptr) {
    errno = EFAULT;
    return -1;
  }
  const VexFileContext* context = threadContext;
  if (context == nullptr) return ::open(name, flags, mode);
  if (context->redirectName != nullptr && context->redirectPath != nullptr &&
      std::strcmp(name, context->redirectName) == 0) {
    // The module would create its file when it is missing; the user's own file is only ever read.
    return ::openat(context->folderFd, context->redirectPath, flags & ~(O_CREAT | O_EXCL | O_TRUNC), mode);
  }
  return ::openat(context->folderFd, name, flags, mode);
}
