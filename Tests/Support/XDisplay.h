// Display numbers for the X servers tests start. An X server killed outright
// leaves its lock file behind, and once its pid is reused the next server on
// that number refuses to start; so a test takes the first number from `first`
// on that has neither a lock file nor a socket.
#pragma once

namespace trevlin::test {

int freeXDisplay(int first);

}  // namespace trevlin::test
