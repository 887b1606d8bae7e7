#pragma once

#include <QByteArray>
#include <QtGlobal>

// Sets an environment variable for the life of the guard and puts back what was there before, so
// that no test leaves a port mapping behind for the next.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char *name, const QByteArray &value)
        : name_(name), saved_(qgetenv(name)), wasSet_(qEnvironmentVariableIsSet(name)) {
        qputenv(name, value);
    }
    ~ScopedEnvironment() {
        if (wasSet_)
            qputenv(name_.constData(), saved_);
        else
            qunsetenv(name_.constData());
    }
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

private:
    QByteArray name_;
    QByteArray saved_;
    bool wasSet_;
};
