#include "help_window.h"
#include "main_window.h"

#include <QApplication>
#include <QFont>
#include <cstdio>
#include <cstdlib>

namespace {

bool displayAvailable() {
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return true;
    return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
}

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
    form1.show();
    application.exec();
    return 0;
}
