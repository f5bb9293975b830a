#pragma once
// A completion owed to someone (the engine, the page, the application)
// that runs at most once. Copies share one state: the first call wins and
// later calls do nothing. If the last copy goes without a call, it runs
// once with the safe answer given at construction (cancel, false, "").
#include <functional>
#include <memory>
#include <tuple>
#include <utility>

namespace platform::web {

template <typename... Args>
class OnceCompletion {
 public:
  using Function = std::function<void(Args...)>;

  OnceCompletion(Function f, Args... safeAnswer)
      : state_(std::make_shared<State>(std::move(f), std::tuple<Args...>(std::move(safeAnswer)...))) {}

  void operator()(Args... args) const { state_->run(std::move(args)...); }
  bool answered() const { return state_->answered; }

 private:
  struct State {
    Function f;
    std::tuple<Args...> safeAnswer;
    bool answered = false;

    State(Function fn, std::tuple<Args...> safe) : f(std::move(fn)), safeAnswer(std::move(safe)) {}
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() {
      if (!answered) std::apply([this](Args&... a) { run(std::move(a)...); }, safeAnswer);
    }
    void run(Args... args) {
      if (answered) return;
      answered = true;
      // Released before the call, so whatever it holds cannot run it again.
      Function call = std::exchange(f, nullptr);
      if (call) call(std::move(args)...);
    }
  };
  std::shared_ptr<State> state_;
};

}  // namespace platform::web
