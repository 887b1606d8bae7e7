#pragma once

#include <QString>

// The window icon, built in: the drawing the desktop shows for the program's entry. Linux draws the
// SVG through Qt's SVG plugin; Qt for Windows has none, and takes the same drawing as a PNG.
inline QString WindowIconPath() {
#ifdef Q_OS_WIN
    return QStringLiteral(":/icons/org.ormis24.ormis24.png");
#else
    return QStringLiteral(":/icons/org.ormis24.ormis24.svg");
#endif
}
