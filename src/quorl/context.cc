/*
 * Runs a context from start to teardown and switches its API side between two parameter copies.
 * startRendering brings up the threads, destroy stops them, and releaseSceneResources may run only
 * after that, since it empties the render thread's own release list. The first suspend copies
 * shared into deferred and the last process folds it back. suspendCount decides which copy is in
 * use; suspend and process change it only once the copying has succeeded.
 */
#include "quorl/context.h"

#include "quorl/config_monitor.h"
#include "quorl/parameter_copies.h"
#include "quorl/server_thread.h"
#include "vell3core/config/config_store.h"

namespace quorl {

namespace {

bool readSuspendSupported() {
    // Locked and released before suspendWith or processWith takes parameterMutex, because the lock
    // order puts the configuration mutex last.
    slib::MutexLock lock(configurationMutex());
    ensureConfigurationLoaded();
    return activeConfiguration().Engine.IsSuspendSupported;
}

}  // namespace

Context::Context(std::int32_t filterOrderMode) : filterOrderMode(filterOrderMode) {}

Context::~Context() {
    destroy();
    releaseSceneResources();
}

void Context::startRendering(BufferPool& pool, double frequency, double refresh) {
    renderThread.reset(new ServerThread());
    monitor.reset(new ConfigMonitor());
    // If this throws, both members stay set and destroy stops them.
    renderThread->startAndWait(*this, foldback, pool, frequency, refresh);
}

void Context::destroy() noexcept {
    // The monitor first: it could otherwise raise a change for a render
    // thread that is already stopping.
    monitor.reset();
    renderThread.reset();
}

double Context::getFrequency() {
    slib::MutexLock lock(contextMutex);
    return frequency;
}

double Context::getRefresh() {
    slib::MutexLock lock(contextMutex);
    return refresh;
}

std::int32_t Context::getBlockSize() {
    slib::MutexLock lock(contextMutex);
    return blockSize;
}

void Context::setOutputFormat(double newFrequency, double newRefresh, std::int32_t newBlockSize) {
    slib::MutexLock lock(contextMutex);
    frequency = newFrequency;
    refresh = newRefresh;
    blockSize = newBlockSize;
}

std::int32_t Context::getFilterOrder() {
    if (filterOrderMode != 0) {
        return filterOrderMode;
    }
    slib::MutexLock lock(configurationMutex());
    ensureConfigurationLoaded();
    return activeConfiguration().Engine.DefaultFilterOrder == 2 ? 2 : 1;
}

void Context::suspend() {
    suspendUsed = true;
    suspendWith(readSuspendSupported());
}

void Context::process() { processWith(readSuspendSupported()); }

void Context::foldDeferredBack() {
    slib::MutexLock lock(parameterMutex);
    copyDeferredToShared(deferred, shared);
}

void Context::suspendWith(bool isSuspendSupported) {
    suspendUsed = true;
    if (!isSuspendSupported) {
        if (suspendCount != 0) {
            // Suspension was switched off while suspended: keep what the
            // application changed meanwhile.
            foldDeferredBack();
        }
        suspendCount = 0;
        return;
    }
    // Only the outermost suspend copies; a nested one would overwrite changes already made in
    // deferred. If the copy throws, the count stays 0.
    if (suspendCount == 0) {
        slib::MutexLock lock(parameterMutex);
        copySharedToDeferred(shared, deferred);
    }
    ++suspendCount;
}

void Context::processWith(bool isSuspendSupported) {
    if (suspendCount == 0) {
        return;
    }
    if (!isSuspendSupported) {
        foldDeferredBack();
        suspendCount = 0;
        return;
    }
    if (suspendCount == 1) {
        // Fold before the count drops, so that a failed fold leaves the
        // context suspended with its changes still in the deferred copy.
        foldDeferredBack();
    }
    // Two suspends and two process calls take the count through 1, 2, 1, 0, with the fold only
    // before the last step.
    --suspendCount;
}

Source& Context::playbackRecord(std::uint32_t name) noexcept {
    if (suspendCount == 0) {
        return shared.sourceOf(name);
    }
    Source& deferredRecord = deferred.sourceOf(name);
    // A source created while suspended can have a name past the end of shared.sources; the length
    // test keeps sourceOf from indexing beyond it.
    if (deferredRecord.overwrite_buf || name > shared.sources.getLength()) {
        return deferredRecord;
    }
    return shared.sourceOf(name);
}

void Context::releaseSceneResources() noexcept {
    if (released) {
        return;
    }
    released = true;
    if (suspendCount != 0) {
        try {
            foldDeferredBack();
        } catch (...) {
            // Out of memory while tearing down: the deferred copy's changes
            // are dropped, the shared copy's references are still released.
        }
        // Cleared even after a failed fold, so apiParameters returns shared from here on.
        suspendCount = 0;
    }
    // Taken after the fold, which locks the same mutex itself.
    slib::MutexLock lock(parameterMutex);
    for (Source& source : shared.sources) {
        if (!source.deleted) {
            source.markDeleted();
        }
    }
    for (ReleaseList* list : {&render.releaseList, &shared.releaseList, &deferred.releaseList}) {
        // Each entry is deleted, so a buffer must stand on one list only, and once; setLength then
        // drops the dead pointers.
        for (Buffer* buffer : *list) {
            deleteBuffer(buffer);
        }
        list->setLength(0);
    }
}

}  // namespace quorl
