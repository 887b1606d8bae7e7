#pragma once

#include "catalogue/chip_catalogue.h"
#include "image/memory_image.h"
#include "session/session_relay.h"
#include "user_dialogs.h"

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
class DataWindow;
class TForm2;

// The file dialog's settings, which outlive each showing of the dialog.
struct OpenDialogSettings {
    QString Filter = QStringLiteral("Intel Hex|*.hex|Plain binary|*.*");
    int FilterIndex = 2; // 1-based: "Plain binary"
    QString FileName;
};

// The main window: every function of the program is reached from here. It owns the device session
// and the chip selection, reads its controls and posts each operation to the session as a request,
// with the chip and the image as they stand at the click; what the operation shows and asks on the
// way comes back to this thread, and what came of it once, as its result: both become the boxes and
// texts the user sees here. A Read's content becomes the image here, on the window's thread.
class TForm1 : public QWidget, public SessionFront {
    Q_OBJECT
    // The device session the operations run in; first, as the serial port below is its own.
    SessionRelay session_;

public:
    // Without dialogs of its own the window shows real message boxes and file dialogs.
    explicit TForm1(UserDialogs *dialogs = nullptr, QWidget *parent = nullptr);
    ~TForm1() override;

    void setHelpWindow(TForm2 *help) { helpWindow_ = help; }

    // The controls keep the names the window's design gives them; what each one is:
    QComboBox *ComboBox1;           // port: COM1 to COM4
    OpenDialogSettings OpenDialog1; // the file dialog's filter, filter index and last name
    QPushButton *Button1;           // "Выбрать": choose the data file
    QLabel *Label1;                 // "COM Порт:"
    QProgressBar *ProgressBar1;     // how far the running operation is
    QPushButton *Button5;           // "Сравнить": compare the chip with the image
    QPushButton *Button6;           // "Прочитать": read the chip into the data file
    QPushButton *Button3;           // "Записать": write the image into the chip
    QLabel *Label2;                 // the chosen data file's path, inside the frame Bevel2
    QFrame *Bevel2;
    QLabel *Label3;               // "Семейство:"
    QComboBox *ComboBox2;         // chip family
    QComboBox *ComboBox3;         // chip size, listed for the family
    QComboBox *ComboBox4;         // file format: Intel HEX or plain binary
    QLabel *Label4;               // "Формат файла:"
    QLabel *Label5;               // "Объем:"
    QPushButton *Button2;         // "i": the programmer's version and serial number
    QPushButton *Button4;         // "?": the help window
    QPushButton *DataButton;      // "Данные": the data window, also on F3
    SerialPortLayer &ApdComPort1; // the serial port, the device session's, closed between operations

    ChipSelection Selection;
    MemoryImage Memory;

    void FormActivate();
    void ComboBox1Change();
    // Sets each port item's tooltip to what it opens now; runs as the port list opens.
    void UpdatePortToolTips();
    void Button1Click();
    // A file to load, named outside the file dialog: by the data window's own dialog in the format
    // chosen there, or on the command line in the format its content shows (the format selector then
    // shows it, where it is one of its two). An existing file only: a name that does not exist is an
    // error here, never a new output file.
    void OpenFile(const QString &fileName, FileFormat format);
    void OpenGivenFile(const QString &fileName);
    void Button5Click();
    void Button6Click();
    void Button3Click();
    void ComboBox2Change();
    void ComboBox3Change();
    void ComboBox4Change();
    void Button2Click();
    void Button4Click();
    void DataButtonClick();

    MsgDlgResult MessageDlg(const QString &text, MsgDlgType type);
    // The file format the format selector stands at.
    FileFormat SelectedFormat() const;

    // What an operation tells the user, in the boxes of this window; nothing once the window is
    // being closed. The outcome of an operation that has ended, unless it was told already:
    void ShowOutcome(const OperationResult &result) override;
    // The first difference a Compare found, while the chip is still selected.
    void ShowMismatch(const Difference &difference) override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void createControls();
    void focusWindowChanged(QWindow *window);
    void showProgress();
    // An identification or a chip operation runs: no second one may start, and neither the data file
    // choice nor the image a Read is to replace may change meanwhile.
    bool Busy() const { return session_.Running(); }
    // Posts the operation to the session, unless one runs or its guard does not pass; whether it
    // started.
    bool startOperation(OperationRequest request);
    // The window's side of the running operation, on the window's thread.
    void OperationStarted(const OperationRequest &request) override;
    void OperationEnded(const OperationResult &result) override;
    void SetProgressMaximum(int maximum) override;
    void SetProgressPosition(int position) override;
    bool ConfirmReplace(const QString &fileName) override;
    std::optional<FileFormat> OutputFormat() override;
    void ShowIdentification(const OperationResult &result) override;
    void disableOperationButtons();
    void restoreOperationButtons();
    // The image has been replaced by a load or a Read; it is now the content of `fileName` in
    // `format` (an empty name: of no file).
    void imageReplaced(const QString &fileName, FileFormat format);
    // Before the image is replaced or the program ends: edits not saved yet are saved or let go as
    // the person answers. False when they wanted them saved and the save did not succeed.
    bool settleUnsavedEdits();
    void updateTitle();
    void hintDisabledButtons();
    // What a choice of the file `name` in `format` came to: the label, the buttons, the image's file and
    // the box that tells what went wrong.
    void applyChoice(const QString &name, FileFormat format, const ChoiceResult &result,
                     const QString &openFailure = QString());
    // Compares the whole image with the chip for the data window's list of every difference.
    void showAllDifferences();

    std::unique_ptr<UserDialogs> ownDialogs_;
    UserDialogs *dialogs_;
    // The window is being closed: a running operation winds down without telling anything.
    bool closing_ = false;
    TForm2 *helpWindow_ = nullptr;
    QPointer<DataWindow> dataWindow_;
    // The file the image holds the content of, and its format: the file loaded last, or the one
    // the last Read saved into.
    QString imageFile_;
    FileFormat imageFormat_ = FileFormat::PlainBinary;
    // The format the running Read was told to save in.
    FileFormat readFormat_ = FileFormat::PlainBinary;
    // The running Compare collects every difference for the data window: its first difference is
    // not put in a box.
    bool allDifferences_ = false;
    QPointer<QWindow> lastFocusWindow_;
    bool activatedOnce_ = false;
    // The bar is moved at most once a frame; the latest position waits here for its turn.
    int progressPosition_ = 0;
    QElapsedTimer progressShown_;
    QTimer progressTimer_;
};
