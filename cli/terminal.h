#pragma once

#include "texts/console.h"

#include <QString>
#include <cstdio>

// What the command line needs of the terminal it may be run on: the platform's part of it lives here.

// One line of text on `stream`, in the locale's encoding, flushed at once.
void PrintLine(std::FILE *stream, const QString &text);
