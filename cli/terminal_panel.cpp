/*
 * Keeps one progress line on standard error, rewritten in place between begin and end, its rate
 * averaged since begin.
 */
#include "terminal_panel.h"

#include "texts/cli_texts.h"

namespace {
constexpr int RedrawMs = 100;
} // namespace

void TerminalPanel::begin(OperationKind operation) {
    operation_ = operation;
    // Nothing is drawn until SetProgressMaximum gives the new operation's total.
    maximum_ = 0;
    started_.start();
    lastDrawn_.invalidate();
}

void TerminalPanel::end() {
    erase();
}

void TerminalPanel::SetProgressPosition(int position) {
    if (!showProgress_ || maximum_ <= 0 || position <= 0)
        return;
    // The final position skips the throttle, so the line can reach 100 percent.
    if (lastDrawn_.isValid() && lastDrawn_.elapsed() < RedrawMs && position < maximum_)
        return;
    draw(position);
}

void TerminalPanel::draw(int position) {
    lastDrawn_.start();
    // At least 1 ms, so the rate never divides by zero.
    const double seconds = std::max<qint64>(started_.elapsed(), 1) / 1000.0;
    const double rate = position / seconds;
    // At 400 of 1200 after 2 s, the rate is 200 and 4 s are left.
    const int left = rate > 0 ? qRound((maximum_ - position) / rate) : -1;
    const QString line =
        CliText::Progress(operation_, position * 100 / maximum_, position, maximum_, rate, left);
    std::fprintf(stderr, "\r%s\033[K", line.toLocal8Bit().constData());
    std::fflush(stderr);
    drawn_ = true;
}

void TerminalPanel::erase() {
    // With no line drawn, no escape codes reach stderr.
    if (!drawn_)
        return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    drawn_ = false;
}
