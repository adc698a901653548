// ctest-label: threads
// The whole engine under concurrent use, for ThreadSanitizer and
// AddressSanitizer: API threads change sources, buffers, slots and
// suspension while render threads render; foldback starts and stops with
// callbacks that call back into the engine; rewritten configurations force
// restarts, switching the parallel decoder on and off; contexts are created
// and destroyed in a loop.

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "engine_test_support.h"
#include "quorl/effect_factory.h"
#include "vell3core/config/config_store.h"

namespace {

using namespace enginetest;

// The context the API calls work on, as the API's current context: read
// and written under the API mutex.
quorl::Context* current = nullptr;
// Atomic because the test's last check reads it without the API mutex.
std::atomic<std::uint64_t> callbacks{0};

// A foldback callback that calls back into the engine as an application
// would: through the API mutex and the current context.
void callBack(std::int32_t, std::int32_t) {
    // requestStart and requestStop are called with this mutex held, so a callback on another
    // thread waits here until that call has left.
    slib::MutexLock api(quorl::apiMutex());
    // Null between rounds, when a callback may still arrive after its context was withdrawn.
    if (current != nullptr) {
        (void)current->getFrequency();
        (void)current->foldback.isRunning();
    }
    ++callbacks;
}

// Performs one random API call per step. The API mutex is held for the whole step, so two
// instances interleave between calls and not inside one; what overlaps a step is the render
// thread.
class ApiThread {
public:
    ApiThread(quorl::BufferPool& pool, unsigned seed) : pool(pool), random(seed) {}

    void step() {
        slib::MutexLock api(quorl::apiMutex());
        if (current == nullptr) {
            return;
        }
        quorl::Context& c = *current;
        // Values 9 and 10 both reach default, so process is twice as likely as suspend and a
        // context does not stay suspended for long.
        switch (random() % 11) {
        case 0: {  // alGenBuffers + alBufferData
            const std::uint32_t name = pool.createBuffer();
            // 64 to 2063 mono frames of one constant level between 0 and 0.49.
            const std::vector<float> samples(64 + random() % 2000, 0.01f * (random() % 50));
            withParameters(c, [&](quorl::ContextParameters& p) {
                quorl::replaceBufferDataDeferred(pool, name, AL_FORMAT_MONO_FLOAT32, samples.data(),
                                                 static_cast<std::uint32_t>(samples.size() * 4),
                                                 true, 22050.0f + random() % 40000, p.releaseList);
            });
            break;
        }
        case 1: {  // alDeleteBuffers
            // Ranges one past the last slot: with 3 slots the names are 1 to 4. This also tries an
            // unused name and keeps the modulus above zero for an empty pool.
            const std::uint32_t name = 1 + random() % (pool.getSlotCount() + 1);
            if (!pool.isValidName(name)) {
                break;
            }
            // Only a buffer in use blocks the deletion; a valid name with no buffer behind it is
            // still released.
            quorl::Buffer* b = pool.bufferOf(name);
            if (b != nullptr && b->isInUse()) {
                break;
            }
            withParameters(
                c, [&](quorl::ContextParameters& p) { pool.releaseName(name, &p.releaseList); });
            break;
        }
        case 2:  // alGenSources
            withParameters(c, [](quorl::ContextParameters& p) { p.createSource(); });
            break;
        case 3:  // alDeleteSources
            withParameters(c, [&](quorl::ContextParameters& p) {
                const std::uint32_t name = 1 + random() % (p.sources.getLength() + 1);
                // Only one valid pick in four is deleted, so sources build up over a round and the
                // other cases find some to work on.
                if (p.isValidSourceName(name) && random() % 4 == 0) {
                    p.sourceOf(name).markDeleted();
                }
            });
            break;
        case 4:  // alSourcei(AL_BUFFER) and alSourcePlay
            withParameters(c, [&](quorl::ContextParameters& p) {
                const std::uint32_t name = 1 + random() % (p.sources.getLength() + 1);
                quorl::Buffer* b = pool.bufferOf(1 + random() % (pool.getSlotCount() + 1));
                if (!p.isValidSourceName(name) || b == nullptr) {
                    return;
                }
                quorl::Source& s = p.sourceOf(name);
                s.stop(s);
                // The source was stopped first, and it stays stopped if the buffer is refused.
                if (s.setBuffer(s, b)) {
                    s.looping = random() % 2 == 0;
                    s.paramsDirty = true;
                    s.play(s);
                }
            });
            break;
        case 5:  // stop, pause, rewind
            withParameters(c, [&](quorl::ContextParameters& p) {
                const std::uint32_t name = 1 + random() % (p.sources.getLength() + 1);
                if (!p.isValidSourceName(name)) {
                    return;
                }
                quorl::Source& s = p.sourceOf(name);
                switch (random() % 3) {
                case 0:
                    s.stop(s);
                    break;
                case 1:
                    s.pause(s);
                    break;
                default:
                    s.rewind(s);
                    break;
                }
            });
            break;
        case 6:  // moving sources, sends
            withParameters(c, [&](quorl::ContextParameters& p) {
                const std::uint32_t name = 1 + random() % (p.sources.getLength() + 1);
                if (!p.isValidSourceName(name)) {
                    return;
                }
                quorl::Source& s = p.sourceOf(name);
                for (float& v : s.location) {
                    // The cast to int must come before the subtraction: the generator's values are
                    // unsigned, so 5 - 100 would wrap to a huge number instead of -95. The result
                    // runs from -10.0 to 9.9.
                    v = static_cast<float>(static_cast<int>(random() % 200) - 100) * 0.1f;
                }
                s.pitch = 0.5f + 0.01f * (random() % 100);
                // The length test comes first because the next line divides by it; slot names
                // start at 1.
                if (p.auxSlots.getLength() > 0 && random() % 3 == 0) {
                    s.setAuxSend(1 + random() % p.auxSlots.getLength(), 0, 0,
                                 vell3::gf::FilterParameters());
                }
                s.paramsDirty = true;
            });
            break;
        case 7:  // alGenAuxiliaryEffectSlots with an effect
            withParameters(c, [&](quorl::ContextParameters& p) {
                // No step removes a slot, so without this cap the list would grow for as long as
                // the context lives.
                if (p.auxSlots.getLength() >= 4) {
                    return;
                }
                const std::uint32_t name = p.createAuxSlot();
                quorl::TaggedAuxSlot& slot = p.auxSlots[name - 1];
                quorl::createEffectParameters(slot.value.effect,
                                              random() % 2 ? AL_EFFECT_ECHO : AL_EFFECT_CHORUS);
                slot.markDirty();
            });
            break;
        case 8:
            c.suspend();
            break;
        default:
            c.process();
            break;
        }
    }

private:
    // The copy the API works on: the deferred one while suspended (no lock
    // beyond the API mutex), else the shared one under the parameter mutex.
    template <class Work>
    void withParameters(quorl::Context& c, const Work& work) {
        // The answer holds until work returns, since suspend and process are also called from step
        // under the API mutex.
        if (c.isSuspended()) {
            work(c.deferred);
        } else {
            slib::MutexLock lock(c.parameterMutex);
            work(c.shared);
        }
    }

    quorl::BufferPool& pool;
    std::mt19937 random;
};

class EngineStress : public EngineFixture {};

TEST_F(EngineStress, ApiFoldbackAndRestartsAgainstRunningContexts) {
    // A silent device on the virtual clock: blocks as fast as the processor
    // renders them.
    useDevice("type=null; name=Silent; clock=virtual; channels=2");
    vell3::Configuration config = engineConfiguration(1, false);
    storeDocument(config);

    std::atomic<bool> stop{false};
    // Two blocks of 300 stereo frames, 1200 floats; mono needs half. Foldback gets a bare pointer,
    // so the ring has to outlive every context of the test.
    std::vector<float> ring(2 * 2 * 300);
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            ApiThread api(pool, 77 + t);
            while (!stop) {
                api.step();
            }
        });
    }
    threads.emplace_back([&] {  // foldback start and stop
        std::mt19937 random(5);
        while (!stop) {
            {
                slib::MutexLock api(quorl::apiMutex());
                if (current != nullptr) {
                    if (random() % 2 == 0) {
                        try {
                            current->foldback.requestStart(
                                random() % 2 ? AL_FOLDBACK_MODE_MONO : AL_FOLDBACK_MODE_STEREO, 2,
                                300, ring.data(), callBack);
                        } catch (const slib::BadStateException&) {
                        }
                    } else {
                        current->foldback.requestStop();
                    }
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
    threads.emplace_back([&] {  // configuration rewrites, parked at once
        int n = 0;
        while (!stop) {
            // Order and decoder step through four pairs: n = 0 gives order 1 without the parallel
            // decoder, 1 gives order 2 without, 2 gives order 1 with, 3 gives order 2 with.
            // Neighbouring documents therefore always differ.
            vell3::Configuration next = engineConfiguration(1 + n % 2, false);
            next.Engine.UseParallelDecoder = (n / 2) % 2 == 1;
            ++n;
            storeDocument(next);
            quorl::checkConfigurationChange();
            // About three rewrites fall within the 500 ms of a round.
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
    });

    std::uint64_t setUps = 0;
    std::uint64_t blocks = 0;
    // The worker threads run on across the rounds; only the context is replaced beneath them, so
    // they also meet the gaps where current is null.
    for (int round = 0; round < 4; ++round) {
        std::unique_ptr<quorl::Context> context = createContext();
        quorl::ServerThread* thread = context->serverThread();
        {
            slib::MutexLock api(quorl::apiMutex());
            current = context.get();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_TRUE(thread->isRunning()) << "the render thread failed in round " << round;
        // Both counts are read before destroyContext, while the context that handed out the thread
        // pointer still exists.
        setUps += thread->getSetUpCount();
        blocks += thread->getBlockCount();
        {
            slib::MutexLock api(quorl::apiMutex());
            // Must precede destroyContext. Taking the mutex waits for a step in progress, and
            // later steps and callbacks see null instead of a context being torn down.
            current = nullptr;
        }
        destroyContext(context);
    }
    stop = true;
    // Joined before the pool is emptied and the locals go, because the threads hold references to
    // both.
    for (std::thread& t : threads) {
        t.join();
    }
    {
        slib::MutexLock api(quorl::apiMutex());
        pool.destroyAll();
    }
    EXPECT_GT(blocks, 20u);
    // Four rounds with a single set-up each would add up to 4, so a fifth can only come from a
    // restart.
    EXPECT_GT(setUps, 4u);  // restarts happened
    EXPECT_GT(callbacks.load(), 0u);
    EXPECT_FALSE(hasLineStarting(loggedLines(), "E Quenvaris: Exception:"));
}

}  // namespace
