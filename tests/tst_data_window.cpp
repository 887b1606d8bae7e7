/*
 * Drives a real DataWindow through its child widgets and actions, and checks what it shows, what
 * it leaves in the MemoryImage and what it writes to files. Each test row gets a new folder,
 * image, set of recorded dialogs and window from init(). load() fills the image and then tells the
 * window about it; a change to the image alone would not be announced. Answers for dialogs are
 * queued before the action that opens them, and the questions asked are compared afterwards. A
 * message box left in the recorded list makes cleanup() fail the row, so a test that expects one
 * must compare it and clear the list.
 */
#include "app/data_window.h"
#include "image/byte_search.h"
#include "image/memory_image.h"
#include "tests/support/image_test_support.h"
#include "tests/support/recording_dialogs.h"
#include "texts/language.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <memory>
#include <vector>

using namespace image_test;

namespace {

// Byte i holds the value i, so a cell's expected value can be read off its address: 0x41 stands at
// 0x41. Each value occurs once, which lets select() find any run of these bytes without ambiguity.
QByteArray Counting() {
    QByteArray bytes(256, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i);
    return bytes;
}

// A file that cannot be opened reads as empty, the same as an empty file. Where the difference
// matters the tests ask QFile::exists() as well.
QByteArray FileContent(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A short write counts as failure too, so a test does not go on with half of its input file.
bool WriteContent(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Typed as a keyboard types them, Cyrillic included, which QTest::keyClicks does not take.
void TypeText(QWidget *widget, const QString &text) {
    for (const QChar character : text) {
        // The key code is 0, so the receiver has only the event's text to go by. sendEvent()
        // delivers at once: when TypeText() returns, the widget has handled each character.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(character));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(character));
        QApplication::sendEvent(widget, &release);
    }
}

// The bytes are copied, so the result is a snapshot that later edits do not change. The length
// must not exceed the image array, as nothing checks it here.
QByteArray ImagePrefix(const ImageBytes &image, qsizetype length) {
    return QByteArray(reinterpret_cast<const char *>(image.data()), length);
}

} // namespace

// The data window as the person meets it: what it shows of known bytes, what typing, filling, undo
// and saving leave in the image and in the file, driven headless with recorded dialogs.
class tst_DataWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void cells_data();
    void cells();
    void noImage();
    void checksums_data();
    void checksums();
    void checksumsFollowEdits();
    void selectionLine();
    void dragSelectsFromByteToByte_data();
    void dragSelectsFromByteToByte();
    void goToAddress_data();
    void goToAddress();
    void find_data();
    void find();
    void typing_data();
    void typing();
    void undoAndRedo();
    void fill_data();
    void fill();
    void readOnlyTouchesNothing();
    void copySelection();
    void save_data();
    void save();
    void saveAs_data();
    void saveAs();
    void failedSave();
    void saveSelection_data();
    void saveSelection();
    void loadAt_data();
    void loadAt();
    void loadAtRefused_data();
    void loadAtRefused();
    void loadAtPastTheEndIsUndone();
    void open_data();
    void open();
    void differences();
    void differenceHighlight_data();
    void differenceHighlight();
    void noDifferences();
    void screenshot();

private:
    // The image as a load leaves it: `bytes` from address 0, the rest erased.
    void load(const QByteArray &bytes, const QString &fileName = QString(),
              FileFormat format = FileFormat::PlainBinary);
    // Looks the widget or action up by type and object name on each call, so the helpers keep
    // working after screenshot() replaces the window. A missing one ends the test program with its
    // name instead of leading to a null pointer.
    template <typename T> T *child(const char *name) const {
        T *found = window->findChild<T *>(QLatin1String(name));
        if (!found)
            qFatal("no %s in the data window", name);
        return found;
    }
    QString shown(const char *label) const { return child<QLabel>(label)->text(); }
    QTableView *view() const { return child<QTableView>("hexView"); }
    QAbstractItemModel *model() const { return view()->model(); }
    // Where the cursor stands, as an address.
    int cursor() const { return view()->currentIndex().row() * 16 + view()->currentIndex().column() % 16; }
    void putCursor(int address, bool text = false);
    // Selects `count` bytes from `first`, as a search for them selects them; the image must hold them
    // nowhere before.
    void select(int first, int count);
    void goTo(const QString &address);
    void click(const char *button) { QTest::mouseClick(child<QToolButton>(button), Qt::LeftButton); }
    void trigger(const char *action) { child<QAction>(action)->trigger(); }
    // How many edits Ctrl+Z takes back one by one, as the person counts them (each redone after), and
    // how many Ctrl+Shift+Z brings back (each undone after).
    int undoableEdits() { return stepsOf("undo", "redo"); }
    int redoableEdits() { return stepsOf("redo", "undo"); }
    // Repeats the action until it is disabled, then runs the opposite one as often, which brings
    // the image and the history back to where they were. The signals sent on the way are not taken
    // back, so signal spies must be read before this is called.
    int stepsOf(const char *action, const char *back) {
        int steps = 0;
        // The limit ends the loop if the action stays enabled for good; the caller's comparison
        // then fails on the count instead of the test hanging.
        while (child<QAction>(action)->isEnabled() && steps <= 1000) {
            trigger(action);
            ++steps;
        }
        for (int i = 0; i < steps; ++i)
            trigger(back);
        return steps;
    }

    // Members are destroyed in reverse order, so the window goes before the dialogs, the image and
    // the folder it works with. cleanup() keeps the same order by hand.
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<MemoryImage> memory;
    std::unique_ptr<RecordingDialogs> dialogs;
    std::unique_ptr<DataWindow> window;
};

// Qt Test calls this before each test function and each data row, so no edit, notice or queued
// answer carries over.
void tst_DataWindow::init() {
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    memory = std::make_unique<MemoryImage>();
    dialogs = std::make_unique<RecordingDialogs>();
    window = std::make_unique<DataWindow>(*memory, *dialogs);
    window->show();
    window->activateWindow();
    // The shortcuts sent with keySequence() are only acted on in the active window, so the test
    // waits until the window is active.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
}

void tst_DataWindow::cleanup() {
    // The window goes first because it was built on the image and the dialogs released below.
    // Destroying it before the check also catches a box it might show while closing.
    window.reset();
    QVERIFY2(dialogs->shown.isEmpty(), "a box the test did not expect");
    dialogs.reset();
    memory.reset();
    dir.reset();
}

// The order matters: the image is prepared, filled, given its length and marked as loaded before
// the window is told to read it. The bytes must fit in the image array, since std::copy does not
// check; the longest used here are 65536 bytes.
void tst_DataWindow::load(const QByteArray &bytes, const QString &fileName, FileFormat format) {
    memory->PrepareForLoad();
    std::copy(bytes.cbegin(), bytes.cend(), memory->Image.begin());
    memory->ImageLength = static_cast<std::uint32_t>(bytes.size());
    memory->MarkLoaded();
    window->ImageReplaced(fileName, format);
}

// A row shows 16 bytes twice, in columns 0 to 15 as hex and in 16 to 31 as text. Address 0x18 is
// row 1, column 8, or column 24 in the text half. Setting the current cell also selects it, so a
// test that wants no selection clears it afterwards.
void tst_DataWindow::putCursor(int address, bool text) {
    view()->setFocus();
    view()->setCurrentIndex(model()->index(address / 16, address % 16 + (text ? 16 : 0)));
}

// Copies the wanted bytes out of the image as spaced hex and searches for them. select(0x10, 20)
// on the counting bytes looks for "10 11 ... 23". The first hit is the one selected, hence the
// condition that the bytes do not occur earlier.
void tst_DataWindow::select(int first, int count) {
    view()->clearSelection();
    child<QComboBox>("findMode")->setCurrentIndex(0);
    child<QLineEdit>("findEdit")->setText(
        QString::fromLatin1(ImagePrefix(memory->Image, first + count).mid(first).toHex(' ')));
    // The search starts at the cursor, so it is put at 0 to meet the first occurrence without
    // wrapping.
    putCursor(0);
    click("findForward");
}

// Goes through the address field and its button, so the text is parsed and refused as if it had
// been typed by hand.
void tst_DataWindow::goTo(const QString &address) {
    child<QLineEdit>("addressEdit")->setText(address);
    click("goButton");
}

// The selector's positions are 0 for 1251, 1 for ASCII and 2 for 866. The same byte is used under
// several pages to show that the page decides: 0xC0 is a letter in 1251, a line-drawing character
// in 866 and a dot in ASCII.
void tst_DataWindow::cells_data() {
    QTest::addColumn<int>("page"); // the code page selector's position
    QTest::addColumn<int>("address");
    QTest::addColumn<QString>("hex");
    QTest::addColumn<QString>("text");
    // The counting image: each byte is its address. The characters are the code pages' own (as
    // Python's cp1251 and cp866 decode them); what draws nothing shows as '.'.
    QTest::newRow("1251 letter A") << 0 << 0x41 << "41"
                                   << "A";
    QTest::newRow("1251 0x80") << 0 << 0x80 << "80"
                               << "Ђ";
    QTest::newRow("1251 0xC0") << 0 << 0xC0 << "C0"
                               << "А";
    QTest::newRow("1251 0xFF") << 0 << 0xFF << "FF"
                               << "я";
    QTest::newRow("1251 undefined 0x98") << 0 << 0x98 << "98"
                                         << ".";
    QTest::newRow("1251 control 0x0A") << 0 << 0x0A << "0A"
                                       << ".";
    QTest::newRow("ASCII letter A") << 1 << 0x41 << "41"
                                    << "A";
    QTest::newRow("ASCII 0xC0") << 1 << 0xC0 << "C0"
                                << ".";
    QTest::newRow("866 0x80") << 2 << 0x80 << "80"
                              << "А";
    QTest::newRow("866 0xC0") << 2 << 0xC0 << "C0"
                              << "└";
    QTest::newRow("866 0xE0") << 2 << 0xE0 << "E0"
                              << "р";
    // A defined character, unlike 0x98 in 1251, but a blank one; it gets the dot all the same, so
    // the cell does not look empty.
    QTest::newRow("866 no-break space 0xFF") << 2 << 0xFF << "FF"
                                             << ".";
}

void tst_DataWindow::cells() {
    QFETCH(int, page);
    QFETCH(int, address);
    QFETCH(QString, hex);
    QFETCH(QString, text);
    load(Counting(), dir->filePath("counting.bin"));
    // Chosen after the load, so the cells have to follow the selector without the image being
    // loaded again.
    child<QComboBox>("codePage")->setCurrentIndex(page);
    // 256 bytes at 16 to a row make 16 rows; the 32 columns are the two halves.
    QCOMPARE(model()->rowCount(), 16);
    QCOMPARE(model()->columnCount(), 32);
    QCOMPARE(model()->index(address / 16, address % 16).data().toString(), hex);
    QCOMPARE(model()->index(address / 16, 16 + address % 16).data().toString(), text);
    // The row header is the address of the row's first byte in at least four hex digits: for 0xC6
    // it would be row 12, shown as "00C0".
    QCOMPARE(model()->headerData(address / 16, Qt::Vertical).toString(),
             QStringLiteral("%1").arg(address / 16 * 16, 4, 16, QLatin1Char('0')).toUpper());
    // The column header is the last hex digit of the address, so row and column read together give
    // the address.
    QCOMPARE(model()->headerData(address % 16, Qt::Horizontal).toString(),
             QString::number(address % 16, 16).toUpper());
}

// Only the image's length shows: a last row cut short, nothing behind it, and nothing of a failed load.
void tst_DataWindow::noImage() {
    // 18 bytes: a full row and two bytes of a second one. Address 17, the last byte, is row 1,
    // column 1 and holds 0x21; columns 2 and 18 of that row stand for address 18, past the end,
    // and must give no data.
    load("Hello, world!!!!?!");
    QCOMPARE(model()->rowCount(), 2);
    QCOMPARE(model()->index(1, 1).data().toString(), QString("21"));
    QCOMPARE(model()->index(1, 2).data(), QVariant());
    QCOMPARE(model()->index(1, 18).data(), QVariant());
    QVERIFY(child<QLabel>("noImage")->isHidden());

    // The image is marked as having no file and the window is then told, the same two steps as in
    // load(). The bytes of the earlier load must not show any more.
    memory->MarkNoFile();
    window->ImageReplaced(QString(), FileFormat::PlainBinary);
    QCOMPARE(model()->rowCount(), 0);
    QVERIFY(child<QLabel>("noImage")->isVisible());
    QCOMPARE(shown("noImage"),
             QString("Образа нет. Выберите файл или прочитайте микросхему в главном окне."));
    QCOMPARE(shown("checksumsLine"), QString());
    QVERIFY(!child<QAction>("save")->isEnabled());
    QVERIFY(!child<QToolButton>("fillButton")->isEnabled());
    QCOMPARE(window->windowTitle(), QString("Данные"));
}

// Sum-8 and Sum-16 are the low 8 and 16 bits of the sum of the bytes. The counting bytes add up to
// 32640, which is 0x7F80, so Sum-8 is 0x80.
void tst_DataWindow::checksums_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("sha256");
    // Figures from Python's zlib.crc32, hashlib.sha256 and sum() of the same bytes.
    QTest::newRow("counting 256") << Counting()
                                  << "Размер: 256 байт · CRC-32: 29058C73 · Сумма-8: 0x80 · Сумма-16: 0x7F80"
                                  << "40aff2e9d2d8922e47afd4648e6967497158785fbd1da870e7110266bf944880";
    // 65536 times 0xFF is 0xFF0000, whose low 16 bits are zero, so the sums look like those of an
    // image of zeros. The remark at the end of the line and the CRC tell the two apart.
    QTest::newRow("erased 64 KiB")
        << QByteArray(65536, '\xFF')
        << "Размер: 65536 байт · CRC-32: DEAB7E4E · Сумма-8: 0x00 · Сумма-16: 0x0000 · чистая (все FF)"
        << "71189f7fb6aed638640078fba3a35fda6c39c8962e74dcc75935aac948da9063";
    // 0x48+0x65+0x6C+0x6C+0x6F is 500, or 0x1F4: a sum over 255, so Sum-8 keeps only 0xF4.
    QTest::newRow("Hello") << QByteArray("Hello")
                           << "Размер: 5 байт · CRC-32: F7D18982 · Сумма-8: 0xF4 · Сумма-16: 0x01F4"
                           << "185f8db32271fe25f561a6fc938b2e264306ec304eda518007d1764826381969";
    QTest::newRow("1251 text") << QByteArray::fromHex("cff0e8e2e5f22c20ece8f021")
                               << "Размер: 12 байт · CRC-32: 0A20664D · Сумма-8: 0x91 · Сумма-16: 0x0891"
                               << "8943d6990d95aa6e028efb24648884f9c29125785f07bde47134979d21b445cf";
    // Built with a count, because a string literal would end at the zero. Both sums are 0 here,
    // while the CRC of a single zero byte is not.
    QTest::newRow("one zero") << QByteArray(1, '\0')
                              << "Размер: 1 байт · CRC-32: D202EF8D · Сумма-8: 0x00 · Сумма-16: 0x0000"
                              << "6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d";
}

void tst_DataWindow::checksums() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, line);
    QFETCH(QString, sha256);
    load(bytes);
    QCOMPARE(shown("checksumsLine"), line);
    QCOMPARE(shown("sha256Line"), "SHA-256: " + sha256);
}

// Every change shows in the figures at once, its undoing too.
void tst_DataWindow::checksumsFollowEdits() {
    load("Hello");
    // The cursor goes into the text half, where the key h writes 0x68 over 0x48. That adds 0x20,
    // so Sum-16 goes from 0x01F4 to 0x0214.
    putCursor(0, true);
    QTest::keyClicks(view(), "h");
    QCOMPARE(shown("checksumsLine"),
             QString("Размер: 5 байт · CRC-32: 3610A686 · Сумма-8: 0x14 · Сумма-16: 0x0214"));
    QCOMPARE(shown("sha256Line"),
             QString("SHA-256: 2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824"));
    trigger("undo");
    QCOMPARE(shown("checksumsLine"),
             QString("Размер: 5 байт · CRC-32: F7D18982 · Сумма-8: 0xF4 · Сумма-16: 0x01F4"));
}

// The selection's bounds, length and figures, the figures from Python for bytes 0x10 to 0x1F.
void tst_DataWindow::selectionLine() {
    load(Counting());
    // A load leaves nothing selected, and the line is then empty rather than showing a zero
    // length.
    QCOMPARE(shown("selectionLine"), QString());
    child<QComboBox>("findMode")->setCurrentIndex(0);
    child<QLineEdit>("findEdit")->setText("10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F");
    click("findForward");
    QCOMPARE(shown("selectionLine"),
             QString("Выделено: 0x0010–0x001F, 16 байт · CRC-32: F4A7FD67 · SHA-256: "
                     "fc2e2c73072bfa2bda03ff9307472debd3cc8105028a8a9e235e35ba8d2e37f4"));
    // The same bytes selected in both halves.
    const QModelIndexList selected = view()->selectionModel()->selectedIndexes();
    // 16 bytes, each selected once in the hex half and once in the text half. The cell at row 0,
    // column 15 is address 0x0F, just before the selection, and must stay out of it.
    QCOMPARE(selected.size(), 32);
    QVERIFY(view()->selectionModel()->isSelected(model()->index(1, 16)));
    QVERIFY(!view()->selectionModel()->isSelected(model()->index(0, 15)));
}

// QPoint is used as a pair here: x is the row and y the column. Columns from 16 up are in the text
// half, so (2, 17) is address 0x21 and (0, 30) is 0x0E, a drag from a higher address to a lower
// one.
void tst_DataWindow::dragSelectsFromByteToByte_data() {
    QTest::addColumn<QPoint>("from"); // row and column of the cells the drag begins and ends in
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<QString>("selected");
    QTest::newRow("down in the hex") << QPoint(0, 14) << QPoint(1, 1) << "Выделено: 0x000E–0x0011, 4 байт";
    QTest::newRow("up in the text") << QPoint(2, 17) << QPoint(0, 30) << "Выделено: 0x000E–0x0021, 20 байт";
    QTest::newRow("one row") << QPoint(3, 3) << QPoint(3, 5) << "Выделено: 0x0033–0x0035, 3 байт";
}

// A drag selects the bytes between its ends in address order, as text is selected, not a rectangle.
void tst_DataWindow::dragSelectsFromByteToByte() {
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);
    QFETCH(QString, selected);
    load(Counting());
    QWidget *viewport = view()->viewport();
    // Gives the middle of a cell in viewport coordinates, which is where the mouse events below
    // are sent; this needs a window that is shown and laid out.
    const auto centre = [this](QPoint cell) {
        return view()->visualRect(model()->index(cell.x(), cell.y())).center();
    };
    QTest::mousePress(viewport, Qt::LeftButton, {}, centre(from));
    QTest::mouseMove(viewport, centre(to));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, centre(to));
    // Keeps the part before the first separator: the bounds and the length, without the checksums
    // that follow.
    QCOMPARE(shown("selectionLine").section(" · ", 0, 0), selected);
    // Takes the count out of the line: the text after ", " begins with, say, "4 байт", and its
    // first word is 4.
    const qsizetype bytes = shown("selectionLine").section(", ", 1, 1).section(' ', 0, 0).toInt();
    // Two cells for each byte. A rectangle from (0, 14) to (1, 1) would hold other cells than the
    // run 0x0E to 0x11, so this also shows that nothing extra is selected.
    QCOMPARE(view()->selectionModel()->selectedIndexes().size(), 2 * bytes);
}

// The image has 0x400 bytes, so 3FF is the last address accepted and 400 the first refused. Digits
// are read as hex with or without 0x, and spaces around them are ignored.
void tst_DataWindow::goToAddress_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("address"); // -1: the cursor stays
    QTest::addColumn<QString>("notice");
    QTest::newRow("hex digits") << "1F0" << 0x1F0 << "";
    QTest::newRow("0x prefix") << "0x1f0" << 0x1F0 << "";
    QTest::newRow("last byte") << "3FF" << 0x3FF << "";
    QTest::newRow("first byte") << " 0 " << 0 << "";
    QTest::newRow("past the end") << "400" << -1 << "Адрес 0x0400 за концом образа. Последний адрес: 0x03FF.";
    QTest::newRow("far past the end")
        << "FFFFF" << -1 << "Адрес 0xFFFFF за концом образа. Последний адрес: 0x03FF.";
    QTest::newRow("not hex") << "1G0" << -1 << "Введите адрес в hex, например 1F0.";
    QTest::newRow("empty") << "" << -1 << "Введите адрес в hex, например 1F0.";
}

void tst_DataWindow::goToAddress() {
    QFETCH(QString, typed);
    QFETCH(int, address);
    QFETCH(QString, notice);
    load(Pattern(0x400, 7));
    // The starting point is an address no row asks for, so a cursor that has moved can be told
    // from one that has stayed.
    putCursor(0x20);
    goTo(typed);
    QCOMPARE(cursor(), address < 0 ? 0x20 : address);
    QCOMPARE(shown("notice"), notice);
    if (address >= 0) {
        QVERIFY(view()->selectionModel()->isSelected(view()->currentIndex()));
        // The target must be scrolled into sight as well: 0x3FF is in row 63.
        QVERIFY(view()->visualRect(view()->currentIndex()).intersects(view()->viewport()->rect()));
    }
}

void tst_DataWindow::find_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("mode"); // 0: hex bytes, 1: text
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("from"); // where the cursor stands before
    QTest::addColumn<bool>("forward");
    QTest::addColumn<int>("found"); // -1: not found
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("notice");
    // An image of 0x400 bytes in which the pair DE AD stands at 0x20 and at 0x300; the rows place
    // the cursor before, between, on and after these hits.
    QByteArray bytes = ErasedWith({{0x20, "\xDE\xAD"}, {0x300, "\xDE\xAD"}}).left(0x400);
    QTest::newRow("forward") << bytes << 0 << 0 << "DE AD" << 0x100 << true << 0x300 << 2
                             << "Найдено по адресу 0x0300.";
    // A forward search takes a hit that begins at the cursor itself. The bytes may also be typed
    // without spaces and in small letters.
    QTest::newRow("forward from the hit itself")
        << bytes << 0 << 0 << "dead" << 0x20 << true << 0x20 << 2 << "Найдено по адресу 0x0020.";
    // 0x301 is the second byte of the hit at 0x300. That hit begins before the cursor, so the
    // search goes on past the end and finds 0x20.
    QTest::newRow("forward wraps") << bytes << 0 << 0 << "DE AD" << 0x301 << true << 0x20 << 2
                                   << "Поиск дошёл до конца и продолжен с начала. Найдено по адресу 0x0020.";
    // A backward search leaves out the hit that begins at the cursor, unlike a forward one: from
    // 0x300 it goes on to 0x20.
    QTest::newRow("backward") << bytes << 0 << 0 << "0xDEAD" << 0x300 << false << 0x20 << 2
                              << "Найдено по адресу 0x0020.";
    QTest::newRow("backward wraps") << bytes << 0 << 0 << "DE AD" << 0x20 << false << 0x300 << 2
                                    << "Поиск дошёл до начала и продолжен с конца. Найдено по адресу 0x0300.";
    // Both bytes occur next to each other in the image, but in the other order, so this must not
    // count as a hit.
    QTest::newRow("not found") << bytes << 0 << 0 << "AD DE" << 0 << true << -1 << 0 << "Не найдено.";
    // Three digits leave half a byte over; the input is refused rather than padded.
    QTest::newRow("bad hex") << bytes << 0 << 0 << "DEA" << 0 << true << -1 << 0
                             << "Введите байты в hex, например DE AD BE EF.";
    // "Привет, мир!" in 1251 and, at 0x40, "мир" in 866.
    QByteArray text = ErasedWith({{0x10, QByteArray::fromHex("cff0e8e2e5f22c20ece8f021")},
                                  {0x40, QByteArray::fromHex("aca8e0")}})
                          .left(0x80);
    // Eight characters, "Привет, " with its space, come before the word, so it starts at 0x10 + 8
    // = 0x18.
    QTest::newRow("text in 1251") << text << 0 << 1 << "мир" << 0 << true << 0x18 << 3
                                  << "Найдено по адресу 0x0018.";
    // The same typed word is encoded with the chosen page before the search, so under 866 it
    // matches the other copy, at 0x40.
    QTest::newRow("text in 866") << text << 2 << 1 << "мир" << 0 << true << 0x40 << 3
                                 << "Найдено по адресу 0x0040.";
    QTest::newRow("text past the end of 1251") << text << 0 << 1 << "мир" << 0x19 << true << 0x18 << 3
                                               << "Поиск дошёл до конца и продолжен с начала. Найдено по "
                                                  "адресу 0x0018.";
    // The search does not start when a character cannot be encoded; the notice names the first
    // such character.
    QTest::newRow("character not in ASCII")
        << text << 1 << 1 << "мир" << 0 << true << -1 << 0
        << "Символа «м» нет в кодировке ASCII. Выберите другую кодировку.";
    QTest::newRow("no text") << text << 0 << 1 << "" << 0 << true << -1 << 0 << "Введите текст для поиска.";
}

void tst_DataWindow::find() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, page);
    QFETCH(int, mode);
    QFETCH(QString, pattern);
    QFETCH(int, from);
    QFETCH(bool, forward);
    QFETCH(int, found);
    QFETCH(int, length);
    QFETCH(QString, notice);
    load(bytes);
    child<QComboBox>("codePage")->setCurrentIndex(page);
    child<QComboBox>("findMode")->setCurrentIndex(mode);
    child<QLineEdit>("findEdit")->setText(pattern);
    view()->clearSelection();
    putCursor(from);
    // putCursor() selects the cell it goes to. The selection is cleared again so that the search
    // has only the cursor to start from.
    view()->clearSelection();
    click(forward ? "findForward" : "findBackward");
    QCOMPARE(shown("notice"), notice);
    // A search that finds nothing, or is refused, must leave the cursor where it was.
    if (found < 0) {
        QCOMPARE(cursor(), from);
        return;
    }
    QCOMPARE(cursor(), found);
    const auto hex = [](int address) {
        return QString::number(address, 16).toUpper().rightJustified(4, '0');
    };
    // The last address is the first plus the length minus one: a hit of 2 bytes at 0x300 reads
    // 0x0300–0x0301.
    QCOMPARE(
        shown("selectionLine").section(" · ", 0, 0),
        QStringLiteral("Выделено: 0x%1–0x%2, %3 байт").arg(hex(found), hex(found + length - 1)).arg(length));
}

// An empty bytes column means that the keys must leave the image as it was, because they are
// refused or do not yet make up a whole byte.
void tst_DataWindow::typing_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("text");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QByteArray>("bytes"); // written from address 0x10
    QTest::addColumn<QString>("notice");
    QTest::newRow("two hex digits") << 0 << false << "4f" << QByteArray("\x4F") << "";
    QTest::newRow("four hex digits, two bytes") << 0 << false << "C0DE" << QByteArray("\xC0\xDE") << "";
    // A byte is written when its second digit arrives. Until then the digit is held in the view
    // only, and the cell shows "A_".
    QTest::newRow("one digit writes nothing yet") << 0 << false << "A" << QByteArray() << "";
    QTest::newRow("not a hex digit") << 0 << false << "G" << QByteArray()
                                     << "Здесь вводятся цифры 0–9 и A–F.";
    QTest::newRow("text in 1251") << 0 << true << "Жук" << QByteArray("\xC6\xF3\xEA") << "";
    // The same word as in the row above gives other bytes, since typed text is encoded with the
    // page selected at that moment.
    QTest::newRow("text in 866") << 2 << true << "Жук" << QByteArray("\x86\xE3\xAA") << "";
    QTest::newRow("text in ASCII") << 1 << true << "Ok" << QByteArray("Ok") << "";
    QTest::newRow("Cyrillic refused in ASCII")
        << 1 << true << "Ж" << QByteArray()
        << "Символа «Ж» нет в кодировке ASCII. Выберите другую кодировку.";
}

// Typed bytes land in the window's copy and in the image the main window writes from.
void tst_DataWindow::typing() {
    QFETCH(int, page);
    QFETCH(bool, text);
    QFETCH(QString, keys);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, notice);
    const QByteArray before = Pattern(64, 3);
    load(before, dir->filePath("data.bin"));
    child<QComboBox>("codePage")->setCurrentIndex(page);
    QSignalSpy edited(window.get(), &DataWindow::ImageEdited);
    QSignalSpy modified(window.get(), &DataWindow::ModifiedChanged);
    putCursor(0x10, text);
    TypeText(view(), keys);

    QByteArray expected = before;
    // Typing overwrites and does not insert: as many bytes are replaced as were typed, and the
    // length stays 64. With no bytes expected the call changes nothing.
    expected.replace(0x10, bytes.size(), bytes);
    QCOMPARE(ImagePrefix(memory->Image, 64), expected);
    QCOMPARE(model()->index(1, 0).data().toString(),
             keys == "A" ? QString("A_") : expected.mid(0x10, 1).toHex().toUpper());
    // One signal for each byte written, not for each key: "C0DE" is four keys and two signals.
    QCOMPARE(edited.size(), bytes.size());
    QCOMPARE(shown("notice"), notice);
    QCOMPARE(window->Modified(), !bytes.isEmpty());
    // Sent when the modified state changes, so three typed characters still give one signal.
    QCOMPARE(modified.size(), bytes.isEmpty() ? 0 : 1);
    QCOMPARE(window->windowTitle(),
             bytes.isEmpty() ? QString("Данные — data.bin") : QString("Данные — data.bin*"));
    // The cursor moves on by one for each byte written; a refused key or a first digit leaves it
    // in place.
    QCOMPARE(cursor(), 0x10 + static_cast<int>(bytes.size()));
}

// Three edits are made: 0x01 at address 2, 0x02 at address 3 and a fill of address 8. Snapshots of
// each stage are compared as the edits are undone and redone.
void tst_DataWindow::undoAndRedo() {
    const QByteArray before = Pattern(64, 5);
    load(before, dir->filePath("data.bin"));
    QSignalSpy modified(window.get(), &DataWindow::ModifiedChanged);
    QSignalSpy edited(window.get(), &DataWindow::ImageEdited);
    putCursor(2);
    QTest::keyClicks(view(), "0102");
    // Going to an address selects the byte there, and that one byte is what the fill button then
    // works on.
    goTo("8");
    child<QLineEdit>("fillEdit")->setText("EE");
    click("fillButton");

    QByteArray typed = before;
    typed.replace(2, 2, "\x01\x02");
    QByteArray filled = typed;
    filled[8] = '\xEE';
    QCOMPARE(ImagePrefix(memory->Image, 64), filled);

    // Three edits, each taken back on its own.
    QVERIFY(child<QAction>("undo")->isEnabled());
    trigger("undo");
    QCOMPARE(ImagePrefix(memory->Image, 64), typed);
    // The cell is checked beside the image, because the window keeps a copy of the bytes and the
    // undo has to reach both.
    QCOMPARE(model()->index(0, 8).data().toString(), before.mid(8, 1).toHex().toUpper());
    trigger("undo");
    trigger("undo");
    QCOMPARE(ImagePrefix(memory->Image, 64), before);
    // Undoing the last remaining edit brings back the state of the load, so the image no longer
    // counts as modified and the title loses its asterisk.
    QVERIFY(!window->Modified());
    QCOMPARE(window->windowTitle(), QString("Данные — data.bin"));
    QVERIFY(!child<QAction>("undo")->isEnabled());

    QTest::keySequence(window.get(), QKeySequence(Qt::CTRL | Qt::Key_Y));
    // One redo brings back one typed byte: address 2 is 0x01 again while address 3 still has its
    // old value.
    QCOMPARE(ImagePrefix(memory->Image, 64).mid(2, 2), QByteArray("\x01") + before.mid(3, 1));
    QTest::keySequence(window.get(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    QTest::keySequence(window.get(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    QCOMPARE(ImagePrefix(memory->Image, 64), filled);
    QTest::keySequence(window.get(), QKeySequence(Qt::CTRL | Qt::Key_Z));
    QCOMPARE(ImagePrefix(memory->Image, 64), typed);

    // Dirty, clean again, dirty again.
    QCOMPARE(modified.size(), 3);
    // True comes with the first typed byte, false with the third undo and true again with the
    // first redo. The steps in between do not change the state and send nothing.
    QCOMPARE(modified.at(0).at(0).toBool(), true);
    QCOMPARE(modified.at(1).at(0).toBool(), false);
    QCOMPARE(modified.at(2).at(0).toBool(), true);
    // Three edits, three undos, three redos and one more undo. The count is taken before
    // undoableEdits(), whose own steps would add to it.
    QCOMPARE(edited.size(), 3 + 3 + 3 + 1);
    // After the last Ctrl+Z the two typed bytes are still in place and the fill is waiting to be
    // redone.
    QCOMPARE(undoableEdits(), 2);
    QCOMPARE(redoableEdits(), 1);
}

// The selection runs from 0x0E to 0x21, which is 0x21 - 0x0E + 1 = 20 bytes. An empty bytes column
// means that the fill is refused and the notice tells why.
void tst_DataWindow::fill_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<QByteArray>("bytes"); // written over the selection 0x0E..0x21
    QTest::addColumn<QString>("notice");
    QTest::newRow("a byte") << "A5" << true << QByteArray(20, '\xA5') << "";
    QTest::newRow("0x prefix") << "0x00" << true << QByteArray(20, '\0') << "";
    QTest::newRow("two bytes refused")
        << "A5A5" << true << QByteArray() << "Введите один байт в hex, например FF.";
    QTest::newRow("not hex") << "ZZ" << true << QByteArray() << "Введите один байт в hex, например FF.";
    QTest::newRow("nothing selected")
        << "A5" << false << QByteArray() << "Выделите байты, которые заполнить.";
}

void tst_DataWindow::fill() {
    QFETCH(QString, value);
    QFETCH(bool, selected);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, notice);
    const QByteArray before = Pattern(48, 9);
    load(before);
    // Cleared so that the row with nothing selected really has nothing to fill.
    view()->clearSelection();
    if (selected) {
        // Rows 0 to 2, the first and the last cut short, as a drag selects them: from 0x0E to 0x21.
        child<QComboBox>("findMode")->setCurrentIndex(0);
        child<QLineEdit>("findEdit")->setText(QString::fromLatin1(before.mid(0x0E, 20).toHex(' ')));
        click("findForward");
        QVERIFY(shown("selectionLine").startsWith("Выделено: 0x000E–0x0021, 20 байт"));
    }
    child<QLineEdit>("fillEdit")->setText(value);
    click("fillButton");
    QByteArray expected = before;
    // With no bytes this replaces nothing, so a refused fill is held to the unchanged image.
    expected.replace(0x0E, bytes.size(), bytes);
    QCOMPARE(ImagePrefix(memory->Image, 48), expected);
    QCOMPARE(shown("notice"), notice);
    // All 20 bytes make up one edit, so a single Ctrl+Z takes the whole fill back.
    QCOMPARE(undoableEdits(), bytes.isEmpty() ? 0 : 1);
}

// While an operation runs, nothing the person does reaches the image, not even an undo; saving
// what the window shows still works.
void tst_DataWindow::readOnlyTouchesNothing() {
    const QByteArray before = Pattern(64, 11);
    load(before, dir->filePath("data.bin"));
    putCursor(0);
    // An edit made before the window becomes read-only, so that there is something to undo and
    // something unsaved while the operation runs.
    QTest::keyClicks(view(), "11");
    QByteArray edited = before;
    edited[0] = '\x11';
    QCOMPARE(ImagePrefix(memory->Image, 64), edited);

    window->SetReadOnly(true);
    // Taken over the whole image rather than the 64 loaded bytes, so that a write behind the end
    // would be noticed too.
    const QByteArray image = ImagePrefix(memory->Image, ImageSize);
    QSignalSpy changes(window.get(), &DataWindow::ImageEdited);
    QSignalSpy wanted(window.get(), &DataWindow::DifferencesWanted);
    putCursor(4);
    // Tried in the hex half and then in the text half, since each takes other keys.
    QTest::keyClicks(view(), "22");
    putCursor(4, true);
    QTest::keyClicks(view(), "z");
    goTo("8");
    click("fillButton");
    // Undo is tried both by its shortcut and by its action; both must be without effect while the
    // window is read-only.
    QTest::keySequence(window.get(), QKeySequence::Undo);
    trigger("undo");
    click("differencesButton");

    QCOMPARE(ImagePrefix(memory->Image, ImageSize), image);
    QCOMPARE(model()->index(0, 4).data().toString(), before.mid(4, 1).toHex().toUpper());
    QCOMPARE(changes.size(), 0);
    QCOMPARE(wanted.size(), 0);
    QVERIFY(dialogs->saveQuestions.isEmpty());
    // The image's file was never created, so its absence shows that nothing has been saved so far.
    QVERIFY(!QFile::exists(dir->filePath("data.bin")));
    QCOMPARE(shown("notice"), QString("Идёт операция с микросхемой: правка недоступна."));
    for (const char *action : {"undo", "redo"})
        QVERIFY2(!child<QAction>(action)->isEnabled(), action);
    QVERIFY(!child<QToolButton>("fillButton")->isEnabled());
    QVERIFY(!child<QToolButton>("differencesButton")->isEnabled());

    // Saving takes the window's own bytes, the edit before the operation among them, and leaves the
    // image to the operation.
    QVERIFY(child<QAction>("save")->isEnabled());
    QTest::keySequence(window.get(), QKeySequence::Save);
    // The file receives the 64 bytes with 0x11 at address 0, the edit made before the operation.
    QCOMPARE(FileContent(dir->filePath("data.bin")), edited);
    QVERIFY(!window->Modified());
    QCOMPARE(ImagePrefix(memory->Image, ImageSize), image);

    window->SetReadOnly(false);
    // The history outlives the read-only time: the earlier edit can be undone as soon as the
    // window accepts edits again, and the notice goes away.
    QVERIFY(child<QAction>("undo")->isEnabled());
    QCOMPARE(shown("notice"), QString());
    trigger("undo");
    QCOMPARE(ImagePrefix(memory->Image, 64), before);
    QVERIFY(window->Modified()); // the saved file holds the edit the undo took back
}

void tst_DataWindow::copySelection() {
    load(Counting());
    goTo("FE");
    // Shift+Right extends the selection by one byte, from 0xFE to 0xFF, the last byte of the
    // image.
    QTest::keyClick(view(), Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(shown("selectionLine").section(" · ", 0, 0), QString("Выделено: 0x00FE–0x00FF, 2 байт"));
    QTest::keySequence(view(), QKeySequence::Copy);
    // Bytes selected in the hex half are copied as hex digits in capitals, separated by spaces.
    QCOMPARE(QApplication::clipboard()->text(), QString("FE FF"));
}

// Each row holds the complete file expected for the same 18 bytes. The length is passed to
// QByteArray because the bytes contain a zero, where a plain literal would end.
void tst_DataWindow::save_data() {
    QTest::addColumn<FileFormat>("format");
    QTest::addColumn<QByteArray>("file");
    // "Ormis-24 image!" and three more bytes, one of them typed over (0x5A to 0x77), as Python writes them.
    QTest::newRow("binary") << FileFormat::PlainBinary << QByteArray("Ormis-24 image!\x00\xA5\x77", 18);
    // 18 bytes give one record of 16 and one of 2. The checksum of the second is the two's
    // complement of the low byte of 02+10+A5+77 = 12E: 2E becomes D2.
    QTest::newRow("Intel HEX") << FileFormat::IntelHex
                               << QByteArray(":100000004F726D69732D323420696D61676521000F\r\n"
                                             ":02001000A577D2\r\n:00000001FF\r\n");
    // The checksum is the one's complement here: 05+10+A5+77 is 131, and 31 becomes CE. S5 carries
    // the number of data records, 2.
    QTest::newRow("S-record") << FileFormat::MotorolaSRecord
                              << QByteArray("S00A00006F726D6973323465\r\nS11300004F726D69732D323420696D61676521000B\r\n"
                                            "S1050010A577CE\r\nS5030002FA\r\nS9030000FC\r\n");
}

void tst_DataWindow::save() {
    QFETCH(FileFormat, format);
    QFETCH(QByteArray, file);
    const QString path = dir->filePath("data.out");
    // The file exists and is empty beforehand, so the save has to replace it.
    QVERIFY(QFile(path).open(QIODevice::WriteOnly));
    load(QByteArray("Ormis-24 image!\x00\xA5\x5A", 18), path, format);
    // 0x11 is the last of the 18 bytes; typing 77 there replaces 0x5A.
    putCursor(0x11);
    QTest::keyClicks(view(), "77");
    QVERIFY(window->Modified());
    QSignalSpy fileChanged(window.get(), &DataWindow::FileChanged);
    QTest::keySequence(window.get(), QKeySequence::Save);

    QCOMPARE(FileContent(path), file);
    QVERIFY(!window->Modified());
    QCOMPARE(window->windowTitle(), QString("Данные — data.out"));
    // Neither the name nor the format of the file changes, so there is nothing to announce, and no
    // dialog has to be asked.
    QCOMPARE(fileChanged.size(), 0);
    QVERIFY(dialogs->saveQuestions.isEmpty());
    // The file is read back into a second image and compared over its whole size, so the bytes
    // behind the 18 must also be what a load leaves there.
    MemoryImage loaded;
    QCOMPARE(LoadDataFile(loaded, path, format).kind, ChoiceKind::Loaded);
    QCOMPARE(loaded.ImageLength, 18u);
    QCOMPARE(ImagePrefix(loaded.Image, ImageSize), ImagePrefix(memory->Image, ImageSize));
}

// filterIndex counts the dialog's filters from 1: Intel HEX, plain binary, S-record. 0 stands for
// a cancelled dialog, after which the format stays as it was.
void tst_DataWindow::saveAs_data() {
    QTest::addColumn<FileFormat>("before");
    QTest::addColumn<int>("filterIndex");
    QTest::addColumn<FileFormat>("format");
    QTest::addColumn<QByteArray>("file");
    // Three bytes at address 0. 03+C0+FF+EE is 2B0, and the two's complement of B0 is 50.
    const QByteArray hex(":03000000C0FFEE50\r\n:00000001FF\r\n");
    QTest::newRow("binary as HEX") << FileFormat::PlainBinary << 1 << FileFormat::IntelHex << hex;
    QTest::newRow("HEX as binary") << FileFormat::IntelHex << 2 << FileFormat::PlainBinary
                                   << QByteArray("\xC0\xFF\xEE");
    QTest::newRow("binary as S-record")
        << FileFormat::PlainBinary << 3 << FileFormat::MotorolaSRecord
        << QByteArray("S00A00006F726D6973323465\r\nS1060000C0FFEE4C\r\nS5030001FB\r\nS9030000FC\r\n");
    QTest::newRow("S-record as HEX") << FileFormat::MotorolaSRecord << 1 << FileFormat::IntelHex << hex;
    QTest::newRow("cancelled") << FileFormat::IntelHex << 0 << FileFormat::IntelHex << QByteArray();
}

void tst_DataWindow::saveAs() {
    QFETCH(FileFormat, before);
    QFETCH(int, filterIndex);
    QFETCH(FileFormat, format);
    QFETCH(QByteArray, file);
    const QString old = dir->filePath("old.img");
    const QString chosen = dir->filePath("new.img");
    load(QByteArray("\xC0\xFF\xEE"), old, before);
    putCursor(0);
    // Types the value that is already there. It counts as an edit all the same: the cancelled row
    // expects the image to be still modified at the end.
    QTest::keyClicks(view(), "C0");
    // For the cancelled row no answer is queued, and the dialog then counts as cancelled.
    if (filterIndex > 0)
        dialogs->saveAnswers << SaveFileAnswer{chosen, filterIndex};
    QSignalSpy fileChanged(window.get(), &DataWindow::FileChanged);
    trigger("saveAs");

    // The dialog must open on the filter of the format the image has now, which is not always the
    // one then chosen.
    const int beforeIndex = before == FileFormat::IntelHex ? 1 : before == FileFormat::PlainBinary ? 2 : 3;
    const RecordingDialogs::SaveQuestion asked{
        "Intel Hex|*.hex|Plain binary|*.*|Motorola S-record|*.s19 *.s28 *.s37 *.srec *.mot", beforeIndex, old};
    QCOMPARE(dialogs->saveQuestions, QList<RecordingDialogs::SaveQuestion>{asked});
    QCOMPARE(FileContent(chosen), file);
    QCOMPARE(QFile::exists(chosen), filterIndex > 0);
    // The old file was never on disk, so if it existed now, the save would have gone to the wrong
    // name.
    QVERIFY(!QFile::exists(old));
    QCOMPARE(window->Modified(), filterIndex == 0);
    if (filterIndex == 0) {
        QCOMPARE(fileChanged.size(), 0);
        // After a cancel there is no new file, so the checks below do not apply.
        return;
    }
    QCOMPARE(fileChanged.size(), 1);
    QCOMPARE(fileChanged.at(0).at(0).toString(), chosen);
    QCOMPARE(fileChanged.at(0).at(1).value<FileFormat>(), format);
    QCOMPARE(window->windowTitle(), QString("Данные — new.img"));
    // The file chosen is the image's file from then on.
    putCursor(2);
    QTest::keyClicks(view(), "00");
    // Saves without a question, in the name and format chosen above; the count of questions below
    // stays at 1.
    QVERIFY(window->Save());
    // Only the size is compared, as the last byte is now 00 and the checksums differ with it. Each
    // of the three formats writes three bytes at the same length whatever their values.
    QCOMPARE(FileContent(chosen).size(), file.size());
    QCOMPARE(dialogs->saveQuestions.size(), 1);
}

// A save that fails says so and where, keeps the edits as unsaved, and the file as it was.
void tst_DataWindow::failedSave() {
    // The folder "gone" is never made, so the file cannot be created.
    const QString path = dir->filePath("gone/data.bin");
    load("abc", path);
    putCursor(0);
    QTest::keyClicks(view(), "41");
    QVERIFY(!window->Save());
    QCOMPARE(dialogs->shown,
             QList<ShownMessage>{errorBox("Не могу создать файл " + path +
                                          ". Проверьте, что папка есть и в неё можно писать.")});
    // The box was expected and has been compared; left in the list, it would make cleanup() fail
    // the test.
    dialogs->shown.clear();
    QVERIFY(window->Modified());
    QCOMPARE(window->windowTitle(), QString("Данные — data.bin*"));
    QVERIFY(!QFile::exists(path));
}

// The addresses 0x10 to 0x23 make 20 bytes: one record of 16 at 0x10 and one of 4 at 0x20 in the
// two text formats.
void tst_DataWindow::saveSelection_data() {
    QTest::addColumn<int>("filterIndex");
    QTest::addColumn<QByteArray>("file");
    QByteArray bytes;
    for (int i = 0x10; i < 0x24; ++i)
        bytes.append(static_cast<char>(i));
    // Intel HEX and S-records carry the bytes' own addresses; a binary file holds the bytes alone.
    QTest::newRow("binary") << 2 << bytes;
    QTest::newRow("Intel HEX") << 1
                               << QByteArray(":10001000101112131415161718191A1B1C1D1E1F68\r\n"
                                             ":040020002021222356\r\n:00000001FF\r\n");
    QTest::newRow("S-record") << 3
                              << QByteArray("S00A00006F726D6973323465\r\n"
                                            "S1130010101112131415161718191A1B1C1D1E1F64\r\n"
                                            "S10700202021222352\r\nS5030002FA\r\nS9030000FC\r\n");
}

// The selection goes into a file of its own; the image keeps its file, and its edits stay unsaved.
void tst_DataWindow::saveSelection() {
    QFETCH(int, filterIndex);
    QFETCH(QByteArray, file);
    const QString imageFile = dir->filePath("image.bin");
    const QString chosen = dir->filePath("part.out");
    load(Counting(), imageFile);
    putCursor(0x40);
    // An edit outside the selection. Saving the selection must neither include it nor mark it as
    // saved.
    QTest::keyClicks(view(), "AA");
    select(0x10, 20);
    dialogs->saveAnswers << SaveFileAnswer{chosen, filterIndex};
    trigger("saveSelection");

    QCOMPARE(FileContent(chosen), file);
    QCOMPARE(dialogs->saveQuestions.size(), 1);
    // The dialog proposes the format of the image's own file, plain binary, whichever filter the
    // row then chooses.
    QCOMPARE(dialogs->saveQuestions.constFirst().filterIndex, 2);
    QCOMPARE(shown("notice"), QString("Сохранено: 0x0010–0x0023, 20 байт в part.out."));
    QVERIFY(window->Modified());
    QCOMPARE(window->windowTitle(), QString("Данные — image.bin*"));
    // The image's file was not on disk and must not appear: only the chosen file is written.
    QVERIFY(!QFile::exists(imageFile));
}

// For a binary file the typed address is where its first byte goes. For the two formats with
// addresses it is added to the file's own, so "0" leaves the data where the file puts it.
void tst_DataWindow::loadAt_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("filterIndex");
    QTest::addColumn<int>("selectFrom"); // -1: nothing selected
    QTest::addColumn<QString>("proposed");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("at");
    QTest::addColumn<QByteArray>("bytes");

    const QByteArray abc("ABC");
    QTest::newRow("binary at the selection") << abc << 2 << 0x20 << "0020"
                                             << "0020" << 0x20 << abc;
    QTest::newRow("binary at an address typed") << abc << 2 << -1 << "0000"
                                                << "0x7E" << 0x7E << abc;
    // Three bytes from 0xFD end at 0xFF, the last address of the 256 loaded, so the image does not
    // grow.
    QTest::newRow("binary to the last byte of the image") << abc << 2 << -1 << "0000"
                                                          << "FD" << 0xFD << abc;
    // Records at 0x10 and 0x14, the two bytes between them not given: they read 0xFF as a load of
    // the file gives them.
    const QByteArray hex(":0200100041426B\r\n:0100140043A8\r\n:00000001FF\r\n");
    // The literal is split because C is a hex digit: written together, it would become part of the
    // escape \xFF. The result is the five bytes 41 42 FF FF 43.
    const QByteArray spaced = QByteArray("AB\xFF\xFF" "C", 5);
    // The proposal is 0000 although 0x40 is selected: for a file with its own addresses the
    // selection is not a fitting offset.
    QTest::newRow("Intel HEX at its own addresses") << hex << 1 << 0x40 << "0000"
                                                    << "0" << 0x10 << spaced;
    // The first record is at 0x10, so an offset of 0x30 puts its data at 0x40.
    QTest::newRow("Intel HEX moved by 0x30") << hex << 1 << -1 << "0000"
                                             << "30" << 0x40 << spaced;
    const QByteArray srec("S1050010414267\r\nS104001443A4\r\nS9030000FC\r\n");
    QTest::newRow("S-record at its own addresses") << srec << 3 << -1 << "0000"
                                                   << "0000" << 0x10 << spaced;
}

// A file goes into the image at an address, as one edit that Ctrl+Z takes back; the rest of the image
// stays.
void tst_DataWindow::loadAt() {
    QFETCH(QByteArray, file);
    QFETCH(int, filterIndex);
    QFETCH(int, selectFrom);
    QFETCH(QString, proposed);
    QFETCH(QString, typed);
    QFETCH(int, at);
    QFETCH(QByteArray, bytes);
    const QString path = dir->filePath("piece.in");
    QVERIFY(WriteContent(path, file));
    load(Counting(), dir->filePath("image.bin"));
    // Without a selection the proposed address for a binary file is 0000, which the rows with -1
    // depend on.
    view()->clearSelection();
    if (selectFrom >= 0)
        select(selectFrom, 2);
    dialogs->openAnswers << SaveFileAnswer{path, filterIndex};
    dialogs->textAnswers << typed;
    trigger("loadAt");

    // The dialog opens on plain binary, the format of the loaded image, and not on that of the
    // row's file.
    QCOMPARE(dialogs->openFilterIndexes, QList<int>{2});
    QCOMPARE(dialogs->textQuestions.size(), 1);
    QCOMPARE(dialogs->textQuestions.constFirst().proposed, proposed);
    QByteArray expected = Counting();
    // The gap between the records is written as well: in the HEX row at 0x10 the bytes at 0x12 and
    // 0x13 become 0xFF instead of keeping 12 and 13.
    expected.replace(at, bytes.size(), bytes);
    QCOMPARE(ImagePrefix(memory->Image, 256), expected);
    QCOMPARE(memory->ImageLength, 256u);
    QCOMPARE(model()->index(at / 16, at % 16).data().toString(), QString::fromLatin1(bytes.left(1).toHex().toUpper()));
    const auto address = [](int value) { return "0x" + QString::number(value, 16).toUpper().rightJustified(4, '0'); };
    QCOMPARE(shown("notice"), QString("Загружено: %1–%2, %3 байт из piece.in.")
                                  .arg(address(at), address(at + int(bytes.size()) - 1))
                                  .arg(bytes.size()));
    QVERIFY(window->Modified());
    // The whole file is one edit, however many bytes or records it has.
    QCOMPARE(undoableEdits(), 1);
    trigger("undo");
    QCOMPARE(ImagePrefix(memory->Image, 256), Counting());
}

// Rows with a box are refused because of the file or the room it needs; rows with a notice because
// of the typed address or because there is nothing to put in.
void tst_DataWindow::loadAtRefused_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("filterIndex");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("notice");
    // Three bytes from 0xFFFE would end at 0x10000, one address past the top.
    QTest::newRow("past the top of the image") << QByteArray("ABC") << 2 << "FFFE"
                                               << "Файл занял бы адреса 0xFFFE–0x10000, а образ кончается на 0xFFFF. "
                                                  "Укажите адрес меньше."
                                               << "";
    // The record's own address 0xFFF0 plus the offset 0x10 is 0x10000, so even its first byte lies
    // outside.
    QTest::newRow("HEX moved past the top") << QByteArray(":02FFF00041428C\r\n:00000001FF\r\n") << 1 << "10"
                                            << "Файл занял бы адреса 0x10000–0x10001, а образ кончается на 0xFFFF. "
                                               "Укажите адрес меньше."
                                            << "";
    // 0x10001 bytes is one more than an image can hold, so not even address 0 would do.
    QTest::newRow("binary larger than 64 KiB") << QByteArray(0x10001, 'x') << 2 << "0"
                                               << "Файл больше 64 КиБ: он не поместится целиком."
                                               << "";
    // The bytes 05+10+41+42 add up to 98, whose one's complement is 67; the record says 68.
    QTest::newRow("a bad S-record") << QByteArray("S1050010414268\r\nS9030000FC\r\n") << 3 << "0"
                                    << "Ошибка 3 в строке 1 (S-record): неверная контрольная сумма записи." << "";
    QTest::newRow("an address that is no number") << QByteArray("ABC") << 2 << "x10"
                                                   << ""
                                                   << "Введите адрес в hex, например 1F0.";
    // One past the highest possible address, 0xFFFF; it is refused in the same words as text that
    // is not a number.
    QTest::newRow("an address past the image") << QByteArray("ABC") << 2 << "10000"
                                               << ""
                                               << "Введите адрес в hex, например 1F0.";
    // The file is well formed but has only an end record. That is told in the notice line, not in
    // a box.
    QTest::newRow("a file with no data") << QByteArray(":00000001FF\r\n") << 1 << "0"
                                         << ""
                                         << "В файле piece.in нет данных: образ не изменён.";
}

// Whatever is wrong with the file or the address, the image stays as it was and nothing is undoable.
void tst_DataWindow::loadAtRefused() {
    QFETCH(QByteArray, file);
    QFETCH(int, filterIndex);
    QFETCH(QString, typed);
    QFETCH(QString, box);
    QFETCH(QString, notice);
    const QString path = dir->filePath("piece.in");
    QVERIFY(WriteContent(path, file));
    // The image is full, 0x10000 bytes, so that a partly loaded file would show up wherever it was
    // put.
    const QByteArray before = Pattern(0x10000, 3);
    load(before);
    dialogs->openAnswers << SaveFileAnswer{path, filterIndex};
    dialogs->textAnswers << typed;
    trigger("loadAt");
    QCOMPARE(dialogs->shown, box.isEmpty() ? QList<ShownMessage>{} : QList<ShownMessage>{errorBox(box)});
    // The list has been compared with what the row expects; it is emptied because cleanup()
    // accepts no box.
    dialogs->shown.clear();
    QCOMPARE(shown("notice"), notice);
    QCOMPARE(ImagePrefix(memory->Image, 0x10000), before);
    // A refused load must not leave an empty step in the history either.
    QCOMPARE(undoableEdits(), 0);
}

// A file that reaches past the image's end makes it longer, Write and Compare included; the undo
// takes both back.
void tst_DataWindow::loadAtPastTheEndIsUndone() {
    const QString path = dir->filePath("tail.bin");
    QVERIFY(WriteContent(path, "WXYZ"));
    load("abc");
    dialogs->openAnswers << SaveFileAnswer{path, 2};
    dialogs->textAnswers << QString("2");
    trigger("loadAt");
    // Four bytes from address 2 end at 5, so the length grows from 3 to 6. The c at address 2 is
    // overwritten, and the byte behind the new end still reads as erased.
    QCOMPARE(memory->ImageLength, 6u);
    QCOMPARE(ImagePrefix(memory->Image, 7), QByteArray("abWXYZ\xFF"));
    QCOMPARE(model()->rowCount(), 1);
    QVERIFY(shown("checksumsLine").startsWith("Размер: 6 байт"));
    trigger("undo");
    // The undo has to restore the length as well as the bytes; with the old bytes but the new
    // length, erased bytes would count as data.
    QCOMPARE(memory->ImageLength, 3u);
    QCOMPARE(ImagePrefix(memory->Image, 3), QByteArray("abc"));
    QVERIFY(shown("checksumsLine").startsWith("Размер: 3 байт"));
    // The redo must make the image longer again, not only put the bytes back.
    trigger("redo");
    QCOMPARE(memory->ImageLength, 6u);
}

void tst_DataWindow::open_data() {
    QTest::addColumn<FileFormat>("before");
    QTest::addColumn<int>("filterIndex");
    QTest::addColumn<FileFormat>("format");
    QTest::newRow("S-record") << FileFormat::IntelHex << 3 << FileFormat::MotorolaSRecord;
    QTest::newRow("binary") << FileFormat::MotorolaSRecord << 2 << FileFormat::PlainBinary;
    QTest::newRow("cancelled") << FileFormat::PlainBinary << 0 << FileFormat::PlainBinary;
}

// The dialog starts at the format of the image's file; the main window is asked to open the file chosen
// in the format of the filter chosen.
void tst_DataWindow::open() {
    QFETCH(FileFormat, before);
    QFETCH(int, filterIndex);
    QFETCH(FileFormat, format);
    load("abc", dir->filePath("old"), before);
    // The name ends in .s19 in each row, also where the binary filter is chosen, so the format can
    // only come from the filter.
    const QString chosen = dir->filePath("fw.s19");
    if (filterIndex > 0)
        dialogs->openAnswers << SaveFileAnswer{chosen, filterIndex};
    QSignalSpy wanted(window.get(), &DataWindow::OpenWanted);
    trigger("open");
    const int beforeIndex = before == FileFormat::IntelHex ? 1 : before == FileFormat::PlainBinary ? 2 : 3;
    QCOMPARE(dialogs->openFilterIndexes, QList<int>{beforeIndex});
    // The window does not load the file itself: it sends one signal with the name and the format,
    // and none after a cancel.
    QCOMPARE(wanted.size(), filterIndex > 0 ? 1 : 0);
    if (filterIndex > 0) {
        QCOMPARE(wanted.at(0).at(0).toString(), chosen);
        QCOMPARE(wanted.at(0).at(1).value<FileFormat>(), format);
    }
}

// Addresses at the edges of the layout. With 100 bytes the last one, 99, is row 6, column 3, in a
// row that is cut short; 0xFFFF is the last column of row 4095.
void tst_DataWindow::differenceHighlight_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("address");
    QTest::newRow("the first byte") << 256 << 0;
    QTest::newRow("the last byte of a whole row") << 256 << 255;
    QTest::newRow("the last byte of a row cut short") << 100 << 99;
    QTest::newRow("the last byte of the largest image") << 65536 << 0xFFFF;
}

// A differing byte stands out in both halves wherever it is, the image's first and last included;
// the bytes beside it do not.
void tst_DataWindow::differenceHighlight() {
    QFETCH(int, length);
    QFETCH(int, address);
    load(Pattern(length, 11));
    // An entry is the address, the byte in the image and the byte in the chip. The two values are
    // fixed and not taken from the loaded pattern: the highlight is expected at the address
    // whatever the byte there is.
    window->ShowDifferences({{std::uint32_t(address), 0x12, 0x34}});
    const auto background = [this](int at, int half) {
        return model()->index(at / 16, half + at % 16).data(Qt::BackgroundRole);
    };
    // The byte before is compared, except at address 0, which has none; there the byte after it is
    // used.
    const int neighbour = address == 0 ? 1 : address - 1;
    for (const int half : {0, 16}) {
        QVERIFY(background(address, half).isValid());
        QVERIFY(background(address, half) != background(neighbour, half));
    }
    QCOMPARE(background(address, 0), background(address, 16));
}

void tst_DataWindow::differences() {
    load(Counting());
    QCOMPARE(shown("differenceCount"),
             QString("Нажмите «Все различия», чтобы сравнить образ с микросхемой."));
    QSignalSpy wanted(window.get(), &DataWindow::DifferencesWanted);
    // The window only asks for the comparison by a signal; the result comes back through
    // ShowDifferences().
    click("differencesButton");
    QCOMPARE(wanted.size(), 1);

    // The addresses are not in ascending order, and the list below is expected to keep the order
    // given: 0x05, 0x1F0, 0x21.
    window->ShowDifferences({{0x05, 0x05, 0xFF}, {0x1F0, 0xF0, 0x00}, {0x21, 0x21, 0xA0}});
    QCOMPARE(shown("differenceCount"), QString("Различий: 3"));
    auto *list = child<QListWidget>("differenceList");
    QStringList entries;
    for (int row = 0; row < list->count(); ++row)
        entries << list->item(row)->text();
    QCOMPARE(entries,
             QStringList({"0005: в образе 0x05, в микросхеме 0xFF", "01F0: в образе 0xF0, в микросхеме 0x00",
                          "0021: в образе 0x21, в микросхеме 0xA0"}));
    // Differing bytes stand out in both halves; their neighbours do not.
    for (const int address : {0x05, 0x21})
        for (const int half : {0, 16}) {
            const QModelIndex cell = model()->index(address / 16, half + address % 16);
            // The cell to the right in the same half; neither 0x05 nor 0x21 is at the end of its
            // row, so one can be added to the column.
            const QModelIndex neighbour = model()->index(address / 16, half + address % 16 + 1);
            QVERIFY(cell.data(Qt::BackgroundRole).isValid());
            QVERIFY(cell.data(Qt::BackgroundRole) != neighbour.data(Qt::BackgroundRole));
        }
    // An ordinary cell has no background of its own at all, rather than a different one.
    QVERIFY(!model()->index(0, 6).data(Qt::BackgroundRole).isValid());

    // The address past the image (0x1F0 of 256 bytes) is listed but has no cell to go to.
    QTest::keyClick(window.get(), Qt::Key_F8);
    // Nothing is current after ShowDifferences(), so the first F8 goes to the first entry and
    // takes the cursor with it.
    QCOMPARE(list->currentRow(), 0);
    QCOMPARE(cursor(), 0x05);
    // The second F8 stops at 0x1F0, which has no cell, and the third goes on to 0x21; an entry
    // without a cell must not block the way.
    QTest::keyClick(window.get(), Qt::Key_F8);
    QTest::keyClick(window.get(), Qt::Key_F8);
    QCOMPARE(list->currentRow(), 2);
    QCOMPARE(cursor(), 0x21);
    // F8 on the last entry goes round to the first, and Shift+F8 on the first goes back to the
    // last.
    QTest::keyClick(window.get(), Qt::Key_F8);
    QCOMPARE(list->currentRow(), 0);
    QTest::keyClick(window.get(), Qt::Key_F8, Qt::ShiftModifier);
    QCOMPARE(list->currentRow(), 2);
    QTest::keyClick(window.get(), Qt::Key_F8, Qt::ShiftModifier);
    QTest::keyClick(window.get(), Qt::Key_F8, Qt::ShiftModifier);
    QCOMPARE(list->currentRow(), 0);
    QCOMPARE(cursor(), 0x05);
    // Choosing an entry in the list moves the cursor just as F8 does.
    list->setCurrentRow(2);
    QCOMPARE(cursor(), 0x21);

    // The bytes in the image are the same, but the window is told of a new image, so the old
    // comparison no longer counts: the list, the count and the highlights all go.
    window->ImageReplaced(QString(), FileFormat::PlainBinary);
    QCOMPARE(list->count(), 0);
    QCOMPARE(shown("differenceCount"),
             QString("Нажмите «Все различия», чтобы сравнить образ с микросхемой."));
    QVERIFY(!model()->index(0, 5).data(Qt::BackgroundRole).isValid());
}

void tst_DataWindow::noDifferences() {
    load(Counting());
    // An empty result means compared and equal. It has its own text, so that it cannot be mistaken
    // for the state before a comparison.
    window->ShowDifferences({});
    QCOMPARE(shown("differenceCount"), QString("Микросхема совпадает с образом."));
    QCOMPARE(child<QListWidget>("differenceList")->count(), 0);
    // With no entries F8 has nowhere to go and must do so quietly, without a notice.
    QTest::keyClick(window.get(), Qt::Key_F8);
    QCOMPARE(shown("notice"), QString());
}

// With ORMIS24_SCREENSHOT_DIR set: the window as it looks, for a person to judge, in
// data_window.png there. It also checks what a picture cannot: every column in sight at once.
void tst_DataWindow::screenshot() {
    // 256 bytes: Russian text in 1251 amid counting bytes, and three differences.
    QByteArray bytes = Counting();
    // The replacement is exactly as long as what it replaces: 12 bytes of hex, 11 of " Ormis-24,
    // ", 6 of text in 1251 and 3 dots make 32. The size check below guards this, as another length
    // would shift the bytes after it.
    bytes.replace(0x20, 32,
                  QByteArray::fromHex("cff0e8e2e5f22c20ece8f021") + " Ormis-24, " +
                      "\xc4\xe0\xed\xed\xfb\xe5" + "...");
    QCOMPARE(bytes.size(), 256);
    load(bytes, dir->filePath("пример.bin"));
    putCursor(0x30, true);
    // Typed so that the picture shows a window with an unsaved edit.
    TypeText(view(), "Ж");
    window->ShowDifferences({{0x05, 0x05, 0xFF}, {0x24, 0xE5, 0xE4}, {0xF0, 0xF0, 0x00}});
    // Selects the difference at 0x24, which lies inside the Russian text, so the picture also
    // shows the cursor there.
    child<QListWidget>("differenceList")->setCurrentRow(1);
    // The layout drops the hidden note on the next pass of the event loop.
    QCoreApplication::processEvents();
    // A scroll range of 0 means that the view has nothing to scroll sideways; column 31, the last
    // of the text half, is then checked to lie inside the viewport.
    QCOMPARE(view()->horizontalScrollBar()->maximum(), 0);
    const QRect lastText = view()->visualRect(model()->index(0, 31));
    QVERIFY(view()->viewport()->rect().contains(lastText));

    const QByteArray target = qgetenv("ORMIS24_SCREENSHOT_DIR");
    // The test is skipped only here, so the layout checks above run even when no picture is
    // wanted.
    if (target.isEmpty())
        QSKIP("ORMIS24_SCREENSHOT_DIR is not set");
    QVERIFY(QDir().mkpath(QString::fromLocal8Bit(target)));
    const QString path = QDir(QString::fromLocal8Bit(target)).filePath("data_window.png");
    QVERIFY(window->grab().save(path));

    // The same in English: a window made while the English catalogue is installed.
    InstallTranslations(*QCoreApplication::instance(), Language::English);
    // Runs when the function is left, also when a failed check returns early. The translations
    // belong to the application object that all tests share, and the others compare Russian texts.
    const auto russianAgain =
        qScopeGuard([] { InstallTranslations(*QCoreApplication::instance(), Language::Russian); });
    // The new window is built before the old one is destroyed. From here on the helpers find their
    // widgets in the new one.
    window = std::make_unique<DataWindow>(*memory, *dialogs);
    window->resize(window->sizeHint());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // The new window has not been told of a file yet, so the image is loaded again; this also
    // takes out the letter typed for the first picture.
    load(bytes, dir->filePath("example.bin"));
    window->ShowDifferences({{0x05, 0x05, 0xFF}, {0x24, 0xE5, 0xE4}, {0xF0, 0xF0, 0x00}});
    QCoreApplication::processEvents();
    // The English texts have other widths, so the check that all columns fit is made again for
    // this window.
    QCOMPARE(view()->horizontalScrollBar()->maximum(), 0);
    QVERIFY(window->grab().save(QDir(QString::fromLocal8Bit(target)).filePath("data_window_en.png")));
}

// Makes a full QApplication, which widgets, the clipboard and window activation need.
QTEST_MAIN(tst_DataWindow)
#include "tst_data_window.moc"
