// Kills the app at random moments while it writes each file it owns, starts
// it again, and counts the trials whose files came through whole.
//
//   merova-crash-trials [--trials N] [--jobs J] [--seed S] [--work DIR]
//
// Each trial runs as a child of its own (a display, a session bus and a
// keyring of its own, through the keyring runner), with its own store.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <sstream>

#include "Trial.h"

extern char** environ;

namespace {

using nlohmann::json;

// One set of options for both roles of the program: the parent uses the first four fields, a child
// uses plan and dir.
struct Options {
  int trials = 1000;
  int jobs = 4;
  unsigned seed = 0;
  std::string work;
  // A child's own trial.
  bool child = false;
  crash::TrialPlan plan;
  std::string dir;
};

// Flags come in pairs of name and value. CRASH_TRIALS is read first, so --trials overrides it. An
// unknown flag ends the program with 2, which keeps it apart from the 1 of failed trials.
Options parse(int argc, char** argv) {
  Options o;
  if (const char* t = std::getenv("CRASH_TRIALS")) o.trials = std::atoi(t);
  // A random seed unless --seed replaces it below. The parent prints the one in use, so a run's
  // draws can be repeated.
  o.seed = std::random_device{}();
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i], value = argv[i + 1];
    if (flag == "--trials") o.trials = std::stoi(value);
    else if (flag == "--jobs") o.jobs = std::max(1, std::stoi(value));
    else if (flag == "--seed") o.seed = static_cast<unsigned>(std::stoul(value));
    else if (flag == "--work") o.work = value;
    else if (flag == "--trial") o.child = true, o.plan.kind = std::stoul(value);
    else if (flag == "--kill-at") o.plan.killAt = std::stol(value);
    else if (flag == "--delay-ms") o.plan.delayMs = std::stoi(value);
    else if (flag == "--dir") o.dir = value;
    else {
      std::cerr << "unknown flag " << flag << "\n";
      std::exit(2);
    }
  }
  return o;
}

// The parent starts this same executable again for each trial, wherever it was called from.
std::string self() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

// A child running one trial; its result goes to <dir>/result.json.
struct Child {
  // Stays -1 when the process could not be started.
  pid_t pid = -1;
  std::size_t index = 0;
  crash::TrialPlan plan;
  std::string dir;
};

// Starts the keyring runner with this program's child command line behind it. The flags here must
// match the ones parse() reads, and --trial is what turns the new process into a child.
Child spawnTrial(std::size_t index, const crash::TrialPlan& plan, const std::string& dir) {
  std::filesystem::create_directories(dir);
  std::vector<std::string> args{MEROVA_KEYRING_RUNNER,  self(), "--trial", std::to_string(plan.kind), "--kill-at",
                                std::to_string(plan.killAt), "--delay-ms", std::to_string(plan.delayMs), "--dir", dir};
  // These pointers lead into the strings of args, so args must not change or go away before
  // posix_spawn has returned.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Each trial writes its output into its own folder: trials running side by side do not mix
  // theirs, and a failed one keeps it next to its result.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, (dir + "/child.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, (dir + "/child.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  Child c{-1, index, plan, dir};
  // posix_spawn returns the error instead of setting errno. The pid is set back to -1 because
  // runAll() goes by that alone.
  if (posix_spawn(&c.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) c.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return c;
}

// Parsing without exceptions gives a discarded value for a file that is absent, empty or cut
// short. Such a trial gets a failure of its own, so a child that crashed is never counted as
// sound.
json resultOf(const Child& c, int status) {
  std::ifstream in(c.dir + "/result.json");
  json r = json::parse(in, nullptr, false);
  if (r.is_discarded() || !r.is_object())
    r = json{{"calls", 0}, {"killed", false},
             {"failures", {"the trial ended without a result (status " + std::to_string(status) + ")"}}};
  return r;
}

// Runs the plans, `jobs` at once; the results in the plans' order.
std::vector<json> runAll(const std::vector<crash::TrialPlan>& plans, int jobs, const std::string& work,
                         const std::string& prefix) {
  std::vector<json> results(plans.size());
  std::map<pid_t, Child> running;
  std::size_t next = 0, done = 0;
  while (done < plans.size()) {
    // Fills the free slots. A trial that did not start takes no slot and counts as done at once,
    // or the outer loop would wait for it forever.
    while (next < plans.size() && running.size() < static_cast<std::size_t>(jobs)) {
      Child c = spawnTrial(next, plans[next], work + "/" + prefix + std::to_string(next));
      if (c.pid < 0) {
        results[next] = json{{"calls", 0}, {"killed", false}, {"failures", {"the trial did not start"}}};
        ++done;
      } else {
        running[c.pid] = c;
      }
      ++next;
    }
    // Nothing runs when the last plans all failed to start; waitpid would then have no child to
    // wait for.
    if (running.empty()) continue;
    int status = 0;
    // Waits for whichever child ends first. Its pid leads back to the plan's index, so results
    // keep the plans' order however the trials finish.
    const pid_t pid = ::waitpid(-1, &status, 0);
    auto it = running.find(pid);
    if (it == running.end()) continue;
    results[it->second.index] = resultOf(it->second, status);
    const bool passed = results[it->second.index]["failures"].empty();
    // Only the folders of failed trials stay, for a look at what they left.
    if (passed) std::filesystem::remove_all(it->second.dir);
    running.erase(it);
    ++done;
    if (done % 50 == 0) std::cerr << "crash trials: " << done << " / " << plans.size() << " done\n";
  }
  return results;
}

int parent(const Options& o) {
  const auto& kinds = crash::trialKinds();
  const std::string work = o.work.empty() ? std::filesystem::temp_directory_path().string() + "/merova-crash-" +
                                                std::to_string(::getpid())
                                          : o.work;
  std::filesystem::create_directories(work);
  std::cout << "crash trials: " << o.trials << " trials, " << o.jobs << " at once, seed " << o.seed << ", in " << work
            << "\n";

  // How many calls each file's victim makes, from one run that only counts.
  std::vector<crash::TrialPlan> counting;
  // Kill at 0 makes the shim count without killing. The delay of -1 makes the kinds without a file
  // time a whole start instead of being killed.
  for (std::size_t k = 0; k < kinds.size(); ++k) counting.push_back({k, 0, -1});
  const auto counted = runAll(counting, o.jobs, work, "count-");
  // A run that never wrote its file would make every trial of it vacuous.
  std::vector<long> calls(kinds.size(), 1);
  std::vector<int> startMs(kinds.size(), 1);
  int countingFailed = 0;
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    // At least 1, so that the ranges drawn from below are valid even after a counting run that
    // failed.
    calls[k] = std::max(1L, counted[k].value("calls", 0L));
    startMs[k] = std::max(1, counted[k].value("startMs", 0));
    std::vector<std::string> why = counted[k]["failures"];
    // The shim counts a rename or an unlink as two calls, one before and one after, so fewer than
    // two means the file was neither replaced nor removed.
    if (!kinds[k].file.empty() && counted[k].value("calls", 0L) < 2) why.push_back("no write of " + kinds[k].file);
    if (why.empty()) continue;
    // The trials still run after this, but the exit code will be 1.
    ++countingFailed;
    std::cout << "FAILED the counting run of " << kinds[k].label << ":\n";
    for (const auto& w : why) std::cout << "    " << w << "\n";
  }

  // Spread over the files in turn; the moment is random in each.
  std::mt19937 rng(o.seed);
  std::vector<crash::TrialPlan> plans;
  for (int i = 0; i < o.trials; ++i) {
    // In turn, so the kinds' shares differ by one at most: with 17 kinds, 1000 trials give the
    // first 14 kinds 59 each and the other three 58.
    const std::size_t k = static_cast<std::size_t>(i) % kinds.size();
    crash::TrialPlan p{k, 0, 0};
    // A kind without a file is killed by the clock, from 0 to the measured length of a start. The
    // others are killed before a call from 1 to the counted number, both ends included.
    if (kinds[k].file.empty()) p.delayMs = std::uniform_int_distribution<int>(0, startMs[k])(rng);
    else p.killAt = std::uniform_int_distribution<long>(1, calls[k])(rng);
    plans.push_back(p);
  }
  const auto results = runAll(plans, o.jobs, work, "trial-");

  // Killed can be lower than trials: a victim that makes fewer calls than its chosen one, or ends
  // before its moment, is not killed. A trial can count as both killed and failed.
  struct Row {
    int trials = 0, killed = 0, failed = 0;
  };
  std::vector<Row> rows(kinds.size());
  int failedTotal = 0, killedTotal = 0;
  for (std::size_t i = 0; i < plans.size(); ++i) {
    Row& r = rows[plans[i].kind];
    ++r.trials;
    if (results[i].value("killed", false)) ++r.killed, ++killedTotal;
    if (!results[i]["failures"].empty()) {
      ++r.failed, ++failedTotal;
      std::cout << "FAILED trial " << i << " (" << kinds[plans[i].kind].label << ", call " << plans[i].killAt
                << ", delay " << plans[i].delayMs << " ms), kept in " << work << "/trial-" << i << ":\n";
      for (const auto& f : results[i]["failures"]) std::cout << "    " << f.get<std::string>() << "\n";
    }
  }
  std::printf("\n| File (how it is written) | Calls on it (or kill moments) | Trials | Killed by the trial | Failures |\n");
  std::printf("|---|---:|---:|---:|---:|\n");
  for (std::size_t k = 0; k < kinds.size(); ++k)
    std::printf("| %s | %s | %d | %d | %d |\n", kinds[k].label.c_str(),
                (kinds[k].file.empty() ? "0-" + std::to_string(startMs[k]) + " ms" : std::to_string(calls[k])).c_str(),
                rows[k].trials, rows[k].killed, rows[k].failed);
  std::printf("| all | | %d | %d | %d |\n\n", o.trials, killedTotal, failedTotal);
  std::printf("crash trials: %d trials, %d sound, %d failed\n", o.trials, o.trials - failedTotal, failedTotal);
  // A failed counting run spoils the outcome too, since the trials drawn from its numbers prove
  // little.
  const bool sound = failedTotal == 0 && countingFailed == 0;
  // Removes the whole work folder, also one given with --work, so that folder must hold nothing
  // else worth keeping.
  if (sound) std::filesystem::remove_all(work);
  return sound ? 0 : 1;
}

// Returns 0 even when the trial found failures: the parent learns of them from result.json, not
// from the exit code.
int child(const Options& o) {
  // Each start says how the prompt is answered; the caller's default must not answer it first.
  ::unsetenv("MEROVA_PUSH_PERMISSION");
  const json result = crash::runTrial(o.plan, o.dir, MEROVA_KILL_SHIM);
  // The stream is a temporary, closed at the end of this statement, so the result is written out
  // before the process ends.
  std::ofstream(o.dir + "/result.json") << result.dump() << "\n";
  return 0;
}

}  // namespace

// Both roles start here; a --trial flag selects the child.
int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  return o.child ? child(o) : parent(o);
}
