// The least a Qt Widgets program does to show a window the size of the main window: the reference
// the benchmark judges the program's start-up against. With --text the window shows one line in
// the program's font, which is what drawing any text at all costs on top.
#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstring>

namespace {

// The program's probe: "shown" on standard output once the window has been painted, then quit.
class StartupProbe final : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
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
    const bool text = argc > 1 && std::strcmp(argv[1], "--text") == 0;
    QApplication application(argc, argv);
    QWidget window;
    window.setFixedSize(395, 218);
    if (text) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(11);
        QApplication::setFont(font);
        auto *label = new QLabel(QStringLiteral("COM Порт:"), &window);
        label->setGeometry(32, 154, 65, 13);
    }
    StartupProbe probe;
    if (qEnvironmentVariableIsSet("ORMIS24_STARTUP_PROBE"))
        window.installEventFilter(&probe);
    window.show();
    return application.exec();
}
