#pragma once

#include <QString>
#include <cstdio>

// What the command line needs of the terminal it may be run on: the platform's part of it lives here.

// Standard error is a terminal: the progress and the stations' lines are drawn there.
bool StandardErrorIsTerminal();
// The width of the terminal on standard error, in columns; 80 when it does not say.
int TerminalColumns();
// One line of text on `stream`, in the locale's encoding, flushed at once.
void PrintLine(std::FILE *stream, const QString &text);
