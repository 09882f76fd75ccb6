// The link lock: the main thread and the memory cache's "Refresh" thread share the link, and a
// request's send and reply must not interleave with another's. The lock nests on its owning thread
// and does nothing while it is not active (no Refresh thread running).
#pragma once

// Takes the lock (blocks while another thread holds it); nested takes on the owner only count.
void EMU_LinkLock();
// Gives back one take; the lock is free when the owner has given back every take.
void EMU_LinkUnlock();
// Makes the lock active (together with the Refresh thread); takes made before it do not count.
void EMU_LinkLockSetup();
// Makes it inactive once the holder has let go; waits for that.
void EMU_LinkLockDisable();
bool EMU_LinkLockActive();
// How many takes the calling thread holds (0 when it does not own the lock).
int EMU_LinkLockDepth();

void EMU_ResetLinkLock();
