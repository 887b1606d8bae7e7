#include "app/help_window.h"
#include "app/main_window.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/scoped_environment.h"
#include "texts/language.h"
#include "texts/user_texts.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <vector>

// The windows as the user meets them, driven headless with recorded dialogs.
class tst_MainWindow : public QObject {
    Q_OBJECT
private slots:
    // Qt Test finds the private slots by name: init and cleanup run around every test and every
    // data row, and a slot ending in _data fills the table for the test it is named after.
    void init();
    void cleanup();

    void controls_data();
    void controls();
    void stateAfterStartUp();
    void tabOrder();
    void portSelector();
    void portToolTips();
    void formatSelector();
    void familyAndSizeSelectors();
    void helpButtonShowsHelpOnce();
    void returnFromHelpResetsSelectors();
    void otherWindowsDoNotResetSelectors();
    void helpWindow();
    void helpWindowInEnglish();
    void helpWindowClosesWithKeyboardAndTitleBar();
    void textsFitTheirControls_data();
    void textsFitTheirControls();

private:
    void pick(QComboBox *box, int index);
    void activate(QWidget *window);
    // The device the port's next open takes; every COM number is mapped to a path of its own, where
    // nothing is: the open fails, and says which device it tried.
    QString portTaken() const {
        PortFailure failure;
        form1->ApdComPort1.SetOpen(true, &failure);
        return failure.devicePath;
    }
    static QString comPath(int n) { return QStringLiteral("/nonexistent/ormis-com%1").arg(n); }

    // Owned by the fixture through raw pointers: init makes them, cleanup deletes them. A test
    // that replaces one must leave a live object or null behind, because cleanup deletes whatever
    // the pointer holds then.
    RecordingDialogs *dialogs = nullptr;
    TForm1 *form1 = nullptr;
    TForm2 *form2 = nullptr;
    // Keeps the environment settings of the four ports alive for the length of one test.
    std::vector<std::unique_ptr<ScopedEnvironment>> mapping;
};

// The order matters: the environment is set before the main window exists because the window takes
// COM1's device while starting up, and the dialogs are made before the window that is given a
// pointer to them. The last step waits for activation, since focus checks mean nothing in an
// inactive window.
void tst_MainWindow::init() {
    // For n = 2 this sets ORMIS24_COM2 to /nonexistent/ormis-com2.
    for (int n = 1; n <= 4; ++n)
        mapping.push_back(std::make_unique<ScopedEnvironment>(
            qPrintable(QStringLiteral("ORMIS24_COM%1").arg(n)), comPath(n).toUtf8()));
    dialogs = new RecordingDialogs;
    form1 = new TForm1(dialogs);
    form2 = new TForm2;
    // Without this link the main window would have no help window for Button4 to show.
    form1->setHelpWindow(form2);
    form1->show();
    activate(form1);
}

// Undoes init backwards, so the dialogs outlive the main window that was given a pointer to them.
void tst_MainWindow::cleanup() {
    delete form2;
    delete form1;
    delete dialogs;
    // One test object serves the whole run, so entries left here would pile up from test to test
    // and keep their settings in force.
    mapping.clear();
}

// As the user picks an item: the selection changes and the change handler runs.
void tst_MainWindow::pick(QComboBox *box, int index) {
    // Setting the index from code does not make QComboBox emit activated, which it sends only for
    // a user's choice. The signal is therefore emitted by hand on the next line, and it goes out
    // even when the index was already the current one.
    box->setCurrentIndex(index);
    emit box->activated(index);
}

// Activation is a request that the window system answers later through events. The wait runs the
// event loop until the window really is active, so handlers that react to the change have had
// their turn when this returns.
void tst_MainWindow::activate(QWidget *window) {
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
}

// Each row gives an object name, the exact rectangle inside the window and the text. For a
// selector the text is its items joined with '|', and it stays empty for controls that show none.
void tst_MainWindow::controls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::newRow("Bevel2") << "Bevel2" << QRect(16, 16, 369, 17) << "";
    QTest::newRow("Label1") << "Label1" << QRect(32, 154, 65, 13) << "COM Порт:";
    QTest::newRow("Label2") << "Label2" << QRect(17, 17, 367, 13) << "";
    QTest::newRow("Label3") << "Label3" << QRect(144, 152, 66, 13) << "Семейство:";
    QTest::newRow("Label4") << "Label4" << QRect(16, 48, 96, 21) << "Формат файла:";
    QTest::newRow("Label5") << "Label5" << QRect(248, 152, 65, 13) << "Объем:";
    QTest::newRow("ComboBox1") << "ComboBox1" << QRect(32, 176, 73, 21) << "COM1|COM2|COM3|COM4";
    QTest::newRow("Button1") << "Button1" << QRect(312, 48, 75, 21) << "Выбрать";
    QTest::newRow("ProgressBar1") << "ProgressBar1" << QRect(16, 88, 369, 16) << "";
    QTest::newRow("Button5") << "Button5" << QRect(192, 120, 75, 21) << "Сравнить";
    QTest::newRow("Button6") << "Button6" << QRect(104, 120, 75, 21) << "Прочитать";
    QTest::newRow("Button3") << "Button3" << QRect(16, 120, 75, 21) << "Записать";
    QTest::newRow("ComboBox2") << "ComboBox2" << QRect(144, 176, 97, 21)
                               << "24 (I2C)|25 (SPI)|93C (MicroWire)|93S (MicroWire)";
    // These are the sizes of the family selected at start-up; choosing another family replaces the
    // list.
    QTest::newRow("ComboBox3") << "ComboBox3" << QRect(248, 176, 97, 21)
                               << "01|02|04|08|16|32|64|128|256|512";
    QTest::newRow("ComboBox4") << "ComboBox4" << QRect(122, 48, 145, 21) << "Intel HEX|Plain binary";
    QTest::newRow("Button2") << "Button2" << QRect(312, 120, 30, 21) << "i";
    QTest::newRow("Button4") << "Button4" << QRect(357, 120, 30, 21) << "?";
    // The one control the window gained, in a row of its own below the rest.
    QTest::newRow("DataButton") << "DataButton" << QRect(312, 208, 75, 21) << "Данные";
}

void tst_MainWindow::controls() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    // The lookup goes by object name, so renaming a control in the window breaks its row even if
    // nothing visible changed.
    auto *control = form1->findChild<QWidget *>(name);
    QVERIFY(control);
    QCOMPARE(control->geometry(), geometry);
    // qobject_cast gives null for any other class, so each of the three text checks applies only
    // to its own kind of control. Bevel2 and the progress bar are checked by geometry alone unless
    // they are of one of these classes.
    if (auto *label = qobject_cast<QLabel *>(control))
        QCOMPARE(label->text(), text);
    if (auto *button = qobject_cast<QPushButton *>(control))
        QCOMPARE(button->text(), text);
    if (auto *box = qobject_cast<QComboBox *>(control)) {
        QStringList items;
        for (int i = 0; i < box->count(); ++i)
            items << box->itemText(i);
        QCOMPARE(items.join('|'), text);
        // An editable selector would let the user type an item that is not in the list.
        QVERIFY(!box->isEditable());
    }
}

// Pins down the state before any user action, which the reset after a visit to the help window
// partly returns to.
void tst_MainWindow::stateAfterStartUp() {
    QCOMPARE(form1->windowTitle(), QString("Ормис-24"));
    QCOMPARE(form1->size(), QSize(395, 250));
    // Equal minimum and maximum sizes are what make the window impossible to resize.
    QCOMPARE(form1->minimumSize(), form1->maximumSize());
    QVERIFY(!(form1->windowFlags() & Qt::WindowMaximizeButtonHint));

    QCOMPARE(form1->ComboBox1->currentText(), QString("COM1"));
    QCOMPARE(portTaken(), comPath(1));
    QCOMPARE(form1->ComboBox2->currentText(), QString("24 (I2C)"));
    QCOMPARE(form1->ComboBox3->currentText(), QString("64"));
    QCOMPARE(form1->ComboBox4->currentText(), QString("Plain binary"));
    // The filter index counts from 1 over pairs of name and pattern in Filter: 1 is "Intel
    // Hex|*.hex" and 2 is "Plain binary|*.*". It is thus one more than the index in ComboBox4.
    QCOMPARE(form1->OpenDialog1.FilterIndex, 2);
    QCOMPARE(form1->OpenDialog1.Filter, QString("Intel Hex|*.hex|Plain binary|*.*"));
    QCOMPARE(form1->Label2->text(), QString());
    QCOMPARE(form1->ProgressBar1->value(), 0);
    QCOMPARE(form1->ProgressBar1->maximum(), 100);

    // Write, Compare and Read start disabled; the information, file and help buttons do not.
    QVERIFY(!form1->Button3->isEnabled());
    QVERIFY(!form1->Button5->isEnabled());
    QVERIFY(!form1->Button6->isEnabled());
    QVERIFY(form1->Button2->isEnabled());
    QVERIFY(form1->Button1->isEnabled());
    QVERIFY(form1->Button4->isEnabled());

    const ChipSelection &chip = form1->Selection;
    // QCOMPARE needs the same type on both sides, and int also makes a failure print a number
    // where a narrow field might print a character.
    QCOMPARE(int(chip.FamilyIndex), 0);
    QCOMPARE(int(chip.ReadCommand), 0x20);
    QCOMPARE(int(chip.WriteCommand), 0x21);
    QCOMPARE(int(chip.AddressMode), 1);
    // Size "64" is in kilobits: 64 * 1024 / 8 = 8192 bytes.
    QCOMPARE(int(chip.Capacity), 8192);
    QCOMPARE(int(chip.PageSize), 32);

    // Relies on init having waited for activation, because no widget of the program has focus
    // while its windows are inactive.
    QCOMPARE(QApplication::focusWidget(), form1->ComboBox1);
    QVERIFY(!form2->isVisible());
    // Starting up must not put any dialog before the user.
    QVERIFY(dialogs->shown.isEmpty());
}

void tst_MainWindow::tabOrder() {
    // The order in which Tab must visit the controls, which differs from their order on the
    // screen.
    const QList<QWidget *> expected = {form1->ComboBox1, form1->Button1,   form1->Button5,   form1->Button6,
                                       form1->Button3,   form1->ComboBox2, form1->ComboBox3, form1->ComboBox4,
                                       form1->Button2,   form1->Button4,   form1->DataButton};
    // Write, Compare and Read are disabled after start-up and are skipped by Tab; enable them to
    // walk the whole chain.
    for (QPushButton *button : {form1->Button2, form1->Button3, form1->Button5, form1->Button6})
        button->setEnabled(true);
    form1->ComboBox1->setFocus();
    QList<QWidget *> walked{QApplication::focusWidget()};
    // The first control already has the focus and is already recorded, so ten presses cover the
    // eleven controls.
    for (int i = 1; i < expected.size(); ++i) {
        // The key goes to whichever widget has focus at that moment, as a real key press would;
        // sending it to a fixed widget would not follow the chain.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        walked << QApplication::focusWidget();
    }
    QCOMPARE(walked, expected);
}

// Index n stands for COM(n + 1), so index 2 must take the path of COM3. Going back to 0 in between
// shows that an earlier choice does not stick.
void tst_MainWindow::portSelector() {
    pick(form1->ComboBox1, 2);
    QCOMPARE(portTaken(), comPath(3));
    pick(form1->ComboBox1, 0);
    QCOMPARE(portTaken(), comPath(1));
    pick(form1->ComboBox1, 3);
    QCOMPARE(portTaken(), comPath(4));
}

// Each port item tells which device it opens, as the list is opened: not at start-up, and afresh
// every time, so that a port mapped or plugged in meanwhile shows.
void tst_MainWindow::portToolTips() {
    const ScopedEnvironment com1("ORMIS24_COM1", "/tmp/ormis-tip-com1");
    const ScopedEnvironment com2("ORMIS24_COM2", "/tmp/ormis-tip-com2");
    const ScopedEnvironment com3("ORMIS24_COM3", "");
    QComboBox *ports = form1->ComboBox1;
    const auto toolTip = [ports](int index) { return ports->itemData(index, Qt::ToolTipRole); };
    for (int i = 0; i < ports->count(); ++i)
        QVERIFY(toolTip(i).isNull());

    ports->showPopup();
    QCOMPARE(toolTip(0).toString(), QString("/tmp/ormis-tip-com1, задан в ORMIS24_COM1"));
    QCOMPARE(toolTip(1).toString(), QString("/tmp/ormis-tip-com2, задан в ORMIS24_COM2"));
    // Unmapped, COM3 and COM4 open what this machine has: the window says what the mapping says.
    const auto mapped = [](int n) {
        return MapComPort(n, PresentSerialPorts(), ProcessEnvironment(), {}, FileSystemLinks());
    };
    QCOMPARE(toolTip(2).toString(), ComPortToolTip(mapped(3)));
    QCOMPARE(toolTip(3).toString(), ComPortToolTip(mapped(4)));
    ports->hidePopup();
    {
        const ScopedEnvironment remapped("ORMIS24_COM2", "/tmp/ormis-tip-other");
        ports->showPopup();
        QCOMPARE(toolTip(1).toString(), QString("/tmp/ormis-tip-other, задан в ORMIS24_COM2"));
        ports->hidePopup();
    }
    QStringList items;
    for (int i = 0; i < ports->count(); ++i)
        items << ports->itemText(i);
    QCOMPARE(items.join('|'), QString("COM1|COM2|COM3|COM4"));
    QCOMPARE(ports->currentText(), QString("COM1"));
}

// Moves the file dialog's filter along with the format, from item index 0 or 1 to filter index 1
// or 2.
void tst_MainWindow::formatSelector() {
    pick(form1->ComboBox4, 0);
    QCOMPARE(form1->OpenDialog1.FilterIndex, 1);
    pick(form1->ComboBox4, 1);
    QCOMPARE(form1->OpenDialog1.FilterIndex, 2);
}

// Follows a choice from the two selectors into the chip selection: the family refills the size
// list and selects its first size, and the size then sets capacity, page size and address mode.
void tst_MainWindow::familyAndSizeSelectors() {
    pick(form1->ComboBox2, 1);
    QCOMPARE(form1->ComboBox3->count(), 9);
    QCOMPARE(form1->ComboBox3->currentText(), QString("010"));
    // The first size is applied at once, without a pick in ComboBox3: 1 kilobit is 1024 / 8 = 128
    // bytes.
    QCOMPARE(int(form1->Selection.Capacity), 128);
    pick(form1->ComboBox3, 3);
    QCOMPARE(int(form1->Selection.AddressMode), 1);
    // Index 3 must give 1024 bytes, which is 128 doubled three times.
    QCOMPARE(int(form1->Selection.Capacity), 1024);
    QCOMPARE(int(form1->Selection.PageSize), 32);
    QCOMPARE(int(form1->Selection.ReadCommand), 0x30);

    // A new family always starts at its first size, whatever was chosen before.
    pick(form1->ComboBox2, 3);
    QCOMPARE(form1->ComboBox3->currentText(), QString("46"));
    pick(form1->ComboBox3, 4);
    QCOMPARE(int(form1->Selection.FamilyIndex), 3);
    QCOMPARE(int(form1->Selection.AddressMode), 2);
    QCOMPARE(int(form1->Selection.Capacity), 2048);
    QCOMPARE(int(form1->Selection.PageSize), 2);
}

// A second press of the help button while the help is open must leave it where the user put it and
// scrolled it to.
void tst_MainWindow::helpButtonShowsHelpOnce() {
    QTest::mouseClick(form1->Button4, Qt::LeftButton);
    QVERIFY(QTest::qWaitForWindowExposed(form2));
    const QRect placed = form2->geometry();
    // The text box scrolls by lines, so 3 is a position the reader would notice losing.
    form2->Memo1->verticalScrollBar()->setValue(3);
    QTest::mouseClick(form1->Button4, Qt::LeftButton);
    QVERIFY(form2->isVisible());
    QCOMPARE(form2->geometry(), placed);
    QCOMPARE(form2->Memo1->verticalScrollBar()->value(), 3);
}

// Activating the main window after the help window puts the selectors and the three operation
// buttons back to their start-up state. Every selector is first moved off its default, since a
// check on an untouched one would prove nothing.
void tst_MainWindow::returnFromHelpResetsSelectors() {
    pick(form1->ComboBox1, 2);
    pick(form1->ComboBox2, 1);
    pick(form1->ComboBox4, 0);
    for (QPushButton *button : {form1->Button2, form1->Button3, form1->Button5, form1->Button6})
        button->setEnabled(true);

    QTest::mouseClick(form1->Button4, Qt::LeftButton);
    // The help window must really become active first; the reset depends on the change from it to
    // the main window.
    activate(form2);
    // The user clicks back into the main window while the help is open.
    activate(form1);

    QCOMPARE(form1->ComboBox1->currentIndex(), 0);
    QCOMPARE(portTaken(), comPath(1));
    QCOMPARE(form1->ComboBox2->currentIndex(), 0);
    QCOMPARE(form1->ComboBox3->currentText(), QString("64"));
    QCOMPARE(int(form1->Selection.Capacity), 8192);
    QCOMPARE(form1->ComboBox4->currentText(), QString("Plain binary"));
    // The format handler is not run, so the dialog keeps the "Intel Hex" filter.
    QCOMPARE(form1->OpenDialog1.FilterIndex, 1);
    QVERIFY(!form1->Button3->isEnabled());
    QVERIFY(!form1->Button5->isEnabled());
    QVERIFY(!form1->Button6->isEnabled());
    // Button2 is not among the buttons the reset disables.
    QVERIFY(form1->Button2->isEnabled());

    // Closing the help window is a return too.
    pick(form1->ComboBox2, 2);
    // The help window is still open from the earlier click, so it only needs to come to the front
    // again.
    activate(form2);
    // The button closes the help window without touching the main one; the reset comes with the
    // activation that follows.
    form2->Button1->click();
    activate(form1);
    QCOMPARE(form1->ComboBox2->currentIndex(), 0);
}

// The counterpart of the help test: only a return from the help window may reset the selectors.
// Otherwise closing a message box or file dialog would throw away the user's choices.
void tst_MainWindow::otherWindowsDoNotResetSelectors() {
    pick(form1->ComboBox1, 1);
    pick(form1->ComboBox2, 2);
    // Another window of the program in front of the main one, as a message box or the file
    // dialog would be, and then the main window again.
    QWidget box;
    // A widget without a parent is a window of its own, so showing it takes the activation away
    // from the main window.
    box.setWindowTitle("Error");
    box.show();
    activate(&box);
    box.hide();
    activate(form1);
    QCOMPARE(form1->ComboBox1->currentIndex(), 1);
    QCOMPARE(portTaken(), comPath(2));
    QCOMPARE(form1->ComboBox2->currentIndex(), 2);
}

// Under English the help window and its text are English, in the same box without wrapping.
void tst_MainWindow::helpWindowInEnglish() {
    // Must come before the window is made, since its texts are taken at that point. That is also
    // why the test builds its own help window: form2 from init is already Russian.
    InstallTranslations(*QCoreApplication::instance(), Language::English);
    // A failed check returns from the test at once, so the language is restored by a guard.
    // Without it the tests that follow would meet English texts.
    const auto russianAgain =
        qScopeGuard([] { InstallTranslations(*QCoreApplication::instance(), Language::Russian); });
    TForm2 help;
    help.show();
    // Widths are measured below, so the window must be on screen with its layout settled.
    QVERIFY(QTest::qWaitForWindowExposed(&help));
    QCOMPARE(help.windowTitle(), QString("Help"));
    QCOMPARE(help.Button1->text(), QString("Close"));
    const QStringList lines = help.Memo1->toPlainText().split('\n');
    QCOMPARE(lines.at(0), QString("       Working with the Ormis-24 programmer."));
    QCOMPARE(lines.last(), QString("    2.4 Start reading with the \"Read\" button."));
    // The widest line in pixels is compared with the viewport, which is the box less its frame and
    // scroll bar. If that line fits, no line wraps.
    int widest = 0;
    for (const QString &line : lines)
        widest = std::max(widest, help.Memo1->fontMetrics().horizontalAdvance(line));
    QVERIFY2(widest < help.Memo1->viewport()->width(),
             qPrintable(QStringLiteral("%1 > %2").arg(widest).arg(help.Memo1->viewport()->width())));
}

// Checks the fixed layout and the Russian text, taking sample lines by position so that a lost or
// added line shows up.
void tst_MainWindow::helpWindow() {
    QCOMPARE(form2->windowTitle(), QString("Справка"));
    QCOMPARE(form2->size(), QSize(609, 427));
    QCOMPARE(form2->minimumSize(), form2->maximumSize());
    QCOMPARE(form2->Button1->geometry(), QRect(271, 392, 75, 25));
    QCOMPARE(form2->Button1->text(), QString("Закрыть"));
    QCOMPARE(form2->Memo1->geometry(), QRect(8, 8, 593, 369));
    QVERIFY(form2->Memo1->isReadOnly());
    QCOMPARE(form2->Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

    const QStringList lines = form2->Memo1->toPlainText().split('\n');
    // Has to precede the checks by index: a mismatch ends the test here, before at(44) could reach
    // past the end of a shorter list.
    QCOMPARE(lines.size(), 45);
    QCOMPARE(lines.at(0), QString("       Порядок работы с программатором Ормис-24."));
    QCOMPARE(lines.at(1), QString());
    QCOMPARE(lines.at(3), QString("1. Программирование микросхемы памяти."));
    QCOMPARE(lines.at(5), QString("    1.1 Подключите программатор к любому свободному"));
    QCOMPARE(lines.at(6), QString("        COM-порту компьютера и источнику питания."));
    QCOMPARE(lines.at(16), QString("        \"24(I2C)\" и \"256\" соответственно."));
    QCOMPARE(lines.at(44), QString("    2.4 Запустите процедуру чтения кнопкой \"Прочитать\"."));

    // The text cannot be changed by typing into it.
    form2->show();
    form2->Memo1->setFocus();
    // Sends real key events to the focused box, so it tests behaviour and not just the read-only
    // flag.
    QTest::keyClicks(form2->Memo1, "abc");
    QCOMPARE(form2->Memo1->toPlainText().split('\n').size(), 45);
    QVERIFY(!form2->Memo1->toPlainText().contains("abc"));
}

// Goes through three ways of closing, with Return, with Space and through the window's own close,
// and reopens the window after each so that closing is shown not to be final.
void tst_MainWindow::helpWindowClosesWithKeyboardAndTitleBar() {
    QTest::mouseClick(form1->Button4, Qt::LeftButton);
    activate(form2);
    // The close button has the focus when the help opens, so Return or Space works without
    // reaching for the mouse.
    QCOMPARE(QApplication::focusWidget(), form2->Button1);
    QTest::keyClick(form2->Button1, Qt::Key_Return);
    QVERIFY(!form2->isVisible());

    QTest::mouseClick(form1->Button4, Qt::LeftButton);
    QVERIFY(form2->isVisible());
    QTest::keyClick(form2->Button1, Qt::Key_Space);
    QVERIFY(!form2->isVisible());

    QTest::mouseClick(form1->Button4, Qt::LeftButton);
    // close() does what the title bar's button does and returns false if the window refuses.
    QVERIFY(form2->close());
    QVERIFY(!form2->isVisible());
    QTest::mouseClick(form1->Button4, Qt::LeftButton);
    QVERIFY(form2->isVisible());
}

// The window's controls have fixed places and sizes: every text of a label or a button, drawn in
// the font the window uses, must fit inside it. (The selectors' items are names of chips, ports and
// formats, the same in every language.) With ORMIS24_SCREENSHOT_DIR set, the window as it looks goes to
// main_window.png there, for a person to judge.
void tst_MainWindow::textsFitTheirControls_data() {
    // The language travels as an int and is cast back in the test.
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("write"); // Button3's text, which shows the language is the one asked for
    QTest::newRow("Russian") << int(Language::Russian) << "Записать";
    QTest::newRow("English") << int(Language::English) << "Write";
}

void tst_MainWindow::textsFitTheirControls() {
    QFETCH(int, language);
    QFETCH(QString, write);
    InstallTranslations(*QCoreApplication::instance(), Language(language));
    const auto russianAgain =
        qScopeGuard([] { InstallTranslations(*QCoreApplication::instance(), Language::Russian); });
    // The window speaks the language installed when it is made.
    delete form1;
    // The replacement goes into form1 so that cleanup deletes it. It is not linked to form2, so
    // this test must not press the help button.
    form1 = new TForm1(dialogs);
    form1->show();
    activate(form1);
    // Guards against a false pass: if the translation had not been installed, the English row
    // would just measure Russian texts again.
    QCOMPARE(form1->Button3->text(), write);
    for (QLabel *label : form1->findChildren<QLabel *>()) {
        // The width is measured with the label's own font, and a text exactly as wide as the space
        // inside still fits.
        const int needed = label->fontMetrics().horizontalAdvance(label->text());
        QVERIFY2(needed <= label->contentsRect().width(),
                 qPrintable(
                     QStringLiteral("%1: %2 > %3").arg(label->objectName()).arg(needed).arg(label->width())));
    }
    // A push button keeps a few pixels of frame on either side of its text.
    constexpr int ButtonFrame = 8;
    for (QPushButton *button : form1->findChildren<QPushButton *>()) {
        // With a frame allowance of 8, a button 75 pixels wide has room for 67 pixels of text and
        // one of 30 for 22.
        const int needed = button->fontMetrics().horizontalAdvance(button->text()) + ButtonFrame;
        QVERIFY2(
            needed <= button->width(),
            qPrintable(
                QStringLiteral("%1: %2 > %3").arg(button->objectName()).arg(needed).arg(button->width())));
    }
    // An unset and an empty variable both end the test here, with the measurements already done.
    const QByteArray target = qgetenv("ORMIS24_SCREENSHOT_DIR");
    if (target.isEmpty())
        return;
    // mkpath also makes missing parent folders and succeeds if the folder is there.
    QVERIFY(QDir().mkpath(QString::fromLocal8Bit(target)));
    // The language is part of the file name, so the two rows write main_window_ru.png and
    // main_window_en.png and neither overwrites the other.
    QVERIFY(
        form1->grab().save(QDir(QString::fromLocal8Bit(target))
                               .filePath(QStringLiteral("main_window_%1.png")
                                             .arg(Language(language) == Language::English ? "en" : "ru"))));
}

// Widgets need a QApplication, which this main function creates before it runs the tests.
QTEST_MAIN(tst_MainWindow)
#include "texts/user_texts.h"
#include "tst_main_window.moc"
