#pragma once

#include "chip_catalogue.h"
#include "chip_operations.h"
#include "image/memory_image.h"
#include "operator_panel.h"
#include "programmer_link.h"
#include "serial_port_layer.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <memory>

class QComboBox;
class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class TForm2;

// The file dialog's settings, which outlive each showing of the dialog.
struct OpenDialogSettings {
    QString Filter = QStringLiteral("Intel Hex|*.hex|Plain binary|*.*");
    int FilterIndex = 2; // 1-based: "Plain binary"
    QString FileName;
};

// The main window: every function of the program is reached from here. It owns the serial
// port, the link, the chip selection and the operations, reads its controls and hands the work
// to them; what an operation shows goes through the OperatorPanel this window implements.
class TForm1 : public QWidget, public OperatorPanel {
    Q_OBJECT
public:
    // Without dialogs of its own the window shows real message boxes and file dialogs.
    explicit TForm1(UserDialogs *dialogs = nullptr, QWidget *parent = nullptr);
    ~TForm1() override;

    void setHelpWindow(TForm2 *help) { helpWindow_ = help; }

    QComboBox *ComboBox1;
    OpenDialogSettings OpenDialog1;
    QPushButton *Button1;
    QLabel *Label1;
    QProgressBar *ProgressBar1;
    QPushButton *Button5;
    QPushButton *Button6;
    QPushButton *Button3;
    QLabel *Label2;
    QFrame *Bevel2;
    QLabel *Label3;
    QComboBox *ComboBox2;
    QComboBox *ComboBox3;
    QComboBox *ComboBox4;
    QLabel *Label4;
    QLabel *Label5;
    QPushButton *Button2;
    QPushButton *Button4;
    SerialPortLayer ApdComPort1;

    ChipSelection Selection;
    MemoryImage Memory;
    ProgrammerLink Link;
    ChipOperations Operations;

    void FormActivate();
    void ComboBox1Change();
    void Button1Click();
    void Button5Click();
    void Button6Click();
    void Button3Click();
    void ComboBox2Change();
    void ComboBox3Change();
    void ComboBox4Change();
    void Button2Click();
    void Button4Click();

    MsgDlgResult MessageDlg(const QString &text, MsgDlgType type) override;
    void SetProgressMaximum(int maximum) override;
    void SetProgressPosition(int position) override;
    void EnableOperationButtons(bool identify, bool write, bool compare, bool read) override;
    int FileFormatIndex() override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void createControls();
    void focusWindowChanged(QWindow *window);
    void showProgress();

    std::unique_ptr<UserDialogs> ownDialogs_;
    UserDialogs *dialogs_;
    TForm2 *helpWindow_ = nullptr;
    QPointer<QWindow> lastFocusWindow_;
    bool activatedOnce_ = false;
    // The bar is moved at most once a frame; the latest position waits here for its turn.
    int progressPosition_ = 0;
    QElapsedTimer progressShown_;
    QTimer progressTimer_;
};
