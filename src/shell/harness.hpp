#pragma once

#include <istream>
#include <ostream>

#include "shell/call_pipeline.hpp"

namespace velmorant {

// The line protocol of velmorant-invoke: one {"id":..,"command":..,"args":{..}} object per input line, one
// {"id":..,"ok":..} / {"id":..,"err":..} line per answered call, replies spliced in verbatim. Each call goes
// through the pipeline as `caller` (the application's own page in its window "main") with the bytes of its
// "args" as the page would send them, so the harness answers what the page receives. At the end of input
// it waits for the calls still running, then returns.
void run_harness(std::istream& in, std::ostream& out, CallPipeline& pipeline, const PageCaller& caller);

}  // namespace velmorant
