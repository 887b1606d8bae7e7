/*
 * Shows a memory image as an editable table of hex and text halves, with search, fill, file
 * loading and saving, checksums and a list of differences. Typed bytes, fills and files loaded at
 * an address go through Private::write, which pushes a command on the undo stack; the command
 * calls Private::apply, which changes the image, refreshes the model and the status lines and
 * emits ImageEdited. The stack's clean state is the record of unsaved changes. ImageReplaced has
 * to follow a replacement of the whole image, since it rereads validity and length and drops the
 * history and differences of the old one.
 */
#include "data_window.h"

#include "hex_model.h"
#include "image/byte_search.h"
#include "image/checksums.h"
#include "image/code_pages.h"
#include "image/intel_hex.h"
#include "texts/data_texts.h"
#include "texts/user_texts.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QScrollBar>
#include <QTableView>
#include <QToolButton>
#include <QUndoCommand>
#include <QUndoStack>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <optional>
#include <span>
#include <utility>

namespace {

using ByteRange = std::pair<std::uint32_t, std::uint32_t>; // first and last address, both included

// An address as a person types it: "1F0" or "0x1F0".
std::optional<std::uint32_t> ParseAddress(QString text) {
    text = text.trimmed();
    if (text.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive))
        text = text.mid(2);
    bool ok = false;
    // An empty string, a character that is no hex digit or a value above 0xFFFFFFFF clears ok.
    // "1F0" gives 496. The image's bounds are not looked at here, so each caller compares the
    // result with ImageSize or the current length itself.
    const uint address = text.toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    return address;
}

// The bytes of one change, and the image's length with them: a file loaded past the end of the image
// moves its end.
struct ImageChange {
    QByteArray bytes;
    std::uint32_t imageLength = 0;
};

// One change of the bytes, taken back by writing back what was there. The window does the writing,
// so that the image and the view change together.
class WriteBytesCommand final : public QUndoCommand {
public:
    using Apply = std::function<void(std::uint32_t address, const ImageChange &change)>;
    WriteBytesCommand(Apply apply, std::uint32_t address, ImageChange before, ImageChange after,
                      const QString &text)
        : QUndoCommand(text), apply_(std::move(apply)), address_(address), before_(std::move(before)),
          after_(std::move(after)) {}
    // QUndoStack::push calls redo once, so this is also where a new change is first written, not
    // just where an undone one is repeated.
    void redo() override { apply_(address_, after_); }
    void undo() override { apply_(address_, before_); }

private:
    Apply apply_;
    std::uint32_t address_;
    // Both changes start at address_ and hold the same number of bytes, so undo covers exactly
    // what redo wrote. The lengths differ when the change moved the end of the image.
    ImageChange before_;
    ImageChange after_;
};

// The format a filter of DataSaveFilter stands for, and back.
FileFormat FormatOfFilter(int filterIndex) {
    // Filters count from 1, and their order has to match DataSaveFilter: 1 is Intel HEX, 2 plain
    // binary, 3 S-records. An index outside these falls back to plain binary, as 2 does.
    switch (filterIndex) {
    case 1:
        return FileFormat::IntelHex;
    case 3:
        return FileFormat::MotorolaSRecord;
    default:
        return FileFormat::PlainBinary;
    }
}

// The inverse of FormatOfFilter, used to preselect the current format in a file dialog. The two
// switches have to change together, or a file would be read or written in another format than the
// one chosen.
int FilterOfFormat(FileFormat format) {
    switch (format) {
    case FileFormat::IntelHex:
        return 1;
    case FileFormat::PlainBinary:
        break;
    case FileFormat::MotorolaSRecord:
        return 3;
    }
    return 2;
}

// The table of bytes. Selections run from byte to byte in address order, as text does, rather than
// as rectangles, and cover the same bytes in both halves. Printable keys overwrite the byte under
// the cursor: two hex digits in the hex half, a character of the code page in the text half.
class HexView final : public QTableView {
public:
    // The model is kept by reference as well as set on the view, because the key and selection
    // code needs its address functions, which QAbstractItemModel does not have. Setting it here
    // also creates the selection model that createControls connects to.
    explicit HexView(HexModel &model) : model_(model) { setModel(&model); }

    // A copy of the window's flag, refreshed by updateActions. It stops typing; moving, selecting
    // and copying go on working.
    bool readOnly = false;
    // Writes one byte (through the undo stack); the view has checked the key already.
    std::function<void(std::uint32_t address, std::uint8_t byte)> writeByte;
    // A note for the person: why a key was refused.
    std::function<void(const QString &)> tell;

    // The bytes from first to last in address order, in both halves.
    QItemSelection LinearSelection(std::uint32_t first, std::uint32_t last) const {
        // Needs first <= last. The range is cut into at most three blocks per half: the rest of
        // the first row, the full rows between, and the start of the last row. With 16 bytes per
        // row, 0x1E to 0x31 gives row 1 columns 14 to 15, row 2 columns 0 to 15 and row 3 columns
        // 0 to 1.
        QItemSelection selection;
        const int firstRow = static_cast<int>(first / HexModel::BytesPerRow);
        const int lastRow = static_cast<int>(last / HexModel::BytesPerRow);
        // A byte's cell in the text half lies TextColumn columns to the right of its hex cell, so
        // the same block is added twice with that shift.
        const auto addRows = [&](int top, int bottom, int left, int right) {
            for (const int half : {0, HexModel::TextColumn})
                selection.select(model_.index(top, half + left), model_.index(bottom, half + right));
        };
        const int firstColumn = static_cast<int>(first % HexModel::BytesPerRow);
        const int lastColumn = static_cast<int>(last % HexModel::BytesPerRow);
        if (firstRow == lastRow) {
            addRows(firstRow, firstRow, firstColumn, lastColumn);
            return selection;
        }
        addRows(firstRow, firstRow, firstColumn, HexModel::BytesPerRow - 1);
        // For two adjacent rows there is nothing between them, and the block would have its top
        // below its bottom.
        if (lastRow > firstRow + 1)
            addRows(firstRow + 1, lastRow - 1, 0, HexModel::BytesPerRow - 1);
        addRows(lastRow, lastRow, 0, lastColumn);
        return selection;
    }

    // The first and the last selected byte; nothing when no byte is selected.
    std::optional<ByteRange> SelectedRange() const {
        std::optional<ByteRange> range;
        // The result spans from the lowest to the highest selected byte, so unselected bytes
        // between two separate blocks count as part of it. Copying, filling and saving the
        // selection all work on this whole span.
        for (const QItemSelectionRange &block : selectionModel()->selection()) {
            // The remainder folds a text column onto the byte column it shows, which needs
            // TextColumn to be a multiple of BytesPerRow. With 16 per row, row 2 and column 5 of
            // either half give 0x25.
            const auto top = static_cast<std::uint32_t>(block.top() * HexModel::BytesPerRow +
                                                        block.left() % HexModel::BytesPerRow);
            auto bottom = static_cast<std::uint32_t>(block.bottom() * HexModel::BytesPerRow +
                                                     block.right() % HexModel::BytesPerRow);
            // A block wholly in the empty cells behind the last byte is left out. This also keeps
            // Length() - 1 below from wrapping when the model is empty, since then no block gets
            // past this test.
            if (top >= model_.Length())
                continue;
            bottom = std::min(bottom, model_.Length() - 1);
            range = range ? ByteRange{std::min(range->first, top), std::max(range->second, bottom)}
                          : ByteRange{top, bottom};
        }
        return range;
    }

    // Selects the bytes and puts the cursor on the first, in the half it is in now.
    void SelectBytes(std::uint32_t first, std::uint32_t last) {
        const bool text = HexModel::IsTextColumn(currentIndex().column());
        // The cursor moves without touching the selection, which the next call then replaces in
        // one step. Moving it to another byte runs currentChanged, so a half-typed byte is dropped
        // here too.
        selectionModel()->setCurrentIndex(text ? model_.TextIndex(first) : model_.HexIndex(first),
                                          QItemSelectionModel::NoUpdate);
        selectionModel()->select(LinearSelection(first, last), QItemSelectionModel::ClearAndSelect);
        scrollTo(currentIndex());
    }

protected:
    void keyPressEvent(QKeyEvent *event) override {
        // Tested before anything else, so copying works in a read-only window and with the cursor
        // on an empty cell.
        if (event->matches(QKeySequence::Copy)) {
            copySelection();
            event->accept();
            return;
        }
        const QString typed = event->text();
        const bool printable = !typed.isEmpty() && typed.at(0).isPrint() &&
                               !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
        const std::optional<std::uint32_t> address = model_.AddressOf(currentIndex());
        // Arrow keys, Ctrl and Alt combinations and keys pressed on a cell without a byte go to
        // the table's own handling.
        if (!printable || !address) {
            QTableView::keyPressEvent(event);
            return;
        }
        event->accept();
        if (readOnly) {
            tell(DataReadOnly());
            return;
        }
        // One key event can carry several characters. Each is typed at the place the cursor has
        // reached by then, and the first refused one ends the run, so that its note stays and
        // nothing behind it is written.
        for (const QChar character : typed)
            if (!type(character))
                return;
    }

    // Keys that no cell takes never jump to a cell that begins with them.
    void keyboardSearch(const QString &) override {}

    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override {
        // The rectangle runs from where the selection began to where it ends now, unnormalised.
        const std::optional<std::uint32_t> from = addressAt(rect.topLeft());
        // Dragging upwards makes "from" the higher address, hence the min and max below. If either
        // end hits no cell, the table's own rectangle logic takes over.
        const std::optional<std::uint32_t> to = addressAt(rect.bottomRight());
        if (!from || !to) {
            QTableView::setSelection(rect, command);
            return;
        }
        selectionModel()->select(LinearSelection(std::min(*from, *to), std::max(*from, *to)), command);
    }

    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override {
        // A first hex digit belongs to one byte. When the cursor leaves that byte the digit is
        // forgotten and the image keeps its old value; going to the other half of the same byte
        // keeps it, as the address is equal.
        if (pending_ && model_.AddressOf(current) != pending_)
            clearPending();
        QTableView::currentChanged(current, previous);
    }

private:
    // The byte under a point; a point in the empty cells behind the last byte takes the last byte.
    std::optional<std::uint32_t> addressAt(const QPoint &point) const {
        const QModelIndex index = indexAt(point);
        if (!index.isValid() || model_.Length() == 0)
            return std::nullopt;
        // Length() is above zero here because of the test before, so the subtraction cannot wrap.
        return model_.AddressOf(index).value_or(model_.Length() - 1);
    }

    // Overwrites the byte under the cursor with one typed character; false when it was refused.
    bool type(QChar character) {
        const QModelIndex current = currentIndex();
        const std::optional<std::uint32_t> address = model_.AddressOf(current);
        if (!address)
            return false;
        // A character of the code page is a whole byte and is written at once, while the hex half
        // below needs two keys for one byte.
        if (HexModel::IsTextColumn(current.column())) {
            const std::optional<std::uint8_t> byte = EncodeChar(character, model_.Page());
            if (!byte) {
                tell(CharacterMissingText(character, model_.Page()));
                return false;
            }
            writeByte(*address, *byte);
            advance(*address, true);
            return true;
        }
        const int digit = HexDigit(character.toLatin1());
        // toLatin1 narrows the character, so the ASCII test is made on the full code. A result
        // above 15 is how HexDigit marks something that is no hex digit.
        if (character.unicode() > 0x7F || digit > 15) {
            tell(DataHexDigitsOnly());
            return false;
        }
        // The first digit is held and shown through the model, and the image stays unchanged until
        // the second comes. Typing 4 and then A gives 4 << 4 | 10 = 0x4A, one write and one undo
        // step.
        if (pending_ != address) {
            pending_ = address;
            pendingDigit_ = digit;
            model_.SetPendingDigit(address, digit);
            return true;
        }
        const auto byte = static_cast<std::uint8_t>(pendingDigit_ << 4 | digit);
        // Cleared by hand because the cursor does not move on the last byte of the image, so
        // currentChanged would not do it and the next key would pair with the old digit.
        clearPending();
        writeByte(*address, byte);
        advance(*address, false);
        return true;
    }

    // Stops at the last byte, so typing on there overwrites that byte again. Elsewhere the
    // selection shrinks to the new cell, and a following fill or copy takes that one byte.
    void advance(std::uint32_t address, bool text) {
        if (address + 1 >= model_.Length())
            return;
        const QModelIndex next = text ? model_.TextIndex(address + 1) : model_.HexIndex(address + 1);
        selectionModel()->setCurrentIndex(next, QItemSelectionModel::ClearAndSelect);
    }

    // pendingDigit_ keeps its old value, which has no meaning while pending_ is empty. The model
    // has to be told as well, since it shows the digit.
    void clearPending() {
        pending_.reset();
        model_.SetPendingDigit(std::nullopt);
    }

    // Goes by address and not by cell, so both halves put the same text on the clipboard.
    // SelectedRange has cut the end to the last byte, which keeps the inclusive loop inside the
    // image.
    void copySelection() {
        const std::optional<ByteRange> range = SelectedRange();
        if (!range)
            return;
        std::vector<std::uint8_t> bytes;
        for (std::uint32_t address = range->first; address <= range->second; ++address)
            bytes.push_back(model_.ByteAt(address));
        QApplication::clipboard()->setText(HexBytesText(bytes));
    }

    HexModel &model_;
    // The byte whose first hex digit has been typed; empty when none waits for its second.
    std::optional<std::uint32_t> pending_;
    int pendingDigit_ = 0;
};

} // namespace

// The state and the widgets behind DataWindow. The image belongs to the caller and is changed in
// place; the model reads the same buffer, so each change of the bytes or of the length has to be
// reported to it.
class DataWindow::Private {
public:
    Private(DataWindow *window, MemoryImage &image, UserDialogs &dialogs)
        : q(window), image(image), dialogs(dialogs), model(image.Image) {}

    DataWindow *q;
    MemoryImage &image;
    UserDialogs &dialogs;
    HexModel model;
    // Its commands hold old bytes with their addresses, which fit one image only, so the history
    // is cleared when the image is replaced. Its clean mark stands for the last successful save or
    // the last replacement.
    QUndoStack undo;
    QString fileName;
    // What Save writes, and the filter preselected in the file dialogs.
    FileFormat format = FileFormat::PlainBinary;
    // Set by ImageReplaced. While it is false the model has length 0, so address checks against
    // length() refuse any address.
    bool hasImage = false;
    bool readOnly = false;
    // Entry n belongs to row n of differenceList. Edits do not update it: it stands until the next
    // ShowDifferences or ImageReplaced.
    std::vector<Difference> differences;

    HexView *view = nullptr;
    QAction *saveAction = nullptr;
    QAction *saveAsAction = nullptr;
    QAction *openAction = nullptr;
    QAction *loadAtAction = nullptr;
    QAction *saveSelectionAction = nullptr;
    QAction *undoAction = nullptr;
    QAction *redoAction = nullptr;
    QAction *nextDifferenceAction = nullptr;
    QAction *previousDifferenceAction = nullptr;
    QComboBox *codePage = nullptr;
    QLineEdit *addressEdit = nullptr;
    QLineEdit *findEdit = nullptr;
    QComboBox *findMode = nullptr;
    QLineEdit *fillEdit = nullptr;
    QToolButton *fillButton = nullptr;
    QToolButton *differencesButton = nullptr;
    QLabel *differenceCount = nullptr;
    QListWidget *differenceList = nullptr;
    QLabel *noImage = nullptr;
    QLabel *notice = nullptr;
    QLabel *checksumsLine = nullptr;
    QLabel *sha256Line = nullptr;
    QLabel *selectionLine = nullptr;

    std::uint32_t length() const { return model.Length(); }
    // The range has to lie within the image buffer, but it is not cut to length(). write relies on
    // this to read the old bytes past the image's end when a file is loaded there.
    std::span<const std::uint8_t> shown(std::uint32_t first, std::uint32_t count) const {
        return std::span<const std::uint8_t>(image.Image).subspan(first, count);
    }

    void createControls();
    void apply(std::uint32_t address, const ImageChange &change);
    // Changes bytes through the undo stack; the image's length becomes `imageLength`, or stays.
    void write(std::uint32_t address, const QByteArray &changed, const QString &text,
               std::optional<std::uint32_t> imageLength = std::nullopt);
    bool saveTo(const QString &path, FileFormat saveFormat);
    void open();
    void loadAt();
    void saveSelection();
    void goToAddress();
    void find(SearchDirection direction);
    void fill();
    void stepDifference(int step);
    void showDifferenceCount();
    // The note clears, except the one that stays while nothing can be edited.
    void clearNotice() { notice->setText(readOnly ? DataReadOnly() : QString()); }
    void updateTitle();
    void updateActions();
    void updateChecksums();
    void updateSelection();
};

namespace {

// The button takes its text and enabled state from the action, so updateActions need not know of
// it. Its name comes from the action's, "save" giving "saveButton", which is why the action must
// be named first.
QToolButton *ButtonFor(QAction *action) {
    auto *button = new QToolButton;
    button->setDefaultAction(action);
    button->setObjectName(action->objectName() + QStringLiteral("Button"));
    return button;
}

QAction *MakeAction(QWidget *window, const QString &name, const QString &text,
                    const QList<QKeySequence> &shortcuts) {
    auto *action = new QAction(text, window);
    action->setObjectName(name);
    action->setShortcuts(shortcuts);
    action->setShortcutContext(Qt::WindowShortcut);
    // A shortcut works only once its action is added to a widget, whether or not a button or menu
    // shows it.
    window->addAction(action);
    return action;
}

} // namespace

// Called once by the constructor, before anything else touches the widgets. The widgets are
// created without a parent and get the window as theirs when the layout that holds them is
// attached to it.
void DataWindow::Private::createControls() {
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const QFontMetrics metrics(fixed);

    saveAction = MakeAction(q, QStringLiteral("save"), DataSave(), {QKeySequence::Save});
    saveAsAction = MakeAction(q, QStringLiteral("saveAs"), DataSaveAs(),
                              {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)});
    undoAction = MakeAction(q, QStringLiteral("undo"), DataUndo(), {QKeySequence::Undo});
    redoAction =
        MakeAction(q, QStringLiteral("redo"), DataRedo(),
                   {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    nextDifferenceAction =
        MakeAction(q, QStringLiteral("nextDifference"), DataNextDifference(), {QKeySequence(Qt::Key_F8)});
    previousDifferenceAction = MakeAction(q, QStringLiteral("previousDifference"), DataPreviousDifference(),
                                          {QKeySequence(Qt::SHIFT | Qt::Key_F8)});
    openAction = MakeAction(q, QStringLiteral("open"), DataOpen(), {QKeySequence::Open});
    loadAtAction =
        MakeAction(q, QStringLiteral("loadAt"), DataLoadAt(), {QKeySequence(Qt::CTRL | Qt::Key_L)});
    saveSelectionAction = MakeAction(q, QStringLiteral("saveSelection"), DataSaveSelection(),
                                     {QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S)});
    QObject::connect(saveAction, &QAction::triggered, q, [this] { q->Save(); });
    QObject::connect(saveAsAction, &QAction::triggered, q, [this] { q->SaveAs(); });
    QObject::connect(openAction, &QAction::triggered, q, [this] { open(); });
    QObject::connect(loadAtAction, &QAction::triggered, q, [this] { loadAt(); });
    QObject::connect(saveSelectionAction, &QAction::triggered, q, [this] { saveSelection(); });
    // Undo and redo reach apply through the stack and pass by the read-only check in write, so
    // they make their own.
    QObject::connect(undoAction, &QAction::triggered, q, [this] {
        if (!readOnly)
            undo.undo();
    });
    QObject::connect(redoAction, &QAction::triggered, q, [this] {
        if (!readOnly)
            undo.redo();
    });
    QObject::connect(nextDifferenceAction, &QAction::triggered, q, [this] { stepDifference(1); });
    QObject::connect(previousDifferenceAction, &QAction::triggered, q, [this] { stepDifference(-1); });

    codePage = new QComboBox;
    codePage->setObjectName(QStringLiteral("codePage"));
    codePage->addItems(CodePageNames());
    // The combo's index is used as the CodePage value, so CodePageNames has to list the pages in
    // the order of the enum. The connection comes after addItems, so filling the combo does not
    // set a page in the model.
    QObject::connect(codePage, &QComboBox::currentIndexChanged, q,
                     [this](int index) { model.SetCodePage(static_cast<CodePage>(index)); });

    fillEdit = new QLineEdit(QStringLiteral("FF"));
    fillEdit->setObjectName(QStringLiteral("fillEdit"));
    fillEdit->setMaximumWidth(metrics.horizontalAdvance(QStringLiteral("0x00")) + 16);
    fillButton = new QToolButton;
    fillButton->setObjectName(QStringLiteral("fillButton"));
    fillButton->setText(DataFill());
    QObject::connect(fillButton, &QToolButton::clicked, q, [this] { fill(); });

    // The file's commands in one menu, so that the row of buttons stays as narrow as a small screen.
    auto *fileMenu = new QMenu(q);
    fileMenu->addActions({openAction, saveAction, saveAsAction});
    fileMenu->addSeparator();
    fileMenu->addActions({loadAtAction, saveSelectionAction});
    auto *fileButton = new QToolButton;
    fileButton->setObjectName(QStringLiteral("fileButton"));
    fileButton->setText(DataFileMenu());
    fileButton->setMenu(fileMenu);
    fileButton->setPopupMode(QToolButton::InstantPopup);
    auto *commands = new QHBoxLayout;
    commands->addWidget(fileButton);
    // These four actions get buttons of their own. The two for saving are the same objects as in
    // the menu, so one call enables or disables both places.
    for (QAction *action : {saveAction, saveAsAction, undoAction, redoAction})
        commands->addWidget(ButtonFor(action));
    commands->addSpacing(16);
    commands->addWidget(new QLabel(DataFillLabel()));
    commands->addWidget(fillEdit);
    commands->addWidget(fillButton);
    commands->addStretch();
    commands->addWidget(new QLabel(DataCodePageLabel()));
    commands->addWidget(codePage);

    addressEdit = new QLineEdit;
    addressEdit->setObjectName(QStringLiteral("addressEdit"));
    addressEdit->setPlaceholderText(QStringLiteral("1F0"));
    addressEdit->setMaximumWidth(metrics.horizontalAdvance(QStringLiteral("0x0000")) + 24);
    auto *goButton = new QToolButton;
    goButton->setObjectName(QStringLiteral("goButton"));
    goButton->setText(DataGoTo());
    QObject::connect(goButton, &QToolButton::clicked, q, [this] { goToAddress(); });
    QObject::connect(addressEdit, &QLineEdit::returnPressed, q, [this] { goToAddress(); });

    findEdit = new QLineEdit;
    findEdit->setObjectName(QStringLiteral("findEdit"));
    findMode = new QComboBox;
    findMode->setObjectName(QStringLiteral("findMode"));
    findMode->addItems({DataFindHex(), DataFindText()});
    auto *backward = new QToolButton;
    backward->setObjectName(QStringLiteral("findBackward"));
    backward->setText(DataFindBackward());
    auto *forward = new QToolButton;
    forward->setObjectName(QStringLiteral("findForward"));
    forward->setText(DataFindForward());
    QObject::connect(backward, &QToolButton::clicked, q, [this] { find(SearchDirection::Backward); });
    QObject::connect(forward, &QToolButton::clicked, q, [this] { find(SearchDirection::Forward); });
    QObject::connect(findEdit, &QLineEdit::returnPressed, q, [this] { find(SearchDirection::Forward); });

    auto *navigation = new QHBoxLayout;
    navigation->addWidget(new QLabel(DataAddressLabel()));
    navigation->addWidget(addressEdit);
    navigation->addWidget(goButton);
    navigation->addSpacing(16);
    navigation->addWidget(new QLabel(DataFindLabel()));
    navigation->addWidget(findEdit, 1);
    navigation->addWidget(findMode);
    navigation->addWidget(backward);
    navigation->addWidget(forward);

    view = new HexView(model);
    view->setObjectName(QStringLiteral("hexView"));
    view->setFont(fixed);
    view->setShowGrid(false);
    // No cell editor opens: HexView handles typing itself, digit by digit.
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Both callbacks must be set before the first key arrives, as calling an empty std::function
    // throws. Each typed byte becomes a separate undo step.
    view->writeByte = [this](std::uint32_t address, std::uint8_t byte) {
        write(address, QByteArray(1, static_cast<char>(byte)), DataWindow::tr("Правка"));
    };
    view->tell = [this](const QString &text) { notice->setText(text); };
    // Fixed sizes: 4096 rows are laid out without measuring any of them.
    const int rowHeight = metrics.height() + 4;
    const int hexWidth = metrics.horizontalAdvance(QStringLiteral("DD")) + 10;
    const int textWidth = std::max({metrics.horizontalAdvance(QLatin1Char('W')),
                                    metrics.horizontalAdvance(QChar(0x0416)), // Ж
                                    metrics.horizontalAdvance(QChar(0x0429))}) +
                          4; // Щ
    QHeaderView *rows = view->verticalHeader();
    rows->setFont(fixed);
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setMinimumSectionSize(rowHeight);
    rows->setDefaultSectionSize(rowHeight);
    rows->setFixedWidth(metrics.horizontalAdvance(QStringLiteral("FFF0")) + 14);
    QHeaderView *columns = view->horizontalHeader();
    columns->setFont(fixed);
    columns->setSectionResizeMode(QHeaderView::Fixed);
    // A header does not let resizeSection go below its minimum, and a style's default can be wider
    // than one character, so the minimum is lowered before the columns are sized.
    columns->setMinimumSectionSize(textWidth);
    for (int column = 0; column < HexModel::ColumnCount; ++column)
        columns->resizeSection(column, HexModel::IsTextColumn(column) ? textWidth : hexWidth);
    // There is no horizontal scroll bar, so the minimum width is the sum of the row header, both
    // halves, the vertical scroll bar and the frame. A wider column has to be counted here too.
    view->setMinimumWidth(rows->width() + HexModel::BytesPerRow * (hexWidth + textWidth) +
                          view->verticalScrollBar()->sizeHint().width() + 2 * view->frameWidth());
    // The connection is to the selection model that setModel made in HexView's constructor.
    // Setting another model on the view would create a new one and leave this connection behind.
    QObject::connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, q,
                     [this] { updateSelection(); });

    differencesButton = new QToolButton;
    differencesButton->setObjectName(QStringLiteral("differencesButton"));
    differencesButton->setText(DataAllDifferences());
    QObject::connect(differencesButton, &QToolButton::clicked, q, &DataWindow::DifferencesWanted);
    differenceCount = new QLabel;
    differenceCount->setObjectName(QStringLiteral("differenceCount"));
    differenceCount->setWordWrap(true);
    differenceList = new QListWidget;
    differenceList->setObjectName(QStringLiteral("differenceList"));
    differenceList->setUniformItemSizes(true);
    differenceList->setMinimumWidth(
        differenceList->fontMetrics().horizontalAdvance(DifferenceText({0xFFFF, 0xAA, 0xBB})) + 40);
    // Clicks in the list and stepDifference both arrive here. Clearing the list reports row -1,
    // which the first test stops before the cast to an unsigned index; an address past the image's
    // end leaves the view where it is.
    QObject::connect(differenceList, &QListWidget::currentRowChanged, q, [this](int row) {
        if (row >= 0 && static_cast<std::size_t>(row) < differences.size()) {
            const std::uint32_t address = differences[static_cast<std::size_t>(row)].address;
            if (address < length())
                view->SelectBytes(address, address);
        }
    });
    auto *steps = new QHBoxLayout;
    steps->addWidget(ButtonFor(previousDifferenceAction));
    steps->addWidget(ButtonFor(nextDifferenceAction));
    steps->addStretch();
    auto *differencesPanel = new QVBoxLayout;
    differencesPanel->addWidget(differencesButton, 0, Qt::AlignLeft);
    differencesPanel->addWidget(differenceCount);
    differencesPanel->addWidget(differenceList, 1);
    differencesPanel->addLayout(steps);

    noImage = new QLabel(DataNoImage());
    noImage->setObjectName(QStringLiteral("noImage"));
    auto *bytesAndDifferences = new QHBoxLayout;
    bytesAndDifferences->addWidget(view, 1);
    bytesAndDifferences->addLayout(differencesPanel);

    const auto statusLabel = [](const QString &name) {
        auto *label = new QLabel;
        label->setObjectName(name);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return label;
    };
    notice = statusLabel(QStringLiteral("notice"));
    checksumsLine = statusLabel(QStringLiteral("checksumsLine"));
    sha256Line = statusLabel(QStringLiteral("sha256Line"));
    selectionLine = statusLabel(QStringLiteral("selectionLine"));

    auto *layout = new QVBoxLayout(q);
    layout->addLayout(commands);
    layout->addLayout(navigation);
    layout->addWidget(noImage);
    layout->addLayout(bytesAndDifferences, 1);
    layout->addWidget(notice);
    layout->addWidget(checksumsLine);
    layout->addWidget(sha256Line);
    layout->addWidget(selectionLine);

    // Fires when the state flips, not at each edit: the first edit after a save reports modified,
    // and undoing that edit reports unmodified again.
    QObject::connect(&undo, &QUndoStack::cleanChanged, q, [this](bool clean) {
        updateTitle();
        emit q->ModifiedChanged(!clean);
    });
    QObject::connect(&undo, &QUndoStack::canUndoChanged, q, [this] { updateActions(); });
    QObject::connect(&undo, &QUndoStack::canRedoChanged, q, [this] { updateActions(); });
}

// Every change of the bytes ends here, the edits' and their undoing alike.
void DataWindow::Private::apply(std::uint32_t address, const ImageChange &change) {
    const QByteArray &changed = change.bytes;
    const auto count = static_cast<std::uint32_t>(changed.size());
    // Nothing is checked here: address and count must fit in the buffer. loadAt tests this against
    // ImageSize, while typing and filling take their addresses from the view, inside the current
    // length.
    std::copy(changed.cbegin(), changed.cend(), image.Image.begin() + address);
    // A changed length alters the number of rows, so the model is reset; otherwise only the
    // changed cells are reported. This has to come before the checksums, which take their length
    // from the model.
    if (change.imageLength != image.ImageLength) {
        image.ImageLength = change.imageLength;
        model.Reset(change.imageLength);
    } else {
        model.BytesChanged(address, count);
    }
    updateChecksums();
    // The selection itself need not have changed, but the bytes under it may have, and its line
    // shows their checksums.
    updateSelection();
    emit q->ImageEdited();
}

// The one place that creates undo commands. It does nothing without an image or in a read-only
// window. Loading 0x40 bytes at 0xF0 into an image of 0x100 keeps the old 0xF0 to 0x12F and the
// length 0x100; redo makes the length 0x130, and undo restores both.
void DataWindow::Private::write(std::uint32_t address, const QByteArray &changed, const QString &text,
                                std::optional<std::uint32_t> imageLength) {
    if (readOnly || !hasImage)
        return;
    const std::span<const std::uint8_t> before = shown(address, static_cast<std::uint32_t>(changed.size()));
    // The span looks into the live buffer, and push overwrites that buffer at once through redo.
    // The old bytes are therefore copied into a QByteArray before push runs.
    undo.push(new WriteBytesCommand(
        [this](std::uint32_t at, const ImageChange &change) { apply(at, change); }, address,
        {QByteArray(reinterpret_cast<const char *>(before.data()), static_cast<qsizetype>(before.size())),
         image.ImageLength},
        {changed, imageLength.value_or(image.ImageLength)}, text));
}

// Changes nothing itself: it passes the chosen path and format on with OpenWanted. Unlike loadAt
// it needs no image to be there already.
void DataWindow::Private::open() {
    if (readOnly)
        return;
    const SaveFileAnswer answer = dialogs.ChooseExistingFile(DataSaveFilter(), FilterOfFormat(format));
    if (answer.fileName.isEmpty())
        return;
    emit q->OpenWanted(answer.fileName, FormatOfFilter(answer.filterIndex));
}

// A file's bytes go into the image at an address, as one edit: a binary file from the address given,
// Intel HEX and S-records at their own addresses moved by it. What the file spans changes, gaps
// included (0xFF, as a load of the file gives them); the rest of the image stays.
void DataWindow::Private::loadAt() {
    if (readOnly || !hasImage)
        return;
    const SaveFileAnswer answer = dialogs.ChooseExistingFile(DataSaveFilter(), FilterOfFormat(format));
    if (answer.fileName.isEmpty())
        return;
    const FileFormat pieceFormat = FormatOfFilter(answer.filterIndex);
    FilePiece piece;
    if (const FileError error = ReadFilePiece(answer.fileName, pieceFormat, piece)) {
        dialogs.MessageDlg(FileErrorText(error), MsgDlgType::Error);
        return;
    }
    if (piece.bytes.empty()) {
        notice->setText(PieceEmptyText(answer.fileName));
        return;
    }
    const std::optional<ByteRange> selected = view->SelectedRange();
    // A binary file has no addresses, so the start of the selection is offered. For the other
    // formats the number is added to the file's own addresses, and 0 leaves them as they are.
    const std::uint32_t proposed = pieceFormat == FileFormat::PlainBinary && selected ? selected->first : 0;
    const std::optional<QString> typed =
        dialogs.AskText(DataLoadAtTitle(), DataLoadAtLabel(pieceFormat), HexDigits(proposed, 4).toUpper());
    if (!typed)
        return;
    const std::optional<std::uint32_t> offset = ParseAddress(*typed);
    if (!offset || *offset >= ImageSize) {
        notice->setText(DataBadAddress());
        return;
    }
    // Added in 64 bits, so a high address in the file cannot wrap round and pass the size test. An
    // offset of 0x200 and a file starting at 0x100 give 0x300. The end is exclusive, so a piece
    // may reach exactly to ImageSize, and the later casts to 32 bits lose nothing.
    const std::uint64_t first = std::uint64_t{*offset} + piece.first;
    const std::uint64_t end = first + piece.bytes.size();
    if (end > ImageSize) {
        dialogs.MessageDlg(PieceDoesNotFitText(first, end), MsgDlgType::Error);
        return;
    }
    const auto at = static_cast<std::uint32_t>(first);
    // The larger of the two lengths is passed, so loading can extend the image but does not
    // shorten it.
    write(at,
          QByteArray(reinterpret_cast<const char *>(piece.bytes.data()),
                     static_cast<qsizetype>(piece.bytes.size())),
          DataWindow::tr("Загрузка файла"), std::max(image.ImageLength, static_cast<std::uint32_t>(end)));
    // Selected after the write, because the rows may exist only once the model has its new length.
    // The piece is not empty, so end - 1 is at least its first address.
    view->SelectBytes(at, static_cast<std::uint32_t>(end - 1));
    notice->setText(PieceLoadedText(at, static_cast<std::uint32_t>(end - 1), answer.fileName));
}

// Writes a part of the image and leaves the window's file name, format and modified state alone.
// It works in a read-only window, as it changes no bytes.
void DataWindow::Private::saveSelection() {
    if (!hasImage)
        return;
    const std::optional<ByteRange> range = view->SelectedRange();
    if (!range) {
        notice->setText(DataNothingSelectedToSave());
        return;
    }
    const SaveFileAnswer answer =
        dialogs.ChooseSaveFileName(DataSaveFilter(), FilterOfFormat(format), QString());
    if (answer.fileName.isEmpty())
        return;
    // Both ends are included: 0x10 to 0x1F is 0x0F + 1 = 16 bytes.
    const std::uint32_t count = range->second - range->first + 1;
    const FileError error =
        SaveImageRange(image.Image, range->first, count, answer.fileName, FormatOfFilter(answer.filterIndex));
    if (error) {
        dialogs.MessageDlg(SaveErrorText(error, answer.fileName), MsgDlgType::Error);
        return;
    }
    notice->setText(SelectionSavedText(range->first, range->second, answer.fileName));
}

bool DataWindow::Private::saveTo(const QString &path, FileFormat saveFormat) {
    const FileError error = SaveImageFile(image.Image, length(), path, saveFormat);
    if (error) {
        dialogs.MessageDlg(SaveErrorText(error, path), MsgDlgType::Error);
        return false;
    }
    // Reached after a successful save only, so a failed one leaves the image marked as modified.
    // If the state flips, the title changes and ModifiedChanged goes out from within this call.
    undo.setClean();
    return true;
}

void DataWindow::Private::goToAddress() {
    const std::optional<std::uint32_t> parsed = ParseAddress(addressEdit->text());
    if (!parsed) {
        notice->setText(DataBadAddress());
        return;
    }
    const std::uint32_t address = *parsed;
    // With a length of 0x100, 0xFF is the last address taken and 0x100 is refused. Without an
    // image the length is 0 and every address is refused.
    if (address >= length()) {
        notice->setText(AddressPastEndText(address, length()));
        return;
    }
    clearNotice();
    view->SelectBytes(address, address);
    view->setFocus();
}

void DataWindow::Private::find(SearchDirection direction) {
    std::optional<QByteArray> pattern;
    if (findMode->currentIndex() == 0) {
        pattern = ParseHexBytes(findEdit->text());
        if (!pattern) {
            notice->setText(DataBadHexBytes());
            return;
        }
    } else {
        const QString text = findEdit->text();
        if (text.isEmpty()) {
            notice->setText(DataNoText());
            return;
        }
        pattern = EncodeText(text, model.Page());
        if (!pattern) {
            // The first character without a code is looked up again for the message. Dereferencing
            // the result relies on EncodeText failing just when EncodeChar refuses one of the
            // characters.
            const auto missing = std::find_if(text.cbegin(), text.cend(),
                                              [this](QChar c) { return !EncodeChar(c, model.Page()); });
            notice->setText(CharacterMissingText(*missing, model.Page()));
            return;
        }
    }
    // From the found bytes on, so that the next search finds the next occurrence and not the same.
    std::size_t from = model.AddressOf(view->currentIndex()).value_or(0);
    // With 0x20 to 0x22 selected, a forward search starts at 0x21, so an occurrence that overlaps
    // the selected one is found too; a backward search is given 0x20. If just the last byte is
    // selected, a forward start equals length(), which FindBytes has to accept.
    if (const std::optional<ByteRange> selected = view->SelectedRange())
        from = selected->first + (direction == SearchDirection::Forward ? 1 : 0);
    const std::optional<SearchHit> hit =
        FindBytes(shown(0, length()),
                  {reinterpret_cast<const std::uint8_t *>(pattern->constData()),
                   static_cast<std::size_t>(pattern->size())},
                  from, direction);
    if (!hit) {
        notice->setText(DataNotFound());
        return;
    }
    const auto address = static_cast<std::uint32_t>(hit->address);
    // Selecting the hit moves the starting point, which is how repeated searches walk through the
    // occurrences.
    view->SelectBytes(address, address + static_cast<std::uint32_t>(pattern->size()) - 1);
    notice->setText(FoundText(address, hit->wrapped, direction == SearchDirection::Backward));
}

void DataWindow::Private::fill() {
    const std::optional<QByteArray> value = ParseHexBytes(fillEdit->text());
    // Exactly one byte is accepted; a longer pattern is refused and not repeated.
    if (!value || value->size() != 1) {
        notice->setText(DataBadFillByte());
        return;
    }
    const std::optional<ByteRange> range = view->SelectedRange();
    if (!range) {
        notice->setText(DataNothingSelected());
        return;
    }
    clearNotice();
    // The whole range is one command, so a single undo takes the fill back.
    write(range->first, QByteArray(static_cast<qsizetype>(range->second - range->first + 1), value->at(0)),
          DataWindow::tr("Заполнение"));
}

void DataWindow::Private::stepDifference(int step) {
    const int count = differenceList->count();
    if (count == 0)
        return;
    const int current = differenceList->currentRow();
    // Wraps at both ends: of 5 entries, 4 goes forward to (4 + 1 + 5) % 5 = 0, and 0 goes back to
    // 4. Adding count keeps the sum from being negative, as % would then give a negative row. With
    // no current row, the step goes to the first or the last entry.
    const int next = current < 0 ? (step > 0 ? 0 : count - 1) : (current + step + count) % count;
    differenceList->setCurrentRow(next);
}

void DataWindow::Private::updateTitle() {
    q->setWindowTitle(DataTitleText(fileName, !undo.isClean()));
}

// Has to run after each change of hasImage or readOnly, and whenever the stack's ability to undo
// or redo changes.
void DataWindow::Private::updateActions() {
    const bool editable = hasImage && !readOnly;
    // An operation works on a copy of the image, or gives the chip's bytes back at its end: edits can
    // be saved while the chip is being written, and before the program ends in the middle of it.
    saveAction->setEnabled(hasImage);
    saveAsAction->setEnabled(hasImage);
    saveSelectionAction->setEnabled(hasImage);
    // Opening needs no image, so it depends on readOnly alone.
    openAction->setEnabled(!readOnly);
    loadAtAction->setEnabled(editable);
    undoAction->setEnabled(editable && undo.canUndo());
    redoAction->setEnabled(editable && undo.canRedo());
    fillEdit->setEnabled(editable);
    fillButton->setEnabled(editable);
    differencesButton->setEnabled(editable);
    // The view does not see the window's flag, so it gets its copy here along with the controls.
    view->readOnly = readOnly;
}

void DataWindow::Private::updateChecksums() {
    if (!hasImage) {
        checksumsLine->clear();
        sha256Line->clear();
        return;
    }
    // Computed over the whole image at each change, a single typed byte included. The length comes
    // from the model, which must have been reset to the new one before.
    const Checksums whole = ComputeChecksums(shown(0, length()));
    checksumsLine->setText(ChecksumsText(whole));
    sha256Line->setText(Sha256Text(whole));
}

// Runs when the selection changes and when bytes change. SelectedRange ends inside the model's
// length, which keeps the range given to shown within bounds.
void DataWindow::Private::updateSelection() {
    const std::optional<ByteRange> range = view->SelectedRange();
    if (!range) {
        selectionLine->clear();
        return;
    }
    selectionLine->setText(
        SelectionText(range->first, range->second,
                      ComputeChecksums(shown(range->first, range->second - range->first + 1))));
}

// An empty list here means that a comparison found nothing. For the time before any comparison
// ImageReplaced sets another text, so this is not called there.
void DataWindow::Private::showDifferenceCount() {
    differenceCount->setText(differences.empty() ? DataChipHoldsImage()
                                                 : DifferenceCountText(differences.size()));
}

// ImageReplaced touches the labels, the list and the view, so createControls has to come first.
// Calling it here gives the window its starting state from whatever the image already holds.
DataWindow::DataWindow(MemoryImage &image, UserDialogs &dialogs, QWidget *parent)
    : QWidget(parent, Qt::Window), d_(std::make_unique<Private>(this, image, dialogs)) {
    setObjectName(QStringLiteral("DataWindow"));
    d_->createControls();
    ImageReplaced(QString(), FileFormat::PlainBinary);
    // Every byte of a row in sight, and the differences beside them.
    resize(std::max(minimumSizeHint().width(), sizeHint().width()), 640);
}

// Private's members are destroyed in reverse order, so fileName, declared after undo, is gone
// before the stack is. The cleanChanged handler would read it through updateTitle.
DataWindow::~DataWindow() {
    // The undo stack tells of its clean state as it goes; by then the rest of the window is going
    // too, and nobody is to hear of it.
    QObject::disconnect(&d_->undo, nullptr, nullptr, nullptr);
}

void DataWindow::ImageReplaced(const QString &fileName, FileFormat format) {
    d_->fileName = fileName;
    d_->format = format;
    // hasImage is set first because the model's length, the checksums and the actions below all
    // depend on it.
    d_->hasImage = d_->image.ImageValid();
    d_->model.Reset(d_->hasImage ? d_->image.ImageLength : 0);
    // Clearing makes the stack clean, and if there were unsaved edits ModifiedChanged(false) goes
    // out from here. When it was clean already there is no signal, so the title with the new name
    // is set separately below.
    d_->undo.clear();
    d_->differences.clear();
    d_->differenceList->clear();
    d_->differenceCount->setText(DataNoDifferencesYet());
    d_->noImage->setVisible(!d_->hasImage);
    d_->clearNotice();
    d_->updateChecksums();
    d_->updateSelection();
    d_->updateTitle();
    d_->updateActions();
}

void DataWindow::SetReadOnly(bool readOnly) {
    const bool wasReadOnly = d_->readOnly;
    // Assigned before clearNotice, which chooses its text by this flag.
    d_->readOnly = readOnly;
    // Going read-only replaces whatever note is shown. On the way back the note is removed only if
    // it is still the read-only one, so a later message such as a search result stays.
    if (readOnly || (wasReadOnly && d_->notice->text() == DataReadOnly()))
        d_->clearNotice();
    d_->updateActions();
}

// Compares places in the undo history and not bytes: undoing back to the saved state counts as
// unmodified, while typing a byte's old value over it counts as a change.
bool DataWindow::Modified() const {
    return !d_->undo.isClean();
}

// False covers a missing image, a cancelled dialog and a failed write alike, so a caller that
// wants to close the window should go on only after true.
bool DataWindow::Save() {
    if (!d_->hasImage)
        return false;
    if (d_->fileName.isEmpty())
        return SaveAs();
    return d_->saveTo(d_->fileName, d_->format);
}

bool DataWindow::SaveAs() {
    if (!d_->hasImage)
        return false;
    const SaveFileAnswer answer =
        d_->dialogs.ChooseSaveFileName(DataSaveFilter(), FilterOfFormat(d_->format), d_->fileName);
    if (answer.fileName.isEmpty())
        return false;
    const FileFormat format = FormatOfFilter(answer.filterIndex);
    if (!d_->saveTo(answer.fileName, format))
        return false;
    // The name and format are taken over after the file has been written, so a cancelled or failed
    // save keeps the old ones. The title is set again because the signal inside saveTo came while
    // the old name was still in place.
    d_->fileName = answer.fileName;
    d_->format = format;
    d_->updateTitle();
    emit FileChanged(d_->fileName, d_->format);
    return true;
}

void DataWindow::ShowDifferences(const std::vector<Difference> &differences) {
    // Replaced before the list is cleared and refilled, so a row reported meanwhile is looked up
    // in the new entries. The stored entries, the addresses for the model and the list's texts
    // keep the same order.
    d_->differences = differences;
    std::vector<std::uint32_t> addresses;
    addresses.reserve(differences.size());
    QStringList entries;
    entries.reserve(static_cast<qsizetype>(differences.size()));
    for (const Difference &difference : differences) {
        addresses.push_back(difference.address);
        entries << DifferenceText(difference);
    }
    d_->model.SetDifferences(addresses);
    d_->differenceList->clear();
    d_->differenceList->addItems(entries);
    d_->showDifferenceCount();
}
