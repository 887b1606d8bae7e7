#include "help_window.h"
#include "window_placement.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>

TForm2::TForm2(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(tr("Справка"));
    setFixedSize(609, 427);

    Button1 = new QPushButton(tr("Закрыть"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(271, 392, 75, 25);
    // Enter presses the button that holds the focus, as Space does.
    Button1->setAutoDefault(true);
    connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(8, 8, 593, 369);
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // The widest line of the text fits the box without wrapping at this size.
    QFont memoFont = font();
    memoFont.setPixelSize(16);
    Memo1->setFont(memoFont);
    Memo1->setPlainText(HelpText());

    setTabOrder(Button1, Memo1);
    Button1->setFocus();
}

QString TForm2::HelpText() {
    // The text of each language is a resource of its own; which one is itself a text of the
    // catalogue, so the help follows the language the rest of the program speaks.
    QFile file(tr(":/help.txt", "the resource holding the help text in this language"));
    file.open(QIODevice::ReadOnly);
    QString text = QString::fromUtf8(file.readAll());
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

void TForm2::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (placed_)
        return;
    placed_ = true;
    centreOnScreen(this);
}

void TForm2::Button1Click() {
    hide();
}
