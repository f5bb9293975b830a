// protocol-bench: the rules and the alert reader over texts of 1 KB to 10 MB.
// Each reports its complexity fit ("BigO" line); both should read O(N).
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "shell/PageProtocol.h"

namespace {

constexpr std::int64_t kLow = 1 << 10, kHigh = 10 << 20;

// A main-frame navigation to `address` from a store page, as the policy sees it.
shell::NavigationInputs storePageNavigation(const std::string& address) {
  return {*platform::URL::parse(address),
          platform::web::Frame::Main,
          platform::URL::parse("https://127.0.0.1:8443/"),
          "https://127.0.0.1:8443",
          std::string("N"),
          true,
          "https://apps.apple.com/kr/app/"};
}

// A store address whose query is long and matches no marker, so every rule reads all of it.
void BM_Policy(benchmark::State& state) {
  const std::string address = "https://127.0.0.1:8443/estore/kr/ko?q=" + std::string(state.range(0), 'a');
  const shell::NavigationInputs in = storePageNavigation(address);
  for (auto _ : state) benchmark::DoNotOptimize(shell::decideNavigation(in));
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Policy)->RangeMultiplier(8)->Range(kLow, kHigh)->Complexity(benchmark::oN);

// An address made of outside markers: every one of them is removed before the rest is opened.
void BM_PolicyExternalMarkers(benchmark::State& state) {
  constexpr std::string_view marker = "merovaostan.external:";
  std::string address = "https://127.0.0.1:8443/estore/kr/ko?next=";
  while (address.size() < static_cast<std::size_t>(state.range(0))) address += marker;
  const shell::NavigationInputs in = storePageNavigation(address);
  for (auto _ : state) benchmark::DoNotOptimize(shell::decideNavigation(in));
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PolicyExternalMarkers)->RangeMultiplier(8)->Range(kLow, kHigh)->Complexity(benchmark::oN);

// An ordinary alert: no marker anywhere.
void BM_OrdinaryAlert(benchmark::State& state) {
  const std::string text(state.range(0), 'x');
  for (auto _ : state) benchmark::DoNotOptimize(shell::readAlert(text));
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OrdinaryAlert)->RangeMultiplier(8)->Range(kLow, kHigh)->Complexity(benchmark::oN);

// A hand-over whose object is long: over the cap it is refused before the parser sees it.
void BM_HandOverAlert(benchmark::State& state) {
  const std::string text = R"(getUserInfoForOstanPromotion:{"userId":"kim","memberId":"1","pad":")" +
                           std::string(state.range(0), '[') + "\"}";
  for (auto _ : state) {
    benchmark::DoNotOptimize(shell::readAlert(text));
    benchmark::DoNotOptimize(shell::handOverObject(text));
  }
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_HandOverAlert)->RangeMultiplier(8)->Range(kLow, kHigh)->Complexity(benchmark::oN);

// A consent answer at the very end of a long text: both markers are searched for in all of it.
void BM_ConsentAlert(benchmark::State& state) {
  const std::string text = std::string(state.range(0), 'x') + "tarneth.PushNo";
  for (auto _ : state) benchmark::DoNotOptimize(shell::readAlert(text));
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ConsentAlert)->RangeMultiplier(8)->Range(kLow, kHigh)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
