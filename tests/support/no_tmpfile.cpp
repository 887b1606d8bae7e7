// Preloaded into a program (LD_PRELOAD), plays a file system without O_TMPFILE, as FAT and many
// network shares are: an open that asks for a nameless temporary file fails the way such a file
// system makes it fail, and Qt's atomic save falls back on a named temporary file beside its target,
// the one that can be left behind. Everything else goes to the C library as it came.
#include <cerrno>
#include <cstdarg>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>

namespace {

using OpenFunction = int (*)(const char *, int, ...);

int openRefusingTmpfile(const char *name, OpenFunction &next, const char *path, int flags,
                        va_list arguments) {
    // The mode comes only with the flags that create a file.
    const mode_t mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(arguments, mode_t) : 0;
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    if (!next)
        next = reinterpret_cast<OpenFunction>(::dlsym(RTLD_NEXT, name));
    return next(path, flags, mode);
}

} // namespace

extern "C" {

int open(const char *path, int flags, ...) {
    static OpenFunction next = nullptr;
    va_list arguments;
    va_start(arguments, flags);
    const int fd = openRefusingTmpfile("open", next, path, flags, arguments);
    va_end(arguments);
    return fd;
}

int open64(const char *path, int flags, ...) {
    static OpenFunction next = nullptr;
    va_list arguments;
    va_start(arguments, flags);
    const int fd = openRefusingTmpfile("open64", next, path, flags, arguments);
    va_end(arguments);
    return fd;
}

} // extern "C"
