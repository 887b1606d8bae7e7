/*
 * Drives the choosing, loading and saving of data files against real files in temporary
 * directories. Rows of choice() first bring a MemoryImage into an earlier state through ordinary
 * calls, then prepare a target path, make one choice and compare the returned result, the image
 * and the disk. Whether a file is held open is judged from outside, by trying to take its flock
 * lock through a second descriptor. Other slots cover how much of a huge file is read, noise given
 * as HEX, saving into folders that refuse it, and the reason reported for a failed open. Changed
 * flags, permissions and mounts are undone by scope guards before the directory is removed.
 */
#include "image/file_reason.h"
#include "image/memory_image.h"
#include "image_test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace image_test;

namespace {

// State of the image before the choice under test. choice() reaches each one through
// ChooseDataFile rather than by setting fields, so rows start from what the real calls leave
// behind.
enum class Before {
    Fresh,          // nothing chosen since start
    Loaded,         // a plain binary "A" loaded
    Pending,        // a new name chosen, its empty file held open
    // The record stores one byte, 0x41, at address 0; its checksum is BE because 01 + 00 + 00 + 00
    // + 41 = 42 and 42 + BE = 100. The failure comes afterwards, from the absent end record.
    AfterFailedHex, // a HEX load that applied ":0100000041BE" and then failed
};

// What the chosen path names when the choice is made. PendingFileItself reuses the earlier path,
// so it makes sense only together with Before::Pending.
enum class Target {
    NewName,
    ExistingFile,
    MissingFolder,
    LockedFile,
    Directory,
    PendingFileItself,
};

// Which file the image holds open afterwards.
enum class Held { None, Chosen, Previous };

// Expected of rows refused at the open. No HEX code or line is given, since nothing was parsed.
const FileError OpenFailed{FileErrorKind::CannotOpen};

FileError HexError(HexResult code, int line) {
    return {FileErrorKind::BadHex, {code, line}};
}

// The image that each earlier state leaves, for the rows that must not touch it.
QByteArray ImageAfter(Before before) {
    switch (before) {
    case Before::Fresh:
    case Before::Pending:
        // Zeros, not the erased image: creating an output file does not touch the bytes, while a
        // load starts from erased memory. The difference lets a row tell whether a load took
        // place.
        return QByteArray(static_cast<qsizetype>(ImageSize), '\0');
    case Before::Loaded:
    case Before::AfterFailedHex:
        // Both paths store just "A" at address 0, one from a binary file and one from a HEX
        // record, so the bytes agree although only the first load succeeded.
        return ErasedWith({{0, "A"}});
    }
    // Reached only by a value outside the enumerators.
    return {};
}

// A file that cannot be opened reads as empty, which is why the missing-folder row of
// saveImageFile_data() expects an empty array.
QByteArray FileContent(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Whether some open file description holds the data file lock; in this test only the image can.
bool HeldOpen(const QString &path) {
    // Opening anew gives a separate open file description. That matters because flock conflicts
    // between descriptions, even inside one process, so the image's own lock becomes visible here.
    const int probe = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (probe < 0)
        return false;
    // errno is looked at only after flock has failed, and before close() could change it.
    // EWOULDBLOCK means somebody holds the lock; any other failure counts as not held. If the
    // probe gets the lock itself, the close gives it back.
    const bool locked = ::flock(probe, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(probe);
    return locked;
}

// Compares device and inode, so the descriptor is matched with the file itself and not with a path
// string. If either stat call fails the answer is false.
bool SameFile(int descriptor, const QString &path) {
    // The struct keyword is required because stat is also the name of a function.
    struct stat open, named;
    return ::fstat(descriptor, &open) == 0 && ::stat(QFile::encodeName(path).constData(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// A second holder of a file, as another copy of the program would be.
class OtherHolder {
public:
    // The file must exist already, as nothing here creates it. If the lock cannot be had at once
    // the descriptor is closed again, so Holds() is true only while the lock is really owned.
    explicit OtherHolder(const QString &path)
        : descriptor_(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC)) {
        if (descriptor_ >= 0 && ::flock(descriptor_, LOCK_EX | LOCK_NB) != 0)
            Release();
    }
    ~OtherHolder() { Release(); }
    // A copy would close the same descriptor twice. choice() builds the object in place inside an
    // optional, so it needs neither copy nor move.
    OtherHolder(const OtherHolder &) = delete;
    OtherHolder &operator=(const OtherHolder &) = delete;

    bool Holds() const { return descriptor_ >= 0; }

private:
    // Closing the only descriptor drops the lock. Resetting to -1 lets the destructor run after
    // the constructor has already released, without a second close.
    void Release() {
        if (descriptor_ >= 0)
            ::close(descriptor_);
        descriptor_ = -1;
    }

    // Owned by this object; -1 when nothing is held.
    int descriptor_;
};

// Bytes this process has asked read() for so far; shows whether a load read more than it needed.
qint64 BytesReadSoFar() {
    // Linux keeps these counters per process. The -1 returned when they cannot be read makes the
    // caller skip its check on the amount.
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        // The prefix is six characters long, hence mid(6): "rchar: 3980" gives 3980. This counter
        // includes reads answered from the page cache, so a cached file does not hide an overlong
        // read.
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

} // namespace

// Qt Test pairs a slot with the one of the same name ending in _data and runs it once per row. The
// class has no fields, so rows share nothing but the process.
class tst_MemoryImage : public QObject {
    Q_OBJECT

private slots:
    void choice_data();
    void choice();
    void hugeFileReadOnlyAsFarAsNeeded_data();
    void hugeFileReadOnlyAsFarAsNeeded();
    void completeReadEndsPendingOutput();
    void loadNeverCreates_data();
    void loadNeverCreates();
    void hexOfNoise_data();
    void hexOfNoise();
    void saveImageFile_data();
    void saveImageFile();
    void openFailureReasons_data();
    void openFailureReasons();
};

// Columns from kind onwards describe the outcome. In these rows the data file is open exactly when
// an output is pending, so held adds which of the two files it is. A refused open has showPath
// false and keeps the earlier state; a failed HEX load has showPath true and leaves the image not
// valid.
void tst_MemoryImage::choice_data() {
    QTest::addColumn<Before>("before");
    QTest::addColumn<Target>("target");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<FileFormat>("format");
    QTest::addColumn<ChoiceKind>("kind");
    QTest::addColumn<FileError>("error");
    QTest::addColumn<bool>("showPath");
    QTest::addColumn<bool>("imageValid");
    QTest::addColumn<bool>("outputPending");
    QTest::addColumn<Held>("held");
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<int>("imageLength");

    const FileFormat hex = FileFormat::IntelHex;
    const FileFormat binary = FileFormat::PlainBinary;
    const QByteArray hundred = Pattern(100, 1);
    const QByteArray seventyThousand = Pattern(70000, 2);
    const QByteArray checksumOnLine5 = ":0100000041BE\r\n:0100010042BC\r\n:0100020043BA\r\n:0100030044B8\r\n"
                                       ":0100040045B7\r\n:00000001FF\r\n";

    QTest::newRow("new name, nothing chosen before")
        << Before::Fresh << Target::NewName << QByteArray() << binary << ChoiceKind::Created << FileError()
        << true << true << true << Held::Chosen << ImageAfter(Before::Fresh) << 0;
    // Creating an output clears nothing: the byte and the length of 1 from the earlier load stay,
    // and the image remains valid.
    QTest::newRow("new name keeps the loaded image")
        << Before::Loaded << Target::NewName << QByteArray() << hex << ChoiceKind::Created << FileError()
        << true << true << true << Held::Chosen << ImageAfter(Before::Loaded) << 1;
    QTest::newRow("new name replaces a pending output")
        << Before::Pending << Target::NewName << QByteArray() << binary << ChoiceKind::Created << FileError()
        << true << true << true << Held::Chosen << ImageAfter(Before::Pending) << 0;
    QTest::newRow("binary of 100 bytes")
        << Before::Fresh << Target::ExistingFile << hundred << binary << ChoiceKind::Loaded << FileError()
        << true << true << false << Held::None << ErasedWith({{0, hundred}}) << 100;
    // The 4464 bytes past the image are dropped without an error.
    QTest::newRow("binary of 70000 bytes gives its first 65536")
        << Before::Fresh << Target::ExistingFile << seventyThousand << binary << ChoiceKind::Loaded
        << FileError() << true << true << false << Held::None << seventyThousand.first(65536) << 65536;
    // Expecting erased bytes instead of the fresh zeros shows that an empty file still counts as a
    // load.
    QTest::newRow("empty binary") << Before::Fresh << Target::ExistingFile << QByteArray() << binary
                                  << ChoiceKind::Loaded << FileError() << true << true << false << Held::None
                                  << ErasedWith() << 0;
    QTest::newRow("binary load ends a pending output")
        << Before::Pending << Target::ExistingFile << hundred << binary << ChoiceKind::Loaded << FileError()
        << true << true << false << Held::None << ErasedWith({{0, hundred}}) << 100;
    // The chosen format decides, not the content: eleven characters plus CR and LF are stored as
    // 13 plain bytes.
    QTest::newRow("HEX text chosen as binary loads its bytes")
        << Before::Fresh << Target::ExistingFile << QByteArray(":00000001FF\r\n") << binary
        << ChoiceKind::Loaded << FileError() << true << true << false << Held::None
        << ErasedWith({{0, ":00000001FF\r\n"}}) << 13;
    QTest::newRow("HEX file") << Before::Fresh << Target::ExistingFile
                              << QByteArray(":03000000010203F7\r\n:00000001FF\r\n") << hex
                              << ChoiceKind::Loaded << FileError() << true << true << false << Held::None
                              << ErasedWith({{0, QByteArray::fromHex("010203")}}) << 3;
    // A refused open must leave the earlier output pending and its lock in place, so the old file
    // may be let go only once the new one has been opened.
    QTest::newRow("missing folder keeps a pending output")
        << Before::Pending << Target::MissingFolder << QByteArray() << binary << ChoiceKind::OpenFailed
        << OpenFailed << false << true << true << Held::Previous << ImageAfter(Before::Pending) << 0;
    QTest::newRow("file locked by another holder keeps a pending output")
        << Before::Pending << Target::LockedFile << hundred << binary << ChoiceKind::OpenFailed << OpenFailed
        << false << true << true << Held::Previous << ImageAfter(Before::Pending) << 0;
    QTest::newRow("directory keeps the loaded image")
        << Before::Loaded << Target::Directory << QByteArray() << binary << ChoiceKind::OpenFailed
        << OpenFailed << false << true << false << Held::None << ImageAfter(Before::Loaded) << 1;
    // The image already holds the lock on this file, and the outcome is the same refusal as for a
    // lock held by somebody else.
    QTest::newRow("the pending output chosen again")
        << Before::Pending << Target::PendingFileItself << QByteArray() << binary << ChoiceKind::OpenFailed
        << OpenFailed << false << true << true << Held::Previous << ImageAfter(Before::Pending) << 0;
    // Once the new file is open, a parse error no longer brings the pending output back: it is
    // ended, and the bytes applied before the bad line stay in the image.
    QTest::newRow("HEX error ends a pending output")
        << Before::Pending << Target::ExistingFile << checksumOnLine5 << hex << ChoiceKind::LoadFailed
        << HexError(HexResult::BadChecksum, 5) << true << false << false << Held::None
        << ErasedWith({{0, "ABCD"}}) << 4;
    // Record type 04 is refused and none of its bytes are stored, yet the length becomes 2,
    // matching address 0 plus two data bytes. The "A" of the earlier load is gone too.
    QTest::newRow("HEX error after a load")
        << Before::Loaded << Target::ExistingFile << QByteArray(":020000040000FA\r\n") << hex
        << ChoiceKind::LoadFailed << HexError(HexResult::UnsupportedType, 1) << true << false << false
        << Held::None << ErasedWith() << 2;
    QTest::newRow("HEX without end record")
        << Before::Fresh << Target::ExistingFile << QByteArray(":0100000041BE\r\n") << hex
        << ChoiceKind::LoadFailed << HexError(HexResult::MissingEndRecord, 2) << true << false << false
        << Held::None << ErasedWith({{0, "A"}}) << 1;
    // The earlier load left "A" at address 0 and a length of 1. Both must vanish, so the blank
    // line may not bring back anything of the record parsed last time.
    QTest::newRow("empty first line after an earlier load applies nothing")
        << Before::AfterFailedHex << Target::ExistingFile << QByteArray("\r\n:00000001FF\r\n") << hex
        << ChoiceKind::Loaded << FileError() << true << true << false << Held::None << ErasedWith() << 0;
}

// Order matters: the earlier state is built first, then the target, then the single choice is
// made, and only then are memory, locks and disk examined.
void tst_MemoryImage::choice() {
    QFETCH(Before, before);
    QFETCH(Target, target);
    QFETCH(QByteArray, content);
    QFETCH(FileFormat, format);
    QFETCH(ChoiceKind, kind);
    QFETCH(FileError, error);
    QFETCH(bool, showPath);
    QFETCH(bool, imageValid);
    QFETCH(bool, outputPending);
    QFETCH(Held, held);
    QFETCH(QByteArray, image);
    QFETCH(int, imageLength);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    MemoryImage memory;
    const QString previous = dir.filePath(QStringLiteral("previous"));
    switch (before) {
    case Before::Fresh:
        break;
    case Before::Loaded:
        QVERIFY(WriteFile(previous, "A"));
        QCOMPARE(ChooseDataFile(memory, previous, FileFormat::PlainBinary).kind, ChoiceKind::Loaded);
        break;
    case Before::Pending:
        QCOMPARE(ChooseDataFile(memory, previous, FileFormat::PlainBinary).kind, ChoiceKind::Created);
        // Confirms that the probe does see the image's lock; otherwise the checks below that
        // expect no lock would prove nothing.
        QVERIFY(HeldOpen(previous));
        break;
    case Before::AfterFailedHex:
        QVERIFY(WriteFile(previous, ":0100000041BE\r\n"));
        QCOMPARE(ChooseDataFile(memory, previous, FileFormat::IntelHex).kind, ChoiceKind::LoadFailed);
        break;
    }

    QString chosen = dir.filePath(QStringLiteral("chosen"));
    // Optional, so that a lock exists only in the LockedFile row and can be dropped at a chosen
    // moment.
    std::optional<OtherHolder> otherHolder;
    switch (target) {
    case Target::NewName:
        break;
    case Target::ExistingFile:
        QVERIFY(WriteFile(chosen, content));
        break;
    case Target::MissingFolder:
        // The folder is never made, so a file cannot be created under this name either.
        chosen = dir.filePath(QStringLiteral("missing/chosen"));
        break;
    case Target::LockedFile:
        QVERIFY(WriteFile(chosen, content));
        otherHolder.emplace(chosen);
        QVERIFY(otherHolder->Holds());
        break;
    case Target::Directory:
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("chosen")));
        break;
    case Target::PendingFileItself:
        chosen = previous;
        break;
    }

    const ChoiceResult result = ChooseDataFile(memory, chosen, format);
    // Must come before the HeldOpen checks, which cannot tell this lock from one taken by the
    // image.
    otherHolder.reset();

    QCOMPARE(result.kind, kind);
    QCOMPARE(result.error, error);
    QCOMPARE(result.showPath, showPath);
    QCOMPARE(memory.ImageValid(), imageValid);
    QCOMPARE(memory.OutputPending(), outputPending);
    QCOMPARE(memory.DataFile().IsOpen(), held != Held::None);
    COMPARE_IMAGE(memory.Image, image);
    QCOMPARE(memory.ImageLength, static_cast<std::uint32_t>(imageLength));

    if (before == Before::Pending)
        QCOMPARE(HeldOpen(previous), held == Held::Previous);
    // When the pending file itself was chosen both paths are one, and its lock has been checked
    // above as that of the previous file.
    if (chosen != previous)
        QCOMPARE(HeldOpen(chosen), held == Held::Chosen);
    // A lock shows that some descriptor is open; this ties the image's own descriptor to the
    // expected file.
    if (held != Held::None)
        QVERIFY(SameFile(memory.DataFile().Descriptor(), held == Held::Chosen ? chosen : previous));

    // A choice creates only under a new name, and never rewrites a file it loads or refuses.
    const QFileInfo chosenFile(chosen);
    switch (target) {
    case Target::NewName:
        QVERIFY(chosenFile.isFile() == (kind == ChoiceKind::Created));
        QCOMPARE(chosenFile.size(), 0);
        break;
    case Target::ExistingFile:
    case Target::LockedFile:
        QCOMPARE(FileContent(chosen), content);
        break;
    case Target::MissingFolder:
        QVERIFY(!chosenFile.exists());
        break;
    case Target::Directory:
        QVERIFY(chosenFile.isDir());
        break;
    case Target::PendingFileItself:
        QCOMPARE(chosenFile.size(), 0);
        break;
    }
}

void tst_MemoryImage::hugeFileReadOnlyAsFarAsNeeded_data() {
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<FileFormat>("format");
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<int>("imageLength");

    // One byte longer than the image. 'Z' sits at 65535, the last address that fits, and 'X' at
    // 65536 must be left out, so a limit that is off by one in either direction alters the image
    // or its length.
    QByteArray binaryStart(65537, '\0');
    binaryStart[0] = 'A';
    binaryStart[65535] = 'Z';
    binaryStart[65536] = 'X';
    QTest::newRow("binary") << binaryStart << FileFormat::PlainBinary << binaryStart.first(65536) << 65536;
    QTest::newRow("HEX with its end record first") << QByteArray(":0100000041BE\r\n:00000001FF\r\n")
                                                   << FileFormat::IntelHex << ErasedWith({{0, "A"}}) << 1;
}

// A gibibyte, almost all of it a hole in the file: the load must stop where it has what it needs.
void tst_MemoryImage::hugeFileReadOnlyAsFarAsNeeded() {
    QFETCH(QByteArray, start);
    QFETCH(FileFormat, format);
    QFETCH(QByteArray, image);
    QFETCH(int, imageLength);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("huge"));
    {
        // The block closes the file, so the start is flushed to disk before the load opens it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(start), start.size());
        QVERIFY(file.resize(qint64(1) << 30));
    }

    MemoryImage memory;
    const qint64 readBefore = BytesReadSoFar();
    const ChoiceResult result = ChooseDataFile(memory, path, format);
    const qint64 readAfter = BytesReadSoFar();

    QCOMPARE(result.kind, ChoiceKind::Loaded);
    COMPARE_IMAGE(memory.Image, image);
    QCOMPARE(memory.ImageLength, static_cast<std::uint32_t>(imageLength));
    // Only the amount goes unchecked in this case; the image and its length have been compared
    // already.
    if (readBefore < 0 || readAfter < 0)
        QSKIP("/proc/self/io is not available: the amount read cannot be checked");
    // The bound is four times the 65536-byte image. It leaves room for buffering and for reading
    // the counter itself, yet is tiny beside the gibibyte a full read would take.
    QVERIFY2(readAfter - readBefore <= 256 * 1024, qPrintable(QString::number(readAfter - readBefore)));
}

void tst_MemoryImage::completeReadEndsPendingOutput() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString pending = dir.filePath(QStringLiteral("pending"));
    MemoryImage memory;
    QCOMPARE(ChooseDataFile(memory, pending, FileFormat::IntelHex).kind, ChoiceKind::Created);

    // Stands for a finished read of 128 bytes: it sets the length, makes the image valid and lets
    // the pending file go.
    memory.CompleteRead(128);

    QCOMPARE(memory.ImageLength, 128u);
    QVERIFY(memory.ImageValid());
    QVERIFY(!memory.OutputPending());
    QVERIFY(!memory.DataFile().IsOpen());
    // Asked from outside as well, since IsOpen() reports only what the object believes about
    // itself.
    QVERIFY(!HeldOpen(pending));
}

void tst_MemoryImage::loadNeverCreates_data() {
    QTest::addColumn<bool>("exists");
    QTest::addColumn<ChoiceKind>("kind");
    QTest::newRow("existing file loads") << true << ChoiceKind::Loaded;
    QTest::newRow("missing name is refused") << false << ChoiceKind::OpenFailed;
}

// Loading for a write or a compare from the command line: a name that does not exist is an error,
// not a new output file.
void tst_MemoryImage::loadNeverCreates() {
    QFETCH(bool, exists);
    QFETCH(ChoiceKind, kind);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("data.bin"));
    if (exists)
        QVERIFY(WriteFile(path, "xyz"));
    MemoryImage memory;
    // ChooseDataFile would create the missing name and report Created; this entry point has to
    // refuse it.
    const ChoiceResult result = LoadDataFile(memory, path, FileFormat::PlainBinary);
    QCOMPARE(result.kind, kind);
    QCOMPARE(result.error, exists ? FileError() : OpenFailed);
    QCOMPARE(QFileInfo::exists(path), exists);
    // On a fresh image a refused load leaves the image not valid, whereas creating an output in
    // choice() makes it valid.
    QCOMPARE(memory.ImageValid(), exists);
    QVERIFY(!memory.OutputPending());
    QVERIFY(!memory.DataFile().IsOpen());
    QCOMPARE(memory.ImageLength, exists ? 3u : 0u);
}

void tst_MemoryImage::hexOfNoise_data() {
    QTest::addColumn<QByteArray>("alphabet");
    // An empty alphabet stands for all 256 byte values.
    QTest::newRow("any byte") << QByteArray();
    // Hex digits, colons and line ends: the parse gets far into records before failing.
    QTest::newRow("record-like") << QByteArray("0123456789ABCDEF:::\r\n\n");
}

// Ten megabytes of noise chosen as a HEX file: a plain error with its line, the image state
// left as after any failed load, and no store outside the image on the way there.
void tst_MemoryImage::hexOfNoise() {
    QFETCH(QByteArray, alphabet);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("noise.hex"));
    QByteArray noise(10 * 1024 * 1024, '\0');
    // A fixed seed gives the same noise on each run, so a failure can be repeated.
    std::uint32_t state = 12345;
    for (char &c : noise) {
        // Unsigned arithmetic wraps modulo 2^32 by definition. The byte is taken from bits 16 to
        // 23, as the low bits of such a generator repeat quickly. The first step gives state
        // 3554416254 and r = 220; with the 22-character alphabet 220 % 22 = 0 picks '0'.
        state = state * 1103515245u + 12345u;
        const std::uint8_t r = static_cast<std::uint8_t>(state >> 16);
        c = alphabet.isEmpty() ? static_cast<char>(r) : alphabet[r % alphabet.size()];
    }
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(noise), noise.size());
    }
    MemoryImage memory;
    const ChoiceResult result = ChooseDataFile(memory, path, FileFormat::IntelHex);
    QCOMPARE(result.kind, ChoiceKind::LoadFailed);
    QCOMPARE(result.error.kind, FileErrorKind::BadHex);
    const int code = static_cast<int>(result.error.hex.code);
    // Which error the noise runs into first is left open; only the range of the code is checked.
    QVERIFY2(code >= 1 && code <= 5, qPrintable(QString::number(code)));
    QVERIFY(result.error.hex.line >= 1);
    // 65535 + 255 = 65790: the highest 16-bit address plus the largest count a one-byte field can
    // hold. The length may thus pass the end of the image, although no byte is stored there.
    QVERIFY(memory.ImageLength <= 65790u);
    QVERIFY(!memory.ImageValid());
    QVERIFY(!memory.OutputPending());
}

// Condition of the target folder. Immutable also means that the file already exists with old
// content, which the refused save must preserve.
enum class Folder { Writable, Immutable, Missing };

void tst_MemoryImage::saveImageFile_data() {
    QTest::addColumn<FileFormat>("format");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<quint32>("length");
    QTest::addColumn<Folder>("folder");
    QTest::addColumn<FileError>("error");
    QTest::addColumn<QByteArray>("file"); // what the file holds afterwards; the old content where kept

    // The length is passed explicitly because the text contains a zero byte, at which a plain C
    // string would end: 15 characters and three bytes make 18.
    const QByteArray text("Ormis-24 image!\x00\xA5\x5A", 18);
    const QByteArray old("old content");
    // The HEX as Python writes it for the same 18 bytes: 16-byte records at 16-bit addresses.
    const QByteArray hex(":100000004F726D69732D323420696D61676521000F\r\n:02001000A55AEF\r\n:00000001FF\r\n");
    QTest::newRow("binary, the bytes exactly")
        << FileFormat::PlainBinary << text << 18u << Folder::Writable << FileError() << text;
    QTest::newRow("binary, only the length")
        << FileFormat::PlainBinary << text << 16u << Folder::Writable << FileError() << text.left(16);
    QTest::newRow("binary, no bytes")
        << FileFormat::PlainBinary << text << 0u << Folder::Writable << FileError() << QByteArray();
    // A length beyond the image is cut to its 65536 bytes and is not an error.
    QTest::newRow("binary, length past the image")
        << FileFormat::PlainBinary << text << 70000u << Folder::Writable << FileError()
        << ErasedWith({{0, text}});
    QTest::newRow("hex") << FileFormat::IntelHex << text << 18u << Folder::Writable << FileError() << hex;
    QTest::newRow("hex, no bytes") << FileFormat::IntelHex << text << 0u << Folder::Writable << FileError()
                                   << QByteArray(":00000001FF\r\n");
    QTest::newRow("binary, folder not writable")
        << FileFormat::PlainBinary << text << 18u << Folder::Immutable << FileError(FileErrorKind::CannotOpen)
        << old;
    QTest::newRow("hex, folder not writable") << FileFormat::IntelHex << text << 18u << Folder::Immutable
                                              << FileError(FileErrorKind::CannotOpen) << old;
    QTest::newRow("missing folder") << FileFormat::PlainBinary << text << 18u << Folder::Missing
                                    << FileError(FileErrorKind::CannotOpen) << QByteArray();
}

// The data window's Save: the file holds exactly the bytes shown, or stays as it was.
void tst_MemoryImage::saveImageFile() {
    QFETCH(FileFormat, format);
    QFETCH(QByteArray, bytes);
    QFETCH(quint32, length);
    QFETCH(Folder, folder);
    QFETCH(FileError, error);
    QFETCH(QByteArray, file);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Bytes not covered by the row stay erased, which the row with a length past the image relies
    // on.
    ImageBytes image = ErasedImage();
    std::copy(bytes.cbegin(), bytes.cend(), image.begin());
    QString path = dir.filePath(QStringLiteral("data.bin"));
    if (folder == Folder::Missing)
        path = dir.filePath(QStringLiteral("missing/data.bin"));
    if (folder == Folder::Immutable) {
        QVERIFY(WriteFile(path, "old content"));
        // Root may write into any folder whatever its mode bits; only the immutable flag stops it.
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
        if (::geteuid() == 0) {
            QVERIFY2(!QStandardPaths::findExecutable("chattr").isEmpty(),
                     "chattr not found: install e2fsprogs (tools/install-deps.sh)");
            if (QProcess::execute("chattr", {"+i", dir.path()}) != 0)
                QSKIP("this filesystem has no immutable flag (chattr +i failed)");
        }
    }
    // Declared after dir and therefore destroyed before it, also when a check returns early; the
    // folder could not be removed otherwise. The flag goes first, since an immutable folder
    // refuses a change of permissions.
    const auto restore = qScopeGuard([&] {
        if (folder == Folder::Immutable && ::geteuid() == 0)
            QProcess::execute("chattr", {"-i", dir.path()});
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });

    QCOMPARE(SaveImageFile(image, length, path, format), error);
    QCOMPARE(FileContent(path), file);
    // Nothing is left beside the file: no half-written copy.
    if (folder != Folder::Missing)
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"data.bin"});
    // Round trip: the saved HEX must load back to the same length and bytes, with the rest of the
    // image erased. For a length of 0 that is a wholly erased image.
    if (format == FileFormat::IntelHex && !error) {
        MemoryImage loaded;
        QCOMPARE(LoadDataFile(loaded, path, format).kind, ChoiceKind::Loaded);
        QCOMPARE(loaded.ImageLength, length);
        COMPARE_IMAGE(loaded.Image, ErasedWith({{0, bytes.left(static_cast<qsizetype>(length))}}));
    }
}

Q_DECLARE_METATYPE(FileAccess)
Q_DECLARE_METATYPE(FileOpenFailure)

// Why a file would not open, as the command line tells it: asked of the file system where the open
// failed. "Immutable" and "read-only file system" need root (chattr +i, a read-only mount).
void tst_MemoryImage::openFailureReasons_data() {
    // The values are matched word for word in openFailureReasons(); an empty one prepares nothing.
    QTest::addColumn<QString>("setUp"); // what is made under the folder
    QTest::addColumn<QString>("name");  // asked about, in the folder
    QTest::addColumn<FileAccess>("access");
    QTest::addColumn<FileOpenFailure>("reason");
    QTest::newRow("no such file") << "" << "data.bin" << FileAccess::Read << FileOpenFailure::NoSuchFile;
    // Differs from the row above in what is absent: here the parent folder, there only the last
    // name.
    QTest::newRow("no such folder") << "" << "nowhere/data.bin" << FileAccess::Write << FileOpenFailure::NoSuchFolder;
    QTest::newRow("a file on the way") << "file" << "file/data.bin" << FileAccess::Write << FileOpenFailure::NotAFolder;
    QTest::newRow("a folder to read") << "folder" << "folder" << FileAccess::Read << FileOpenFailure::IsAFolder;
    QTest::newRow("a file marked unchangeable") << "immutable" << "file" << FileAccess::Write
                                                << FileOpenFailure::Immutable;
    QTest::newRow("a read-only file system") << "read-only mount" << "mount/data.bin" << FileAccess::Write
                                             << FileOpenFailure::ReadOnlyFileSystem;
}

void tst_MemoryImage::openFailureReasons() {
    QFETCH(QString, setUp);
    QFETCH(QString, name);
    QFETCH(FileAccess, access);
    QFETCH(FileOpenFailure, reason);
    QTemporaryDir dir;
    const QString file = dir.filePath("file");
    const QString mount = dir.filePath("mount");
    if (setUp == "file" || setUp == "immutable")
        QVERIFY(WriteFile(file, "x"));
    if (setUp == "folder")
        QVERIFY(QDir(dir.path()).mkdir("folder"));
    // Being root is tested first, so chattr is not started where it could not succeed.
    if (setUp == "immutable" &&
        (::geteuid() != 0 || QProcess::execute("chattr", {"+i", file}) != 0))
        QSKIP("chattr +i needs root and a file system with the flag");
    // Runs before dir is removed, because a file with the flag set cannot be deleted.
    const auto mutableAgain = qScopeGuard([&] {
        if (setUp == "immutable")
            QProcess::execute("chattr", {"-i", file});
    });
    if (setUp == "read-only mount") {
        QVERIFY(QDir(dir.path()).mkdir("mount"));
        // The source name is only a label for tmpfs, which has no device behind it.
        if (::mount("ormis24-test", QFile::encodeName(mount).constData(), "tmpfs", MS_RDONLY, nullptr) != 0)
            QSKIP("a read-only file system needs a mount, which needs root");
    }
    // Unmounts before the temporary directory goes, as a mount point in use cannot be removed.
    const auto unmounted = qScopeGuard([&] {
        if (setUp == "read-only mount")
            ::umount(QFile::encodeName(mount).constData());
    });
    // No open is attempted here: the question is put directly for a path and a kind of access.
    QCOMPARE(OpenFailureOf(dir.filePath(name), access), reason);
}

// Needs no display, as only a core application is created. The .moc file is included because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_MemoryImage)
#include "tst_memory_image.moc"
