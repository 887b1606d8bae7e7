#include "main_window.h"

#include "help_window.h"
#include "qt_dialogs.h"
#include "texts/user_texts.h"
#include "window_placement.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <functional>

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
      Link(ApdComPort1), Operations(Link, *this), dialogs_(dialogs) {
    if (!dialogs_) {
        ownDialogs_ = std::make_unique<QtDialogs>(this);
        dialogs_ = ownDialogs_.get();
    }
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Ормис-24"));
    setFixedSize(395, 218);
    QFont windowFont = font();
    windowFont.setPixelSize(11);
    setFont(windowFont);
    createControls();

    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &TForm1::focusWindowChanged);
    progressTimer_.setSingleShot(true);
    connect(&progressTimer_, &QTimer::timeout, this, &TForm1::showProgress);
}

TForm1::~TForm1() = default;

void TForm1::createControls() {
    Bevel2 = place(new QFrame(this), "Bevel2", 16, 16, 369, 17);
    Bevel2->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Label1 = label(this, "Label1", QStringLiteral("COM Порт:"), 32, 154, 65, 13);
    Label2 = label(this, "Label2", QString(), 17, 17, 367, 13);
    Label3 = label(this, "Label3", QStringLiteral("Семейство:"), 144, 152, 66, 13);
    Label4 = label(this, "Label4", QStringLiteral("Формат файла:"), 16, 48, 96, 21);
    Label4->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Label5 = label(this, "Label5", QStringLiteral("Объем:"), 248, 152, 65, 13);

    auto *portSelector = place(new PortSelector(this), "ComboBox1", 32, 176, 73, 21);
    portSelector->addItems({"COM1", "COM2", "COM3", "COM4"});
    portSelector->beforePopup = [this] { UpdatePortToolTips(); };
    ComboBox1 = portSelector;
    Button1 = button(this, "Button1", QStringLiteral("Выбрать"), 312, 48, 75, 21);
    ProgressBar1 = place(new QProgressBar(this), "ProgressBar1", 16, 88, 369, 16);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    Button5 = button(this, "Button5", QStringLiteral("Сравнить"), 192, 120, 75, 21);
    Button6 = button(this, "Button6", QStringLiteral("Прочитать"), 104, 120, 75, 21);
    Button3 = button(this, "Button3", QStringLiteral("Записать"), 16, 120, 75, 21);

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

    const QList<QWidget *> tabOrder = {ComboBox1, Button1,   ProgressBar1, Button5, Button6, Button3,
                                       ComboBox2, ComboBox3, ComboBox4,    Button2, Button4};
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
    // The image and the pending file must not change under a running operation.
    if (Operations.Busy)
        return;
    const QString name = dialogs_->ChooseFileName(OpenDialog1.Filter, OpenDialog1.FilterIndex);
    if (name.isEmpty())
        return;
    const ChoiceResult result = ChooseDataFile(Memory, name, SelectedFormat());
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
        break;
    case ChoiceKind::Created:
        Button6->setEnabled(true);
        break;
    case ChoiceKind::LoadFailed:
        Button3->setEnabled(false);
        Button5->setEnabled(false);
        Button6->setEnabled(false);
        break;
    case ChoiceKind::OpenFailed:
        break;
    }
    if (result.error)
        MessageDlg(FileErrorText(result.error), MsgDlgType::Error);
}

void TForm1::Button5Click() {
    Operations.CompareChip(Selection, Memory);
}

void TForm1::Button6Click() {
    // A new file chosen for the output is replaced without a question: it is ours and empty.
    Operations.ReadChip(Selection, Memory, OpenDialog1.FileName,
                        Memory.OutputPending() ? ExistingFile::Replace : ExistingFile::Ask);
}

void TForm1::Button3Click() {
    Operations.WriteChip(Selection, Memory);
}

void TForm1::Button2Click() {
    Operations.IdentifyProgrammer();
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
// at once each time its filled part grows by a pixel: hundreds of paints between a reply and the
// next request, a sizeable part of a short operation. The bar is moved from the event loop
// instead, at most once a frame, while the program waits for the next reply anyway.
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

void TForm1::OperationStarted() {
    Button2->setEnabled(false);
    Button3->setEnabled(false);
    Button5->setEnabled(false);
    Button6->setEnabled(false);
}

void TForm1::OperationFinished() {
    // Write and Compare need a loaded image: after a Read into a new file they may still have none.
    const bool imageUsable = !Memory.OutputPending();
    Button2->setEnabled(true);
    Button3->setEnabled(imageUsable);
    Button5->setEnabled(imageUsable);
    Button6->setEnabled(true);
}

bool TForm1::ConfirmReplace(const QString &) {
    return MessageDlg(MsgFileExists, MsgDlgType::Confirmation) == MsgDlgResult::Yes;
}

FileFormat TForm1::SelectedFormat() const {
    return ComboBox4->currentIndex() == 0 ? FileFormat::IntelHex : FileFormat::PlainBinary;
}

FileFormat TForm1::OutputFormat() {
    return SelectedFormat();
}

// Once the window is being closed, an operation winds down without telling anything.
void TForm1::ReportMismatch(const Difference &difference) {
    if (!Link.Abandoned())
        MessageDlg(MismatchText(difference), MsgDlgType::Error);
}

void TForm1::ReportOutcome(const OperationResult &result) {
    if (Link.Abandoned())
        return;
    if (const std::optional<UserMessage> message = OutcomeMessage(result))
        MessageDlg(message->text, message->error ? MsgDlgType::Error : MsgDlgType::Information);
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
    // Closing the window in the middle of an exchange ends the program: the wait ends at once
    // and the operation winds down without asking anything more.
    Link.Abandon();
    if (helpWindow_)
        helpWindow_->close();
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
