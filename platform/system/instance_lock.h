// The single-instance guard: a named lock held by the process that holds it
// until it ends. The system releases it with the process, even after a crash,
// so no lock is ever left stale.
//
// The lock is the user's (by user id): a second instance of the same user is
// refused, while another user of the machine, or the game run under another
// account, starts. QZ09_INSTANCE_SCOPE is for tests only: tests that start
// the program in parallel set it to a string of their own, which is appended
// to the name so that their instances do not meet each other or a game that
// is running.
#pragma once

namespace platform {

// 0 when the lock was taken; 1 when another process holds it; -1 when no
// lock could be made.
int AcquireInstanceLock(const char* name);
// Releases the lock (also done by process exit).
void ReleaseInstanceLock();

}  // namespace platform
