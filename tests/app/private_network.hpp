#pragma once
// The launcher always uses port 9720. Its black-box tests therefore run in a network namespace
// of their own, where that port meets neither another test nor a Veltrada the user runs.

namespace vt::test {

// Moves this process (and every program it starts later) into a new network namespace with its
// loopback interface up. Must run before any thread starts. False when this computer does not
// allow it; the tests then share the computer's network.
bool enter_private_network();

// Whether enter_private_network() succeeded in this process.
bool in_private_network();

}  // namespace vt::test
