// Thread identity, main-thread synchronisation and the module's own file.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <string>

#include "base/KwPointerUtils.h"

namespace kw {

// The calling thread is the process's main thread.
bool IsMainThread();
// ThreadId is the calling thread's id.
bool IsCurrentThread(pthread_t threadId);

class TKwThread;

// Runs Code(Data) on the main thread and waits for it. On the main thread
// the call runs at once; other threads queue it until the main thread calls
// CheckSynchronize. An exception raised by the callback is passed on to the
// caller. The thread argument only names the caller.
void SynchronizeCall(TKwThread* thread, TCallbackProc code, void* data);
void SynchronizeCall(TCallbackProc code);
void SynchronizeCall(TCallbackProc code, void* data);
// Main thread only: runs the queued calls, waiting up to timeoutMs for the
// first one. True when any call ran.
bool CheckSynchronize(uint32_t timeoutMs = 0);

// The directory (with its final "/") and the file name of the shared object
// or program holding this code; a symbolic link is replaced by its target.
// Empty when the loader cannot tell.
std::string GetModuleDirectory();
std::string GetModuleFileName();

}  // namespace kw
