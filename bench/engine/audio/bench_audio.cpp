// Audio costs:
//  - BM_Mix32Voices: one 10 ms buffer (480 stereo frames) with 32 voices playing, pitched and
//    panned, through the limiter: the audio callback's work (an 11 ms device buffer leaves it
//    the whole budget; the target is well under 1 ms).
//  - BM_PlayOnMainThread: AudioModule::play, what a game call site costs in a frame; reports
//    allocations per call (target: 0).
//  - BM_RenderBank: rendering the game's bank (assets/data/SoundBank.json) at start-up.
#include <benchmark/benchmark.h>

#include "bench/common/alloc_counter.h"
#include "engine/audio/audio_module.h"
#include "engine/content/asset_database.h"

using namespace anvil;

namespace {

SoundBank benchBank() {
    SoundBank bank;
    for (int i = 0; i < 8; ++i) {
        SoundDesc d;
        d.name = "s" + std::to_string(i);
        d.loop = true;  // long-lived voices: the mix is measured, not voice turnover
        d.maxInstances = 32;
        d.minInterval = 0;
        ToneLayer l;
        l.waveform = Waveform(i % 5);
        l.frequency = 220.0f + 110.0f * float(i);
        l.duration = 1.0f;
        l.decay = 0;
        l.sustain = 1;
        l.release = 0;
        d.layers = {l};
        bank.sounds.push_back(d);
    }
    return bank;
}

void BM_Mix32Voices(benchmark::State& state) {
    AudioModule audio;
    ContentErrors errors;
    audio.loadBank(benchBank(), "bench", errors);
    for (int i = 0; i < 32; ++i)
        audio.play(i % 8,
                   {.volume = 0.8f, .pitch = 0.9f + 0.01f * float(i), .pan = 0.1f * float(i % 5) - 0.2f});
    std::vector<float> out(480 * 2);
    audio.render(out.data(), 480);
    for (auto _ : state) {
        audio.render(out.data(), 480);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["voices"] = audio.mixer().activeVoices();
}
BENCHMARK(BM_Mix32Voices)->Unit(benchmark::kMicrosecond);

void BM_PlayOnMainThread(benchmark::State& state) {
    AudioModule audio;
    ContentErrors errors;
    audio.loadBank(benchBank(), "bench", errors);
    std::vector<float> out(64 * 2);
    long long allocations = 0, calls = 0;
    for (auto _ : state) {
        // 16 plays a frame, then the callback drains them (outside the measured part).
        const long long before = bench::allocationCount();
        for (int i = 0; i < 16; ++i) benchmark::DoNotOptimize(audio.play(i % 8));
        allocations += bench::allocationCount() - before;
        calls += 16;
        state.PauseTiming();
        audio.render(out.data(), 64);
        state.ResumeTiming();
    }
    state.counters["allocs/play"] = double(allocations) / double(calls);
    state.SetItemsProcessed(calls);
}
BENCHMARK(BM_PlayOnMainThread);

void BM_RenderBank(benchmark::State& state) {
    TypeRegistry registry;
    registerEngineAudioTypes(registry);
    AssetDatabase db("assets", registry);
    ContentErrors errors;
    auto bank = db.loadData<SoundBank>("data/SoundBank", errors);
    if (!bank) {
        state.SkipWithError("assets/data/SoundBank.json did not load (run from the repository root)");
        return;
    }
    for (auto _ : state) {
        AudioModule audio;
        audio.loadBank(*bank, "data/SoundBank.json", errors);
        benchmark::DoNotOptimize(audio.soundCount());
    }
}
BENCHMARK(BM_RenderBank)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
