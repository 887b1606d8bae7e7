#pragma once

#include <QProcess>
#include <QString>

// chattr +i for the life of the guard: a file no one may change, root included, as a file made
// read-only in the middle of a run. isSet() is false where the file system has no such flag
// (tmpfs) or chattr is missing (e2fsprogs).
class Unchangeable {
public:
    explicit Unchangeable(const QString &path) : path_(path) {
        set_ = QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path}) == 0;
    }
    ~Unchangeable() {
        if (set_)
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path_});
    }
    Unchangeable(const Unchangeable &) = delete;
    Unchangeable &operator=(const Unchangeable &) = delete;
    bool isSet() const { return set_; }

private:
    QString path_;
    bool set_ = false;
};
