#include "help_window.h"
#include "main_window.h"

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

namespace {

bool displayAvailable() {
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return true;
    return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
}

// With ORMIS24_STARTUP_PROBE set, the program says "shown" on standard output once the main
// window has been painted for the first time, and quits. The benchmark times start-up with it
// from outside, dynamic loading included.
class StartupProbe final : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            // Queued, so that the controls are painted and the window flushed in the same pass.
            QTimer::singleShot(0, qApp, [] {
                std::puts("shown");
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return false;
    }
};

} // namespace

int main(int argc, char *argv[]) {
    if (!displayAvailable()) {
        std::fputs("ormis24: нет графического дисплея (не заданы DISPLAY и WAYLAND_DISPLAY).\n"
                   "Запустите программу в графическом сеансе или под Xvfb: xvfb-run ormis24\n",
                   stderr);
        return 1;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ормис-24"));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(11);
    QApplication::setFont(font);

    TForm1 form1;
    TForm2 form2;
    form1.setHelpWindow(&form2);
    StartupProbe probe;
    if (qEnvironmentVariableIsSet("ORMIS24_STARTUP_PROBE"))
        form1.installEventFilter(&probe);
    form1.show();
    application.exec();
    return 0;
}
