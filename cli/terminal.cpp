/*
 * Writes one line to a C stream and flushes it.
 */
#include "terminal.h"

void PrintLine(std::FILE *stream, const QString &text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}
