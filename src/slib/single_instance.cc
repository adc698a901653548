#include "slib/single_instance.h"

#include <cstring>
#include <iostream>

namespace slib {

namespace {

const std::string kNamePrefix = "Local/CVN_";

// A mapped view of the guard's block, unmapped on every way out.
class MappedView {
public:
    explicit MappedView(platform::instance::SharedMemoryHandle& memory)
        : memory(memory), view(memory.mapView()) {
        if (!view)
            throw OperatingSystemGetLastErrorException("Failed to map shared memory.");
        // A block that some other program made smaller than ours cannot hold
        // a message; treat it as unmappable rather than write past its end.
        if (memory.size() < SingleInstance::kBlockBytes) {
            memory.unmapView(view);
            throw OperatingSystemGetLastErrorException("Failed to map shared memory.");
        }
    }
    ~MappedView() { memory.unmapView(view); }
    MappedView(const MappedView&) = delete;
    MappedView& operator=(const MappedView&) = delete;

    char* bytes() const noexcept { return static_cast<char*>(view); }
    void flush() { memory.flushView(view); }

private:
    platform::instance::SharedMemoryHandle& memory;
    void* view;
};

}  // namespace

SingleInstanceAlreadyRunning::SingleInstanceAlreadyRunning()
    : BadStateException("An instance of the program was already running.") {}
SingleInstanceAlreadyRunning::~SingleInstanceAlreadyRunning() = default;

CrossProcessMutex::CrossProcessMutex(const std::string& name) {
    if (!mutex.open(kNamePrefix + name))
        throw OperatingSystemGetLastErrorException("Failed to create cross-process mutex.");
}

CrossProcessLock::CrossProcessLock(CrossProcessMutex& mutex) : mutex(&mutex) {
    if (!mutex.object().lock())
        throw OperatingSystemGetLastErrorException("Failed to wait for mutex.");
}

CrossProcessLock::~CrossProcessLock() {
    if (!mutex)
        return;
    try {
        unlock();
    } catch (const std::exception& e) {
        std::cerr << "Failed to destroy cross process lock: " << e.what() << std::endl;
    }
}

void CrossProcessLock::unlock() {
    if (!mutex)
        return;
    if (!mutex->object().unlock())
        throw OperatingSystemGetLastErrorException("Failed to release mutex.");
    mutex = nullptr;
}

SingleInstance::SingleInstance(const std::string& name, const std::string& message)
    : mutex("mut_" + name) {
    if (message.size() >= kBlockBytes)
        throw BadStateException("Message too long while preparing shared memory.");
    CrossProcessLock lock(mutex);
    bool existed = false;
    if (!memory.create(kNamePrefix + "mem_" + name, kBlockBytes, existed))
        throw OperatingSystemGetLastErrorException("Failed to create shared memory.");
    try {
        MappedView view(memory);
        if (existed) {
            std::memcpy(view.bytes(), message.c_str(), message.size() + 1);
        } else {
            view.bytes()[0] = '\0';
        }
        view.flush();
    } catch (...) {
        // Closed while the lock is still held, so no later start can find a
        // block that this half-made guard leaves behind.
        memory.close();
        throw;
    }
    if (existed) {
        memory.close();
        lock.unlock();
        throw SingleInstanceAlreadyRunning();
    }
}

bool SingleInstance::takeMessage(std::string& message) {
    CrossProcessLock lock(mutex);
    MappedView view(memory);
    // Another process may have written anything: look for the end only
    // within the block.
    const void* end = std::memchr(view.bytes(), '\0', kBlockBytes);
    if (!end)
        throw BadDataException("Corrupt data in shared memory.");
    message.assign(static_cast<const char*>(view.bytes()), static_cast<const char*>(end));
    if (message.empty())
        return false;
    view.bytes()[0] = '\0';
    view.flush();
    return true;
}

}  // namespace slib
