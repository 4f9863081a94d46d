#pragma once
// How many processors this process may run on.
namespace tolvo::platform {

// The processors this process may use (its affinity: fewer than the machine
// has when it was started with a narrower set); at least 1.
unsigned usableProcessors();

}  // namespace tolvo::platform
