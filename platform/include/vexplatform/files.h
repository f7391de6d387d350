// Files a module opens by name (the News Generator's "vi_rodo.txt"), resolved for the instance that is
// being called rather than against the process's current folder.
#pragma once

#include <sys/types.h>

#include "vexplatform/types.h"

// Where the calling thread's module calls find their files. `folderFd` is an open folder (O_PATH is
// enough) against which relative names are opened, or AT_FDCWD. When `redirectName` is not null, a
// module that opens exactly that name gets `redirectPath` instead, and never creates it: a file the
// user named that is missing is a file that cannot be opened.
struct VexFileContext {
  int folderFd;
  const char* redirectName;
  const char* redirectPath;
};

// Installs `context` (owned by the caller, which keeps it alive while it is installed) for the calling
// thread; null removes it. Returns the context installed before, to be put back afterwards.
VEX_API const VexFileContext* vexSetThreadFileContext(const VexFileContext* context);

// open(2) for a module: `name` under the calling thread's file context (none: as open(2) resolves it).
// Returns a descriptor or -1 with errno set.
VEX_API int vexOpenModuleFile(const char* name, int flags, mode_t mode);
