#include "bench_cases.h"
#include "main_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProgressBar>
#include <cstdio>
#include <sys/resource.h>

namespace {

class SilentDialogs final : public UserDialogs {
public:
    MsgDlgResult MessageDlg(const QString &, MsgDlgType type) override {
        return type == MsgDlgType::Confirmation ? MsgDlgResult::Yes : MsgDlgResult::Ok;
    }
    QString ChooseFileName(const QString &, int) override { return {}; }
};

double processorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval &t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Cost {
    double wall = 0;
    double processor = 0;
};

// Runs `step` once for every block of a 64 KiB operation, letting the event loop run after each
// as the wait for the next reply does.
template <typename Step> Cost perBlock(int blocks, Step step) {
    const double processorBefore = processorSeconds();
    QElapsedTimer timer;
    timer.start();
    for (int block = 0; block < blocks; ++block) {
        step(block);
        QCoreApplication::processEvents();
    }
    return {static_cast<double>(timer.nsecsElapsed()) / 1e9, processorSeconds() - processorBefore};
}

} // namespace

// The progress bar of the real window as a 64 KiB operation moves it, block by block: what that
// costs beyond the event loop turning, on the platform the probe runs on.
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

    constexpr int Blocks = 2048;
    constexpr int BlockSize = 32;
    constexpr int Rounds = 5;
    Cost idle, moving;
    for (int round = 0; round < Rounds; ++round) {
        form.SetProgressMaximum(Blocks * BlockSize);
        form.SetProgressPosition(0);
        const Cost a = perBlock(Blocks, [](int) {});
        const Cost b =
            perBlock(Blocks, [&form](int block) { form.SetProgressPosition((block + 1) * BlockSize); });
        idle.wall += a.wall;
        idle.processor += a.processor;
        moving.wall += b.wall;
        moving.processor += b.processor;
    }
    Figures figures;
    figures[QStringLiteral("progress_wall_ms")] = 1e3 * (moving.wall - idle.wall) / Rounds;
    figures[QStringLiteral("progress_cpu_ms")] = 1e3 * (moving.processor - idle.processor) / Rounds;
    figures[QStringLiteral("ok")] = form.ProgressBar1->value() == Blocks * BlockSize ? 1 : 0;
    std::printf("%s\n", qPrintable(formatFigures(figures)));
    std::fflush(stdout);
    return 0;
}
