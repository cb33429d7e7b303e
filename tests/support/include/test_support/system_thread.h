// A thread that the system starts itself (pthread_create, CreateThread), not the C++ library, as
// a host's own threads are: on Windows such a thread's thread-local data is freed at a later
// point of its end than a std::thread's.
#pragma once

namespace tolvane::test {

// Runs `body(argument)` on a new system thread and waits for the thread's end. False when the
// thread could not be started.
bool RunOnSystemThread(void (*body)(void*), void* argument);

}  // namespace tolvane::test
