#include "main_window.h"

#include "data_window.h"
#include "help_window.h"
#include "qt_dialogs.h"
#include "texts/cli_texts.h"
#include "texts/user_texts.h"
#include "window_placement.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

namespace {

template <typename Control>
Control *place(Control *control, const char *name, int left, int top, int width, int height) {
    control->setObjectName(QLatin1String(name));
    control->setGeometry(left, top, width, height);
    return control;
}

QLabel *label(QWidget *parent, const char *name, const QString &text, int left, int top, int width,
              int height) {
    return place(new QLabel(text, parent), name, left, top, width, height);
}

QPushButton *button(QWidget *parent, const char *name, const QString &text, int left, int top, int width,
                    int height) {
    return place(new QPushButton(text, parent), name, left, top, width, height);
}

QComboBox *selector(QWidget *parent, const char *name, const QStringList &items, int left, int top, int width,
                    int height) {
    auto *box = place(new QComboBox(parent), name, left, top, width, height);
    box->addItems(items);
    return box;
}

// The port selector. Its items' tooltips say which device each COM number opens; they are looked
// up as the list opens, so that they follow adapters plugged in and pulled while the program runs,
// at no cost to the start-up.
class PortSelector final : public QComboBox {
public:
    using QComboBox::QComboBox;
    std::function<void()> beforePopup;
    void showPopup() override {
        if (beforePopup)
            beforePopup();
        QComboBox::showPopup();
    }
};

// Sets the item as the program's own choice: the change handlers run only for the user's.
void selectItem(QComboBox *box, int index) {
    const QSignalBlocker block(box);
    box->setCurrentIndex(index);
}

} // namespace

TForm1::TForm1(UserDialogs *dialogs, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      session_(*this, Memory), ApdComPort1(session_.Port()), dialogs_(dialogs) {
    if (!dialogs_) {
        ownDialogs_ = std::make_unique<QtDialogs>(this);
        dialogs_ = ownDialogs_.get();
    }
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(MainWindowTitle());
    // One row below the chip selectors holds the data window's button.
    setFixedSize(395, 250);
    QFont windowFont = font();
    windowFont.setPixelSize(11);
    setFont(windowFont);
    createControls();

    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &TForm1::focusWindowChanged);
    progressTimer_.setSingleShot(true);
    connect(&progressTimer_, &QTimer::timeout, this, &TForm1::showProgress);
}

// A running operation winds down at once and ends the work with the device before the window goes;
// it uses nothing of the window meanwhile.
TForm1::~TForm1() {
    session_.Stop();
}

void TForm1::createControls() {
    Bevel2 = place(new QFrame(this), "Bevel2", 16, 16, 369, 17);
    Bevel2->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Label1 = label(this, "Label1", tr("COM Порт:"), 32, 154, 65, 13);
    Label2 = label(this, "Label2", QString(), 17, 17, 367, 13);
    // A path is text, whatever it holds: "<b>x.bin" is a file's name, not bold "x.bin".
    Label2->setTextFormat(Qt::PlainText);
    Label3 = label(this, "Label3", tr("Семейство:"), 144, 152, 66, 13);
    Label4 = label(this, "Label4", tr("Формат файла:"), 16, 48, 96, 21);
    Label4->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Label5 = label(this, "Label5", tr("Объем:"), 248, 152, 65, 13);

    auto *portSelector = place(new PortSelector(this), "ComboBox1", 32, 176, 73, 21);
    portSelector->addItems({"COM1", "COM2", "COM3", "COM4"});
    portSelector->beforePopup = [this] { UpdatePortToolTips(); };
    ComboBox1 = portSelector;
    Button1 = button(this, "Button1", tr("Выбрать"), 312, 48, 75, 21);
    ProgressBar1 = place(new QProgressBar(this), "ProgressBar1", 16, 88, 369, 16);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    Button5 = button(this, "Button5", tr("Сравнить"), 192, 120, 75, 21);
    Button6 = button(this, "Button6", tr("Прочитать"), 104, 120, 75, 21);
    Button3 = button(this, "Button3", tr("Записать"), 16, 120, 75, 21);

    QStringList families;
    for (const ChipFamily &family : ChipFamilies)
        families << QString::fromUtf8(family.name.data(), static_cast<int>(family.name.size()));
    ComboBox2 = selector(this, "ComboBox2", families, 144, 176, 97, 21);
    ComboBox3 = selector(this, "ComboBox3", {}, 248, 176, 97, 21);
    ComboBox4 = selector(this, "ComboBox4", {"Intel HEX", "Plain binary"}, 122, 48, 145, 21);

    QFont bold = font();
    bold.setPixelSize(21);
    bold.setBold(true);
    Button2 = button(this, "Button2", QStringLiteral("i"), 312, 120, 30, 21);
    Button2->setFont(bold);
    Button4 = button(this, "Button4", QStringLiteral("?"), 357, 120, 30, 21);
    Button4->setFont(bold);

    DataButton = button(this, "DataButton", DataButtonText(), 312, 208, 75, 21);
    DataButton->setToolTip(DataButtonToolTip());
    auto *dataShortcut = new QShortcut(QKeySequence(Qt::Key_F3), this);

    const QList<QWidget *> tabOrder = {ComboBox1, Button1,   ProgressBar1, Button5, Button6, Button3,
                                       ComboBox2, ComboBox3, ComboBox4,    Button2, Button4, DataButton};
    for (int i = 0; i + 1 < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i], tabOrder[i + 1]);

    connect(ComboBox1, &QComboBox::activated, this, &TForm1::ComboBox1Change);
    connect(ComboBox2, &QComboBox::activated, this, &TForm1::ComboBox2Change);
    connect(ComboBox3, &QComboBox::activated, this, &TForm1::ComboBox3Change);
    connect(ComboBox4, &QComboBox::activated, this, &TForm1::ComboBox4Change);
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(Button5, &QPushButton::clicked, this, &TForm1::Button5Click);
    connect(Button6, &QPushButton::clicked, this, &TForm1::Button6Click);
    connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
    connect(DataButton, &QPushButton::clicked, this, &TForm1::DataButtonClick);
    connect(dataShortcut, &QShortcut::activated, this, &TForm1::DataButtonClick);
}

void TForm1::FormActivate() {
    selectItem(ComboBox1, 0);
    ApdComPort1.SetComNumber(ComboBox1->currentIndex() + 1);
    ApdComPort1.SetBaud(115200);
    selectItem(ComboBox2, 0);
    ComboBox2Change();
    selectItem(ComboBox3, 6);
    ComboBox3Change();
    Button3->setEnabled(false);
    Button5->setEnabled(false);
    Button6->setEnabled(false);
    hintDisabledButtons();
    // The file dialog keeps its filter index: the format handler is not run here.
    selectItem(ComboBox4, 1);
}

void TForm1::ComboBox1Change() {
    const int comNumber = ComboBox1->currentIndex() + 1;
    // Choosing a port, the same one again too, is the user's word that COMn may now mean another
    // device than the one it has been pinned to.
    ApdComPort1.ReleasePin(comNumber);
    ApdComPort1.SetComNumber(comNumber);
}

void TForm1::UpdatePortToolTips() {
    const QList<SerialPortDescription> present = ApdComPort1.PortsPresent();
    const EnvironmentLookup environment = ProcessEnvironment();
    const LinkResolver links = FileSystemLinks();
    for (int i = 0; i < ComboBox1->count(); ++i)
        ComboBox1->setItemData(
            i, ComPortToolTip(MapComPort(i + 1, present, environment, ApdComPort1.Pins(), links)),
            Qt::ToolTipRole);
}

void TForm1::ComboBox2Change() {
    const int family = ComboBox2->currentIndex();
    Selection.selectFamily(family);
    const ChipFamily &row = ChipFamilies.at(static_cast<std::size_t>(family));
    const QSignalBlocker block(ComboBox3);
    ComboBox3->clear();
    for (int i = 0; i < row.sizeCount && i < 256; ++i)
        ComboBox3->addItem(
            QString::fromUtf8(row.sizes[i].name.data(), static_cast<int>(row.sizes[i].name.size())));
    ComboBox3->setCurrentIndex(0);
}

void TForm1::ComboBox3Change() {
    Selection.selectSize(ComboBox2->currentIndex(), ComboBox3->currentIndex());
}

void TForm1::ComboBox4Change() {
    OpenDialog1.FilterIndex = ComboBox4->currentIndex() + 1;
}

void TForm1::Button1Click() {
    // The pending file must not change under a running operation, nor the image a Read replaces.
    if (Busy())
        return;
    const QString name = dialogs_->ChooseFileName(OpenDialog1.Filter, OpenDialog1.FilterIndex);
    if (name.isEmpty())
        return;
    if (!settleUnsavedEdits())
        return;
    applyChoice(name, SelectedFormat(), ChooseDataFile(Memory, name, SelectedFormat()));
}

void TForm1::OpenFile(const QString &fileName, FileFormat format) {
    if (Busy() || !settleUnsavedEdits())
        return;
    applyChoice(fileName, format, LoadDataFile(Memory, fileName, format));
}

void TForm1::OpenGivenFile(const QString &fileName) {
    if (Busy())
        return;
    FileFormat format = FileFormat::PlainBinary;
    const ChoiceResult result = LoadDataFileByContent(Memory, fileName, format);
    if (result.kind == ChoiceKind::OpenFailed) {
        // Said on the terminal too: the program may have been started from one, by a script say.
        const QString text =
            GivenFileOpenFailedText(fileName, CliText::OpenFailureReason(result.error.reason));
        std::fprintf(stderr, "ormis24: %s\n", qPrintable(text));
        applyChoice(fileName, format, result, text);
        return;
    }
    // The selector shows the format as if the person had set it before choosing the file. It lists
    // the window's two formats only: for an S-record it stays, and goes on telling how a Read saves.
    if (format != FileFormat::MotorolaSRecord) {
        selectItem(ComboBox4, format == FileFormat::IntelHex ? 0 : 1);
        ComboBox4Change();
    }
    applyChoice(fileName, format, result);
}

void TForm1::applyChoice(const QString &name, FileFormat format, const ChoiceResult &result,
                         const QString &openFailure) {
    // A Read saves under the name of the file chosen last; a name that could not even be opened
    // leaves the earlier choice in force.
    if (result.kind != ChoiceKind::OpenFailed)
        OpenDialog1.FileName = name;
    if (result.showPath)
        Label2->setText(name);
    switch (result.kind) {
    case ChoiceKind::Loaded:
        Button3->setEnabled(true);
        Button5->setEnabled(true);
        Button6->setEnabled(true);
        imageReplaced(name, format);
        break;
    case ChoiceKind::Created:
        Button6->setEnabled(true);
        break;
    case ChoiceKind::LoadFailed:
        Button3->setEnabled(false);
        Button5->setEnabled(false);
        Button6->setEnabled(false);
        imageReplaced(QString(), FileFormat::PlainBinary);
        break;
    case ChoiceKind::OpenFailed:
        break;
    }
    hintDisabledButtons();
    if (!openFailure.isEmpty())
        MessageDlg(openFailure, MsgDlgType::Error);
    else if (result.error)
        MessageDlg(FileErrorText(result.error), MsgDlgType::Error);
}

// The chip and the image are taken as they stand at the click: the operation gets a copy of them.
void TForm1::Button5Click() {
    startOperation(CompareRequest(Selection, Memory));
}

void TForm1::Button6Click() {
    // The chip read becomes the image: edits not saved yet are settled first.
    if (Busy() || !settleUnsavedEdits())
        return;
    startOperation(ReadIntoChosenFile(Selection, Memory, OpenDialog1.FileName));
}

void TForm1::Button3Click() {
    startOperation(WriteRequest(Selection, Memory));
}

void TForm1::Button2Click() {
    startOperation(IdentifyRequest());
}

bool TForm1::startOperation(OperationRequest request) {
    // A click while an operation runs, or on Write or Compare without an image to use, ends the
    // handler silently.
    const bool needsImage = request.kind == OperationKind::Write || request.kind == OperationKind::Compare;
    if (Busy() ||
        (request.kind != OperationKind::Identify && RefusalFor(needsImage, Memory) != Refusal::None))
        return false;
    return session_.Post(std::move(request));
}

void TForm1::OperationStarted(const OperationRequest &request) {
    // The pointer says that the window is at work with the device, and that it still listens.
    setCursor(Qt::BusyCursor);
    if (request.kind != OperationKind::Identify)
        disableOperationButtons();
    // A Read replaces the image when it has ended, and edits meanwhile would be lost; the image
    // written or compared is the one at the click, whatever is typed now.
    if (dataWindow_)
        dataWindow_->SetReadOnly(true);
}

void TForm1::OperationEnded(const OperationResult &result) {
    unsetCursor();
    if (result.operation != OperationKind::Identify)
        restoreOperationButtons();
    // A Read that succeeded saved the chip into the chosen file, and the image holds it now.
    if (result.operation == OperationKind::Read && result.succeeded())
        imageReplaced(OpenDialog1.FileName, readFormat_);
    if (dataWindow_ && !closing_) {
        if (allDifferences_ && (result.outcome == OperationOutcome::Mismatch || result.succeeded()))
            dataWindow_->ShowDifferences(result.differences);
        dataWindow_->SetReadOnly(false);
    }
    allDifferences_ = false;
}

bool TForm1::ConfirmReplace(const QString &) {
    return !closing_ && MessageDlg(MsgFileExists(), MsgDlgType::Confirmation) == MsgDlgResult::Yes;
}

std::optional<FileFormat> TForm1::OutputFormat() {
    readFormat_ = SelectedFormat();
    return readFormat_;
}

void TForm1::ShowIdentification(const OperationResult &result) {
    ShowOutcome(result);
}

void TForm1::Button4Click() {
    if (!helpWindow_ || helpWindow_->isVisible())
        return;
    helpWindow_->show();
    helpWindow_->raise();
    helpWindow_->activateWindow();
}

MsgDlgResult TForm1::MessageDlg(const QString &text, MsgDlgType type) {
    return dialogs_->MessageDlg(text, type);
}

void TForm1::SetProgressMaximum(int maximum) {
    // A range of 0 to 0 would turn the bar into a busy indicator; an empty image shows an empty bar.
    ProgressBar1->setMaximum(std::max(maximum, 1));
}

namespace {
// 25 moves a second look continuous on a bar.
constexpr int ProgressFrameMs = 40;
} // namespace

// An operation moves the bar once per block, up to 2,048 times, and QProgressBar paints itself
// at once each time its filled part grows by a pixel: hundreds of paints that would take the
// window's thread away from the person for nothing. The bar is moved at most once a frame.
void TForm1::SetProgressPosition(int position) {
    progressPosition_ = position;
    if (progressTimer_.isActive())
        return;
    const qint64 since = progressShown_.isValid() ? progressShown_.elapsed() : ProgressFrameMs;
    progressTimer_.start(static_cast<int>(std::max<qint64>(0, ProgressFrameMs - since)));
}

void TForm1::showProgress() {
    progressTimer_.stop();
    progressShown_.start();
    ProgressBar1->setValue(progressPosition_);
}

void TForm1::disableOperationButtons() {
    Button2->setEnabled(false);
    Button3->setEnabled(false);
    Button5->setEnabled(false);
    Button6->setEnabled(false);
    hintDisabledButtons();
}

void TForm1::restoreOperationButtons() {
    // Write and Compare need a loaded image: after a Read into a new file they may still have none.
    const bool imageUsable = !Memory.OutputPending();
    Button2->setEnabled(true);
    Button3->setEnabled(imageUsable);
    Button5->setEnabled(imageUsable);
    Button6->setEnabled(true);
    hintDisabledButtons();
}

// A greyed button says why it is greyed, where the person looks for it.
void TForm1::hintDisabledButtons() {
    for (QPushButton *button : {Button3, Button5, Button6}) {
        if (button->isEnabled())
            button->setToolTip(QString());
        else if (Busy())
            button->setToolTip(OperationRunningHint());
        else if (button != Button6 && Memory.OutputPending())
            button->setToolTip(NewFileHint());
        else
            button->setToolTip(ChooseFileHint());
    }
}

FileFormat TForm1::SelectedFormat() const {
    return ComboBox4->currentIndex() == 0 ? FileFormat::IntelHex : FileFormat::PlainBinary;
}

void TForm1::ShowOutcome(const OperationResult &result) {
    if (closing_)
        return;
    if (const std::optional<UserMessage> message = OutcomeMessage(result))
        MessageDlg(message->text, message->error ? MsgDlgType::Error : MsgDlgType::Information);
}

void TForm1::ShowMismatch(const Difference &difference) {
    if (!closing_)
        MessageDlg(MismatchText(difference), MsgDlgType::Error);
}

void TForm1::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (activatedOnce_)
        return;
    activatedOnce_ = true;
    centreOnScreen(this);
    FormActivate();
    ComboBox1->setFocus();
}

void TForm1::closeEvent(QCloseEvent *event) {
    // Edits not saved are asked about once; when they were to be saved and could not be, the
    // program stays, with them.
    if (!closing_ && !settleUnsavedEdits()) {
        event->ignore();
        return;
    }
    // Closing the window in the middle of an exchange ends the program: the wait ends at once
    // and the operation winds down without asking or telling anything more.
    closing_ = true;
    session_.Stop();
    if (helpWindow_)
        helpWindow_->close();
    if (dataWindow_)
        dataWindow_->close();
    QWidget::closeEvent(event);
}

void TForm1::focusWindowChanged(QWindow *window) {
    if (!window)
        return;
    // Coming back from the help window puts the selectors back to their start-up state; coming
    // back from a message box, the file dialog or another program does not.
    const QWindow *help = helpWindow_ ? helpWindow_->windowHandle() : nullptr;
    if (window == windowHandle() && help && lastFocusWindow_ == help)
        FormActivate();
    lastFocusWindow_ = window;
}

void TForm1::DataButtonClick() {
    if (!dataWindow_) {
        dataWindow_ = new DataWindow(Memory, *dialogs_, this);
        connect(dataWindow_, &DataWindow::ModifiedChanged, this, &TForm1::updateTitle);
        connect(dataWindow_, &DataWindow::FileChanged, this,
                [this](const QString &fileName, FileFormat format) {
                    imageFile_ = fileName;
                    imageFormat_ = format;
                });
        connect(dataWindow_, &DataWindow::DifferencesWanted, this, &TForm1::showAllDifferences);
        connect(dataWindow_, &DataWindow::OpenWanted, this, &TForm1::OpenFile);
        dataWindow_->ImageReplaced(Memory.ImageValid() ? imageFile_ : QString(), imageFormat_);
        dataWindow_->SetReadOnly(Busy());
    }
    dataWindow_->show();
    dataWindow_->raise();
    dataWindow_->activateWindow();
}

void TForm1::imageReplaced(const QString &fileName, FileFormat format) {
    imageFile_ = fileName;
    imageFormat_ = format;
    if (dataWindow_)
        dataWindow_->ImageReplaced(fileName, format);
    updateTitle();
}

bool TForm1::settleUnsavedEdits() {
    if (!dataWindow_ || !dataWindow_->Modified())
        return true;
    if (MessageDlg(MsgUnsavedEdits(), MsgDlgType::Confirmation) != MsgDlgResult::Yes)
        return true;
    return dataWindow_->Save();
}

void TForm1::updateTitle() {
    const bool modified = dataWindow_ && dataWindow_->Modified();
    setWindowTitle(modified ? MainWindowTitleModified() : MainWindowTitle());
}

void TForm1::showAllDifferences() {
    allDifferences_ = startOperation(CompareRequest(Selection, Memory, CompareScope::Everything));
}
