/*
 * Times an operation from its start and redraws its rate and remaining time over one line of
 * standard error, until the end wipes it.
 */
#include "progress_line.h"

#include "texts/cli_texts.h"

#include <algorithm>
#include <cstdio>

namespace {
constexpr int RedrawMs = 100;
} // namespace

void ProgressLine::began(OperationKind operation) {
    operation_ = operation;
    started_.start();
    lastDrawn_.invalidate();
}

void ProgressLine::moved(int position, int maximum) {
    // A maximum of zero would divide by zero in draw().
    if (maximum <= 0 || position <= 0)
        return;
    // The final position is exempt from the interval, so that the line can reach 100%.
    if (lastDrawn_.isValid() && lastDrawn_.elapsed() < RedrawMs && position < maximum)
        return;
    draw(position, maximum);
}

void ProgressLine::draw(int position, int maximum) {
    lastDrawn_.start();
    const double seconds = std::max<qint64>(started_.elapsed(), 1) / 1000.0;
    const double rate = position / seconds;
    // 4096 of 16384 after 2 s: 2048 a second, 6 s left.
    const int left = rate > 0 ? qRound((maximum - position) / rate) : -1;
    const QString line =
        CliText::Progress(operation_, position * 100 / maximum, position, maximum, rate, left);
    std::fprintf(stderr, "\r%s\033[K", line.toLocal8Bit().constData());
    std::fflush(stderr);
    drawn_ = true;
}

void ProgressLine::ended() {
    if (!drawn_)
        return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    drawn_ = false;
}
