#pragma once

class QCoreApplication;

// Qt's own texts (the file dialog, the standard buttons of the message boxes) in Russian like the
// rest of the window, whatever the session's locale: the program speaks no other language. They
// come from Qt's catalogue in Debian's qt6-translations-l10n. Returns false when that catalogue
// is missing or unreadable; the program then works on, with those texts in English.
bool installQtRussian(QCoreApplication &application);
