// Costs of the shared pointer's copy under both counter policies and of one
// uncontended lock/unlock through slib::MutexLock.
#include <benchmark/benchmark.h>

#include "slib/mutex.h"
#include "slib/smart_ptr.h"

namespace {

struct Payload {
    virtual ~Payload() = default;
    int value = 1;
};

template <class Policy>
void BM_SmartPtrCopy(benchmark::State& state) {
    slib::SmartPtr<Payload, Policy> source(new Payload);
    for (auto _ : state) {
        slib::SmartPtr<Payload, Policy> copy(source);
        benchmark::DoNotOptimize(copy.get());
    }
}
BENCHMARK(BM_SmartPtrCopy<slib::ThreadsafeCounter>);
BENCHMARK(BM_SmartPtrCopy<slib::Counter>);

void BM_MutexLockUnlock(benchmark::State& state) {
    slib::Mutex mutex;
    int counter = 0;
    for (auto _ : state) {
        slib::MutexLock lock(mutex);
        benchmark::DoNotOptimize(++counter);
    }
}
BENCHMARK(BM_MutexLockUnlock);

}  // namespace

BENCHMARK_MAIN();
