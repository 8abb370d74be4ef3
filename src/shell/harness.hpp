#pragma once

#include <expected>
#include <istream>
#include <ostream>
#include <string>

#include "shell/call_pipeline.hpp"

namespace velmorant {

// The line protocol of velmorant-invoke: one {"id":..,"command":..,"args":{..}} object per input line, one
// {"id":..,"ok":..} / {"id":..,"err":..} line per answered call, replies spliced in verbatim and the id given
// back as the line's own text of it. Each call goes through the pipeline as `caller` (the application's own
// page in its window "main") with the bytes of its "args" as the page would send them, so the harness
// answers what the page receives. At the end of input it waits for the calls still running, then returns.
// Should `out` take no more answers, it reads no further lines and fails once the calls started are done.
std::expected<void, std::string> run_harness(std::istream& in, std::ostream& out, CallPipeline& pipeline,
                                             const PageCaller& caller);

// What velmorant-invoke --help prints: what a line is, where the answers go, the settings it reads.
std::string harness_usage();

}  // namespace velmorant
