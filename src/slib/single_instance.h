#pragma once
// Keeps a program to one running instance. The first instance claims a name;
// a later start leaves a short message for it in a named shared-memory block
// and fails with SingleInstanceAlreadyRunning; the first instance collects
// the message with takeMessage.
//
// Kernel objects (names composed exactly so, so that every instance finds
// them): the mutex "Local/CVN_mut_" + name, and the shared memory
// "Local/CVN_mem_" + name, 65535 bytes. The block holds at offset 0 the last
// message left and its zero byte, or a zero byte alone (no message). Every
// access to it happens with the mutex held and is flushed before the mutex
// is released. See platform/instance/named_objects.h for the stand-ins: a
// crashed instance frees both names.
//
// Threads: a guard is used from one thread (the layout program's GUI
// thread). Lock order: the named mutex is the only lock taken here.

#include <string>

#include "platform/instance/named_objects.h"
#include "slib/exceptions.h"

namespace slib {

// A second start; the message was left for the running instance.
class SingleInstanceAlreadyRunning : public BadStateException {
public:
    // "An instance of the program was already running."
    SingleInstanceAlreadyRunning();
    ~SingleInstanceAlreadyRunning() override;
};

// A named mutex shared by every process, "Local/CVN_" + name, not owned when
// made; closed with the object.
class CrossProcessMutex {
public:
    // Creates or opens the mutex. Throws OperatingSystemGetLastErrorException
    // "Failed to create cross-process mutex.".
    explicit CrossProcessMutex(const std::string& name);
    CrossProcessMutex(const CrossProcessMutex&) = delete;
    CrossProcessMutex& operator=(const CrossProcessMutex&) = delete;

    platform::instance::NamedMutex& object() noexcept { return mutex; }

private:
    platform::instance::NamedMutex mutex;
};

// Holds a CrossProcessMutex from construction until unlock or destruction.
class CrossProcessLock {
public:
    // Waits without a time limit. An owner that died holding the mutex does
    // not block it. Throws OperatingSystemGetLastErrorException "Failed to
    // wait for mutex.".
    explicit CrossProcessLock(CrossProcessMutex& mutex);
    // Releases the mutex when still held; a failure is written to the
    // standard error stream ("Failed to destroy cross process lock: " + its
    // text) and not passed on.
    ~CrossProcessLock();
    CrossProcessLock(const CrossProcessLock&) = delete;
    CrossProcessLock& operator=(const CrossProcessLock&) = delete;

    // Releases now. Throws OperatingSystemGetLastErrorException "Failed to
    // release mutex." and stays held then; afterwards does nothing.
    void unlock();

private:
    CrossProcessMutex* mutex;  // null once released
};

class SingleInstance {
public:
    // Size of the shared block; a message may hold one byte less.
    static constexpr std::size_t kBlockBytes = 0xFFFF;

    // Claims name. When another process holds it, leaves message for it and
    // throws SingleInstanceAlreadyRunning. Other failures:
    //   BadStateException "Message too long while preparing shared memory."
    //     for a message of 65535 bytes or more (nothing shared is touched);
    //   OperatingSystemGetLastErrorException "Failed to create cross-process
    //     mutex.", "Failed to create shared memory.", "Failed to map shared
    //     memory.", and the lock's failures.
    // Whatever was opened is closed again on every failure.
    SingleInstance(const std::string& name, const std::string& message);
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True with the waiting message, which is removed; false (block
    // untouched) when none waits. Throws OperatingSystemGetLastErrorException
    // "Failed to map shared memory." and BadDataException "Corrupt data in
    // shared memory." when the block holds no zero byte.
    bool takeMessage(std::string& message);

private:
    CrossProcessMutex mutex;
    platform::instance::SharedMemoryHandle memory;
};

}  // namespace slib
