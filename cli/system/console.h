// The terminal (console window) the command's messages go to.
#pragma once

// Whether standard error is a terminal, where a progress line redrawn in place makes sense.
bool ErrorsGoToTerminal();

// The terminal's width in columns, 0 when unknown.
int TerminalWidth();
