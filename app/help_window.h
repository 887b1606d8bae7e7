#pragma once

#include <QWidget>

class QPlainTextEdit;
class QPushButton;

// The operating instructions, shown beside the main window and hidden again, never destroyed
// while the program runs.
class TForm2 : public QWidget {
    Q_OBJECT
public:
    explicit TForm2(QWidget *parent = nullptr);

    QPushButton *Button1;
    QPlainTextEdit *Memo1;

    void Button1Click();

    static QString HelpText();

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool placed_ = false;
};
