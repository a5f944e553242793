#pragma once
// File transfers run beside the window's drawing on the same cores. Their threads take a lower
// scheduling priority, so a frame is not kept waiting for the cores while bytes stream in; with idle
// cores the transfers run at full speed, and on a busy machine they still progress.

namespace velcarion {

// Lowers the calling thread's priority (once per thread; later calls do nothing). Threads it starts
// afterwards inherit the lower priority.
void lowerCurrentThreadPriority();

} // namespace velcarion
