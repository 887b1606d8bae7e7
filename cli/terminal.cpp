#include "terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

bool StandardErrorIsTerminal() {
    return ::isatty(STDERR_FILENO);
}

int TerminalColumns() {
    winsize size{};
    return ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
}

void PrintLine(std::FILE *stream, const QString &text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}
