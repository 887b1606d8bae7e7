/*
 * Answers the terminal questions from standard error's descriptor, so redirecting standard output
 * changes neither answer.
 */
#include "console.h"

#include <sys/ioctl.h>
#include <unistd.h>

void PrepareStandardStreams() {}

bool StandardErrorIsTerminal() {
    return ::isatty(STDERR_FILENO) != 0;
}

int TerminalColumns() {
    winsize size{};
    return ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
}
