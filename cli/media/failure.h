// A failure that ends the run: one line naming the file and the cause, and an exit status.
#pragma once

#include <string>

struct Failure {
    std::string file;
    std::string cause;
    int status = 1;
};

// FFmpeg's text for an error code.
std::string AvErrorText(int error);
