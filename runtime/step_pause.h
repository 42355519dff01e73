// step_pause.h -- the test seam of long work: a pause at a named step, so that a test acts (stops
// a server, sends Ctrl-C) at the moment it chose rather than racing the program.
//
// With TARNWICK_PAUSE_AT=STEP:FILE in the environment, the first worker to reach STEP creates
// FILE; it and every worker that reaches STEP after it wait there until FILE is removed (then no
// later arrival waits) or a stop is asked (EInterrupted). Unset, as in normal use, the check
// costs one look at a flag.
#pragma once

namespace tarnwick {

void PauseAtStep(const char* step);

}  // namespace tarnwick
