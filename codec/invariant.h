// The end of a path that the code around it proves is never taken.
//
// Getting there is a fault of the codec, never of its input. Going on would
// give a wrong result (a token of no bytes, whose walk never ends; a status
// that names another failure), so every build, not only a debug one, stops
// the process there as a failed assertion does. The codec writes no message:
// a debugger or the core file shows the place.
#pragma once

#include <cstdlib>

namespace vokt {

[[noreturn]] inline void InvariantBroken() noexcept { std::abort(); }

}  // namespace vokt
