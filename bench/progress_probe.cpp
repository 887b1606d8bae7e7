#include "app/main_window.h"
#include "bench_cases.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProgressBar>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

class SilentDialogs final : public UserDialogs {
public:
    MsgDlgResult MessageDlg(const QString &, MsgDlgType type) override {
        return type == MsgDlgType::Confirmation ? MsgDlgResult::Yes : MsgDlgResult::Ok;
    }
    QString ChooseFileName(const QString &, int) override { return {}; }
    SaveFileAnswer ChooseSaveFileName(const QString &, int, const QString &) override { return {}; }
};

class PaintCounter final : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

using Clock = std::chrono::steady_clock;

// The bar's moves in one kind of operation: `blocks` moves of `blockSize` on a bar of
// `maximum`, one every `exchange`, as the replies come in.
struct Pattern {
    const char *name;
    int blocks;
    int blockSize;
    int maximum;
    std::chrono::microseconds exchange;
};

struct Cost {
    double criticalMs = 0; // inside SetProgressPosition: between a reply and the next request
    int paints = 0;
};

Cost movesAtLinePace(TForm1 &form, const Pattern &pattern) {
    PaintCounter counter;
    // The window's bar as a device session's operation moves it, from this thread in its place.
    SessionRelay relay(form, form.Memory);
    OperatorPanel &panel = relay.SessionPanel();
    panel.SetProgressMaximum(pattern.maximum);
    panel.SetProgressPosition(0);
    QCoreApplication::processEvents();
    form.ProgressBar1->installEventFilter(&counter);
    Cost cost;
    Clock::duration critical{};
    Clock::time_point next = Clock::now();
    for (int block = 0; block < pattern.blocks; ++block) {
        next += pattern.exchange;
        const Clock::time_point moved = Clock::now();
        panel.SetProgressPosition((block + 1) * pattern.blockSize);
        critical += Clock::now() - moved;
        // The wait for the next reply, where the event loop runs.
        std::this_thread::sleep_until(next);
        QCoreApplication::processEvents();
    }
    form.ProgressBar1->removeEventFilter(&counter);
    cost.criticalMs = std::chrono::duration<double, std::milli>(critical).count();
    cost.paints = counter.paints;
    return cost;
}

} // namespace

// The progress bar of the real window as the operations move it through the session's panel, at the
// pace of the line, on the platform the probe runs on: how often it is painted, and how long the
// panel's SetProgressPosition takes, which is time between a reply and the next request on the
// session's thread. The painting is the window thread's, in its own time.
int runProgressProbe(int argc, char **argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    SilentDialogs dialogs;
    TForm1 form(&dialogs);
    form.show();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    // A quarter of a 64 KiB Read (2,048 blocks of 32 bytes, 3.9 ms apart), counted four times;
    // and a whole 2 KiB 93C Write (1,024 pages of 2 bytes, 1.3 ms apart).
    const Pattern quarter64k{"progress64k", 512, 32, 65536, std::chrono::microseconds(3906)};
    const Pattern whole2k{"progress2k", 1024, 2, 2048, std::chrono::microseconds(1302)};
    Figures figures;
    const Cost a = movesAtLinePace(form, quarter64k);
    figures[QStringLiteral("progress64k_critical_ms")] = 4 * a.criticalMs;
    figures[QStringLiteral("progress64k_paints")] = 4 * a.paints;
    const Cost b = movesAtLinePace(form, whole2k);
    figures[QStringLiteral("progress2k_critical_ms")] = b.criticalMs;
    figures[QStringLiteral("progress2k_paints")] = b.paints;
    QCoreApplication::processEvents();
    QElapsedTimer last;
    last.start();
    while (last.elapsed() < 100)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    figures[QStringLiteral("ok")] = form.ProgressBar1->value() == whole2k.maximum ? 1 : 0;
    std::printf("%s\n", qPrintable(formatFigures(figures)));
    std::fflush(stdout);
    return 0;
}
