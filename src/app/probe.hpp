#pragma once
// Finding out whether a workspace server already runs on this computer.

namespace vt::app {

// True when a workspace server answers on 127.0.0.1 at `port`: GET /qvl/warehouse/plan within
// 2 seconds answers 2xx with a JSON object that holds "plan". Any failure gives false.
bool running(int port);

// True when no socket can be bound to 127.0.0.1 at `port` (the test socket is closed at once).
// The address is reused as the server's own listener does, so connections of an earlier run
// that linger after their close do not count as taken.
bool port_taken(int port);

}  // namespace vt::app
