// How a window's reports reach its owner. An engine calls its handlers from inside its own
// callbacks, where a navigation started, a reload or the window's end can be lost or pull the
// engine's objects from under it. So every report arrives on a fresh turn of the loop, in the
// order the engine made them, and none once the window is gone. The one report told at once is
// the start of a load: the program's scripts must reach the page the engine is leaving before it
// goes on (and the program does nothing then that could pull the engine's objects away). The
// questions the engine waits for (the handlers that return an answer) are asked at once and must
// not act on the window; what the program then does about a key or a wheel turn it took arrives
// as a report.
#pragma once

#include "platform/event_loop.h"
#include "platform/window.h"

namespace sonalto::platform {

// The handlers an engine's window calls, given its owner's. `window` goes stale with the window.
WindowHandlers delivered_later(WindowHandlers owner, EventLoop& loop, CancelScope::Token window);

// A script's answer, on a fresh turn of the loop. It always arrives, the window gone or not: its
// caller is waiting for it.
Window::TruthDone answered_later(Window::TruthDone done, EventLoop& loop);

}  // namespace sonalto::platform
