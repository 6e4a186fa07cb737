#pragma once

#include <concepts>
#include <functional>
#include <string>
#include <utility>

#include "job/JobRunner.h"
#include "runtime/Awaitable.h"
#include "runtime/EventLoop.h"
#include "settings/JobSettings.h"

namespace quarn::gui {

// Where a job's lines for the window go.
using LogUi = std::function<void(const std::string&)>;

// What a job thread runs on its loop, which it is given: the whole job that the settings
// describe, telling the window its lines, and its progress and report through the feedback. It
// fails or is cancelled as the job does. The window runs the job runner; tests hand in their
// own, and a job that takes only settings and lines (no loop, no feedback) simply shows no
// figures.
class JobFunction {
 public:
  using Run = std::function<runtime::Awaitable<void>(runtime::EventLoop&, settings::JobSettings,
                                                     LogUi, job::JobFeedback)>;

  JobFunction() = default;
  template <typename Callable>
  requires std::invocable<Callable&, runtime::EventLoop&, settings::JobSettings, LogUi,
                          job::JobFeedback>
  JobFunction(Callable callable) : run_(std::move(callable)) {}
  template <typename Callable>
  requires(std::invocable<Callable&, settings::JobSettings, LogUi> &&
           !std::invocable<Callable&, runtime::EventLoop&, settings::JobSettings, LogUi,
                           job::JobFeedback>) JobFunction(Callable callable)
      : run_([callable = std::move(callable)](runtime::EventLoop&, settings::JobSettings job,
                                              LogUi log, job::JobFeedback) mutable {
          return callable(std::move(job), std::move(log));
        }) {}

  explicit operator bool() const { return static_cast<bool>(run_); }

  runtime::Awaitable<void> operator()(runtime::EventLoop& loop, settings::JobSettings job,
                                      LogUi log, job::JobFeedback feedback = {}) const {
    return run_(loop, std::move(job), std::move(log), std::move(feedback));
  }

 private:
  Run run_;
};

// The job the program runs: the shared job runner, in the given environment.
inline JobFunction runner_job(job::JobEnvironment environment) {
  return [runner = job::JobRunner(std::move(environment))](runtime::EventLoop& loop,
                                                           settings::JobSettings job, LogUi log,
                                                           job::JobFeedback feedback) {
    return runner.run(loop, std::move(job), std::move(log), std::move(feedback));
  };
}

}  // namespace quarn::gui
