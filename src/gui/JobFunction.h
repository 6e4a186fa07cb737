#pragma once

#include <functional>
#include <string>

#include "job/JobRunner.h"
#include "runtime/Awaitable.h"
#include "settings/JobSettings.h"

namespace quarn::gui {

// Where a job's lines for the window go.
using LogUi = std::function<void(const std::string&)>;

// What a job thread runs on its loop: the whole job that the settings describe. It fails or is
// cancelled as the job does. The window runs the orchestrator; tests hand in their own.
using JobFunction = std::function<runtime::Awaitable<void>(settings::JobSettings, LogUi)>;

// The job the program runs: the shared job runner, in the given environment.
inline JobFunction runner_job(job::JobEnvironment environment) {
  return [runner = job::JobRunner(std::move(environment))](settings::JobSettings job, LogUi log) {
    return runner.run(std::move(job), std::move(log));
  };
}

}  // namespace quarn::gui
