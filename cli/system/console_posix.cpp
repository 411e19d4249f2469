/*
 * Queries standard error's descriptor, so redirecting standard output alone changes neither
 * answer.
 */
#include "cli/system/console.h"

#include <sys/ioctl.h>
#include <unistd.h>

bool ErrorsGoToTerminal() { return ::isatty(STDERR_FILENO); }

int TerminalWidth() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0) return size.ws_col;
    return 0;
}
