#pragma once

// Another account's program (uid and gid 65534) that takes the development address over from the user's
// dev server in a way no look at the socket table at a page's commit can see: first it opens a connection
// to the user's server and never finishes its request, so that a socket of the user's stays on the
// address after the server stops listening; told to take over, it listens, accepts one connection, closes
// its listener before it sends a byte, answers the request with the page of its path and closes, waits the
// pause given for that path, and so again for each request that follows. Changing user needs root; why_not()
// says why it did not start.

#include <map>
#include <string>

#include "testing/desktop_session.hpp"
#include "testing/other_account.hpp"

namespace velmorant::testing {

class AddressTakeover {
 public:
  AddressTakeover() = default;
  ~AddressTakeover();

  // Connects to 127.0.0.1:`port` and holds the unfinished request; answers once it holds it.
  bool start(int port, const std::map<std::string, ServedPage>& pages,
             const std::map<std::string, unsigned>& pauses_ms);
  // From now on it takes the address each time it is free, one connection at a time.
  bool take_over();
  const std::string& why_not() const { return why_not_; }

 private:
  OtherAccountChild child_;
  int control_ = -1;  // a byte written here tells the child to take over
  std::string why_not_;
};

}  // namespace velmorant::testing
