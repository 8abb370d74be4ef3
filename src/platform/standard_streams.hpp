#pragma once

namespace velmorant {

// Whether the process was started with its standard output open. A closed one must be found before
// anything else opens a file or socket: that would take its number and get what was meant for it.
bool standard_output_is_open();

}  // namespace velmorant
