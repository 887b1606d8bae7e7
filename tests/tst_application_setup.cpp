#include "app/qt_dialogs.h"
#include "app/window_icon.h"
#include "texts/language.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

Q_DECLARE_METATYPE(Language)

// What main() gives the windows besides the windows themselves: Qt's own texts in the program's
// language, Russian by default, and the icon both windows and the desktop entry show.
class tst_ApplicationSetup : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void qtTextsInLanguage_data();
    void qtTextsInLanguage();
    void fileDialogOfQtsOwn();
    void saveDialogOfQtsOwn_data();
    void saveDialogOfQtsOwn();
    void windowIcon();
};

void tst_ApplicationSetup::initTestCase() {
    const QStringList missing = InstallTranslations(*qApp, Language::Russian);
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1String(", ")) +
                                           " not found: is qt6-translations-l10n installed?"));
}

void tst_ApplicationSetup::qtTextsInLanguage_data() {
    QTest::addColumn<Language>("language");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("text");
    const struct {
        const char *control;
        const char *russian;
        const char *english;
    } rows[] = {
        {"file dialog: look in", "Перейти к:", "Look in:"},
        {"file dialog: file name", "&Имя файла:", "File &name:"},
        {"file dialog: files of type", "Типы файлов:", "Files of type:"},
        {"file dialog: open", "&Открыть", "&Open"},
        {"file dialog: cancel", "Отмена", "Cancel"},
        {"save dialog: save", "&Сохранить", "&Save"},
        {"message box: yes", "&Да", "&Yes"},
        {"message box: no", "&Нет", "&No"},
    };
    for (const auto &row : rows) {
        QTest::addRow("ru: %s", row.control)
            << Language::Russian << QString::fromUtf8(row.control) << QString::fromUtf8(row.russian);
        QTest::addRow("en: %s", row.control)
            << Language::English << QString::fromUtf8(row.control) << QString::fromUtf8(row.english);
    }
}

namespace {
// The filter and its index as the main window hands them to the dialog.
const QString WindowFilter = QStringLiteral("Intel Hex|*.hex|Plain binary|*.*");
} // namespace

// The dialogs as QtDialogs makes them, with the translators main() installs for the language: the
// file dialog for opening, and the confirmation box with Yes and No.
void tst_ApplicationSetup::qtTextsInLanguage() {
    QFETCH(Language, language);
    QFETCH(QString, control);
    QFETCH(QString, text);
    const QStringList missing = InstallTranslations(*qApp, language);
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1String(", "))));
    const QtDialogs dialogs;
    const std::unique_ptr<QFileDialog> dialog = dialogs.fileDialog(WindowFilter, 2);
    auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    QVERIFY(buttons);
    const std::unique_ptr<QFileDialog> saveDialog = dialogs.saveFileDialog(WindowFilter, 1, QString());
    auto *saveButtons = saveDialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    QVERIFY(saveButtons);
    const std::unique_ptr<QMessageBox> box =
        dialogs.messageBox(QStringLiteral("Перезаписать?"), MsgDlgType::Confirmation);

    const QString &row = control;
    QString actual;
    if (row == QLatin1String("file dialog: look in"))
        actual = dialog->findChild<QLabel *>(QStringLiteral("lookInLabel"))->text();
    else if (row == QLatin1String("file dialog: file name"))
        actual = dialog->findChild<QLabel *>(QStringLiteral("fileNameLabel"))->text();
    else if (row == QLatin1String("file dialog: files of type"))
        actual = dialog->findChild<QLabel *>(QStringLiteral("fileTypeLabel"))->text();
    else if (row == QLatin1String("file dialog: open"))
        actual = buttons->button(QDialogButtonBox::Open)->text();
    else if (row == QLatin1String("file dialog: cancel"))
        actual = buttons->button(QDialogButtonBox::Cancel)->text();
    else if (row == QLatin1String("save dialog: save"))
        actual = saveButtons->button(QDialogButtonBox::Save)->text();
    else if (row == QLatin1String("message box: yes"))
        actual = box->button(QMessageBox::Yes)->text();
    else if (row == QLatin1String("message box: no"))
        actual = box->button(QMessageBox::No)->text();
    QCOMPARE(actual, text);
}

// Qt's own file dialog, whatever the desktop offers: a desktop's dialog would speak the session's
// language instead of the program's Russian. It opens a file, new or not, with the window's filter
// in Qt's form and the window's choice of it.
void tst_ApplicationSetup::fileDialogOfQtsOwn() {
    const std::unique_ptr<QFileDialog> dialog = QtDialogs().fileDialog(WindowFilter, 2);
    QVERIFY2(dialog->testOption(QFileDialog::DontUseNativeDialog), "the desktop's dialog would be shown");
    QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
    QCOMPARE(dialog->fileMode(), QFileDialog::AnyFile);
    QCOMPARE(dialog->nameFilters(), (QStringList{"Intel Hex (*.hex)", "Plain binary (*)"}));
    QCOMPARE(dialog->selectedNameFilter(), QStringLiteral("Plain binary (*)"));
}

// The save dialog is Qt's own too. It starts from the filter the caller names, with the name it
// offers; a name typed without an extension gets the one of the filter in force, and an existing
// file is replaced only once the user has said so.
void tst_ApplicationSetup::saveDialogOfQtsOwn_data() {
    QTest::addColumn<int>("filterIndex");
    QTest::addColumn<QString>("selectedFilter");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("Intel HEX") << 1 << "Intel Hex (*.hex)"
                               << "hex";
    QTest::newRow("plain binary") << 2 << "Plain binary (*)"
                                  << "";
}

void tst_ApplicationSetup::saveDialogOfQtsOwn() {
    QFETCH(int, filterIndex);
    QFETCH(QString, selectedFilter);
    QFETCH(QString, suffix);
    const QString proposed = QDir::temp().absoluteFilePath(QStringLiteral("ormis24-proposed.bin"));
    const std::unique_ptr<QFileDialog> dialog =
        QtDialogs().saveFileDialog(WindowFilter, filterIndex, proposed);
    QVERIFY2(dialog->testOption(QFileDialog::DontUseNativeDialog), "the desktop's dialog would be shown");
    QVERIFY(!dialog->testOption(QFileDialog::DontConfirmOverwrite));
    QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
    QCOMPARE(dialog->fileMode(), QFileDialog::AnyFile);
    QCOMPARE(dialog->nameFilters(), (QStringList{"Intel Hex (*.hex)", "Plain binary (*)"}));
    QCOMPARE(dialog->selectedNameFilter(), selectedFilter);
    QCOMPARE(dialog->defaultSuffix(), suffix);
    QCOMPARE(dialog->selectedFiles(), QStringList{proposed});

    // The user picks the other format.
    const bool hex = filterIndex == 1;
    emit dialog->filterSelected(hex ? QStringLiteral("Plain binary (*)")
                                    : QStringLiteral("Intel Hex (*.hex)"));
    QCOMPARE(dialog->defaultSuffix(), hex ? QString() : QStringLiteral("hex"));
}

// The drawing itself, as the program loads it (through Qt's SVG plugin on Linux): transparent
// corners, the chip dark in the middle.
void tst_ApplicationSetup::windowIcon() {
    const QIcon icon(WindowIconPath());
    const QImage image = icon.pixmap(QSize(64, 64)).toImage();
    QCOMPARE(image.size(), QSize(64, 64));
    QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
    QCOMPARE(image.pixelColor(63, 63).alpha(), 0);
    const QColor middle = image.pixelColor(32, 40);
    QCOMPARE(middle.alpha(), 255);
    QVERIFY2(qGray(middle.rgb()) < 64, qPrintable(middle.name()));
}

QTEST_MAIN(tst_ApplicationSetup)
#include "tst_application_setup.moc"
