/*
 * Asks the console behind standard error; a handle redirected to a file or pipe fails both calls.
 */
#include <windows.h>

#include "cli/system/console.h"

bool ErrorsGoToTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

int TerminalWidth() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
    // Both edges are inclusive: columns 0 to 119 make 120.
    return info.srWindow.Right - info.srWindow.Left + 1;
}
