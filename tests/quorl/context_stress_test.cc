// ctest-label: threads
// API threads against a render loop that merges, reads every playing
// source's sample data and writes back, as the engine does every block. Run
// under ThreadSanitizer and AddressSanitizer: a buffer freed while the render
// copy reads it, or a shared record touched outside the locks, shows up as a
// report.
#include <gtest/gtest.h>
#include <chrono>

#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "quorl/context.h"
#include "quorl/parameter_merge.h"
#include "quorl/sample_readers.h"
#include "slib/mutex.h"

namespace {

using namespace quorl;

struct Engine {
    slib::Mutex apiMutex;
    BufferPool pool;
    Context context{1};
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> checksum{0};
    std::atomic<std::uint64_t> blocks{0};

    // One render block.
    void block() {
        slib::MutexLock api(apiMutex);
        snapshotBufferReferences(pool, context.shared);
        slib::MutexLock parameters(context.parameterMutex);
        api.unlock();
        mergePendingParameters(context.render, context.shared, vell3::src::Approach::Off, nullptr);
        parameters.unlock();
        freeReleasedBuffers(context.render);
        // Read every playing source as the renderer does; the data sums
        // make every sample read count.
        std::uint64_t sum = 0;
        hcml::FloatTupleVector out;
        out.resize(48);
        float scale = 0.0f;
        for (std::uint32_t i = 0; i < context.render.sources.getLength(); ++i) {
            Source& s = context.render.sources[i];
            if (s.deleted || s.state != AL_PLAYING) {
                continue;
            }
            readLinearMono(s, out, scale, 1.5, 44100.0,
                           context.render.rendererStates[i].linearHistory);
            for (std::uint32_t k = 0; k < out.length; ++k) {
                sum += static_cast<std::uint64_t>(std::fabs(out.data[k]) * scale * 1000.0f);
            }
        }
        checksum += sum;
        ++blocks;
        slib::MutexLock back(context.parameterMutex);
        writeBackPlayback(context.render, context.shared);
    }
};

// The API side: every call under the API mutex, shared-copy writes also under
// the parameter-block mutex, deferred writes while suspended.
class ApiThread {
public:
    ApiThread(Engine& engine, unsigned seed) : e(engine), random(seed) {}

    // At least `calls` API calls, and on until the render loop has run
    // `blocks` blocks beside them: a busy mutex may hand itself back to the
    // API threads for a while, and the race wants both sides active.
    void run(int calls, unsigned blocks) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (int i = 0;
             i < calls || (e.blocks.load() < blocks && std::chrono::steady_clock::now() < giveUp);
             ++i) {
            slib::MutexLock api(e.apiMutex);
            step();
        }
    }

    ~ApiThread() = default;

private:
    Engine& e;
    std::mt19937 random;
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>*>> statics;

    std::uint32_t pick(std::uint32_t count) { return count == 0 ? 0 : 1 + random() % count; }

    // The release list the old content of a buffer goes to: the device has
    // a context, so always one of its lists.
    ReleaseList& releaseList() {
        return e.context.isSuspended() ? e.context.deferred.releaseList
                                       : e.context.shared.releaseList;
    }

    void withParameters(const auto& work) {
        if (e.context.isSuspended()) {
            work(e.context.deferred, /*suspended=*/true);
        } else {
            slib::MutexLock lock(e.context.parameterMutex);
            work(e.context.shared, false);
        }
    }

    void step() {
        const unsigned op = random() % 12;
        switch (op) {
        case 0: {  // alGenBuffers + alBufferData(Static)
            const std::uint32_t name = e.pool.createBuffer();
            const bool copy = random() % 2 == 0;
            const std::uint32_t size = 2 * (1 + random() % 64);
            auto* memory = new std::vector<std::uint8_t>(size, static_cast<std::uint8_t>(name | 1));
            withParameters([&](ContextParameters&, bool) {
                replaceBufferDataDeferred(e.pool, name, AL_FORMAT_MONO16, memory->data(), size,
                                          copy, 44100.0f, releaseList());
            });
            if (copy) {
                delete memory;
            } else {
                statics.emplace_back(name, memory);
            }
            break;
        }
        case 1: {  // alDeleteBuffers
            const std::uint32_t name = pick(e.pool.getSlotCount());
            if (!e.pool.isValidName(name)) {
                break;
            }
            Buffer* b = e.pool.bufferOf(name);
            if (b != nullptr && b->isInUse()) {
                break;
            }
            withParameters(
                [&](ContextParameters&, bool) { e.pool.releaseName(name, &releaseList()); });
            for (auto it = statics.begin(); it != statics.end(); ++it) {
                if (it->first == name) {
                    // The application frees its static memory at once.
                    std::memset(it->second->data(), 0xEE, it->second->size());
                    delete it->second;
                    statics.erase(it);
                    break;
                }
            }
            break;
        }
        case 2:  // alGenSources
            withParameters([&](ContextParameters& p, bool) { p.createSource(); });
            break;
        case 3:  // alDeleteSources
            withParameters([&](ContextParameters& p, bool) {
                const std::uint32_t name = pick(p.sources.getLength());
                if (p.isValidSourceName(name)) {
                    p.sourceOf(name).markDeleted();
                }
            });
            break;
        case 4:
        case 5:  // alSourceQueueBuffers
            sourceCall(
                [&](Source& s, const Source&) {
                    Buffer* b = e.pool.bufferOf(pick(e.pool.getSlotCount()));
                    Buffer* list[] = {b};
                    if (b != nullptr) {
                        s.queueBuffers(list, 1);
                    }
                },
                true);
            break;
        case 6:  // alSourceUnqueueBuffers
            sourceCall(
                [&](Source& s, const Source&) {
                    std::uint32_t names[4];
                    s.unqueueBuffers(static_cast<std::int32_t>(random() % 3), names);
                },
                true);
            break;
        case 7:  // play / stop / pause / rewind
            sourceCall(
                [&](Source& s, const Source& playback) {
                    switch (random() % 4) {
                    case 0:
                        s.play(playback);
                        break;
                    case 1:
                        s.stop(playback);
                        break;
                    case 2:
                        s.pause(playback);
                        break;
                    default:
                        s.rewind(playback);
                        break;
                    }
                },
                false);
            break;
        case 8:  // AL_LOOPING, AL_GAIN
            withParameters([&](ContextParameters& p, bool) {
                const std::uint32_t name = pick(p.sources.getLength());
                if (p.isValidSourceName(name)) {
                    p.sourceOf(name).looping = random() % 2 == 0;
                    p.sourceOf(name).paramsDirty = true;
                }
            });
            break;
        case 9:  // AL_BUFFER
            sourceCall(
                [&](Source& s, const Source& playback) {
                    Buffer* b = e.pool.bufferOf(pick(e.pool.getSlotCount()));
                    if (b != nullptr) {
                        s.setBuffer(playback, b);
                    } else {
                        s.clearBuffer(playback);
                    }
                },
                false);
            break;
        case 10:
            e.context.suspendWith(true);
            break;
        default:
            e.context.processWith(random() % 8 != 0);
            break;
        }
    }

    // A source call on the record the API works on, judged on its playback
    // record. Queue changes while suspended go to the shared record when the
    // deferred one has no pending state change, then copy the queue back.
    template <class Work>
    void sourceCall(const Work& work, bool queueChange) {
        Context& c = e.context;
        if (!c.isSuspended()) {
            slib::MutexLock lock(c.parameterMutex);
            const std::uint32_t name = pick(c.shared.sources.getLength());
            if (c.shared.isValidSourceName(name)) {
                Source& s = c.shared.sourceOf(name);
                work(s, s);
            }
            return;
        }
        const std::uint32_t name = pick(c.deferred.sources.getLength());
        if (!c.deferred.isValidSourceName(name)) {
            return;
        }
        Source& d = c.deferred.sourceOf(name);
        slib::MutexLock lock(c.parameterMutex);
        const bool hasShared =
            name <= c.shared.sources.getLength() && !c.shared.sourceOf(name).deleted;
        if (d.overwrite_buf || !hasShared) {
            work(d, d);
            return;
        }
        Source& s = c.shared.sourceOf(name);
        if (queueChange) {
            work(s, s);
            s.copyQueue(d);
        } else {
            work(d, s);
        }
    }

public:
    void freeStatics() {
        for (auto& entry : statics) {
            delete entry.second;
        }
        statics.clear();
    }
};

TEST(ContextStress, ApiThreadsAgainstTheRenderLoop) {
    Engine engine;
    std::thread render([&] {
        while (!engine.stop.load()) {
            engine.block();
        }
    });
    std::vector<ApiThread*> apis;
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 3; ++t) {
        apis.push_back(new ApiThread(engine, 1234 + t));
    }
    for (ApiThread* api : apis) {
        threads.emplace_back([api] { api->run(20000, 200); });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    engine.stop = true;
    render.join();
    {
        slib::MutexLock api(engine.apiMutex);
        engine.context.releaseSceneResources();
    }
    engine.pool.destroyAll();
    for (ApiThread* api : apis) {
        api->freeStatics();
        delete api;
    }
    EXPECT_GT(engine.checksum.load(), 0u);
    EXPECT_GT(engine.blocks.load(), 100u);
}

}  // namespace
