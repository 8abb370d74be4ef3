#pragma once

#include <istream>
#include <ostream>

#include "shell/dispatcher.hpp"

namespace velmorant {

// The line protocol of velmorant-invoke: one {"id":..,"command":..,"args":{..}} object per input line, one
// {"id":..,"ok":..} / {"id":..,"err":..} line per answered call, replies spliced in verbatim. At the end of
// input it waits for the calls still running, then returns.
void run_harness(std::istream& in, std::ostream& out, Dispatcher& dispatcher);

}  // namespace velmorant
