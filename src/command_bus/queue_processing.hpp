#pragma once

#include "command_bus/bus_clock.hpp"
#include "command_bus/command_bus.hpp"
#include "command_bus/service_api.hpp"
#include "platform/http_client.hpp"

namespace velmorant {

// Handles every pending row once, oldest first: runs the executor for a row without a stored result (or
// fails it closed when its payload or stored result cannot be read), stores the result, submits it, and
// clears it once the service has accepted it. The queue lock is held for single statements only.
void process_local_queue(CommandBus& bus, HttpClient& client, const ServiceEndpoint& endpoint,
                         BusClock& clock);

}  // namespace velmorant
