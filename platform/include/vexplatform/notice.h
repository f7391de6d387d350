// Notices: one-line remarks the platform makes where what it draws depends on the machine, such as a
// face that is not installed and the one drawing in its place. The modules never see them; a host
// that wants them installs a handler and prints them. Without a handler they are dropped.
#pragma once

#include "vexplatform/types.h"

// `message` is one line without its end, valid for the call only. The handler runs on the thread whose
// platform call made the notice, while the platform holds its text lock: it must not call back into the
// platform. A null handler drops every later notice.
using VexNoticeHandler = void (*)(void* context, const char* message);
VEX_API void vexSetNoticeHandler(VexNoticeHandler handler, void* context);
