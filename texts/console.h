#pragma once

// How the programs' words reach a console, a pipe or a file: in UTF-8 and with lines ending in LF on
// every system, so that a script reads the same bytes on Linux and on Windows and Russian shows as
// Russian in a Windows console too.

// Sets the standard streams up for that, before anything is written. On Windows: the console's code
// page UTF-8 (the program's own is UTF-8 by its manifest), standard output and error in binary mode
// (LF stays LF, and the bytes of a chip read to standard output stay as they are), the console's
// escape sequences on for the progress lines, and a window program started from a console writes
// into that console. On Linux nothing needs doing.
void PrepareStandardStreams();

// Whether standard error is a terminal (a console window), where progress is drawn.
bool StandardErrorIsTerminal();

// The width of the terminal standard error is, in characters; 80 when that cannot be told.
int TerminalColumns();
