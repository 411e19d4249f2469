// The processor time the process has used so far, as -benchmark reports it.
#pragma once

struct ProcessTimes {
    double user_seconds = 0, system_seconds = 0;
};
ProcessTimes ProcessTimesSoFar();
