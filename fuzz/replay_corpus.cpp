// Replays a fuzz target's corpus in the ordinary build, so that every input the fuzzer once found
// interesting keeps being checked by the target's invariants without clang or libFuzzer.

#include <QDir>
#include <QFile>
#include <QtTest>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

class tst_ReplayCorpus : public QObject {
    Q_OBJECT
private slots:
    void corpusPresent();
    void replay_data();
    void replay();
};

namespace {

QFileInfoList CorpusFiles() {
    return QDir(QStringLiteral(ORMIS24_CORPUS_DIR)).entryInfoList(QDir::Files, QDir::Name);
}

} // namespace

void tst_ReplayCorpus::corpusPresent() {
    // A moved or emptied corpus folder would otherwise let the replay pass on nothing.
    QVERIFY2(CorpusFiles().size() >= ORMIS24_CORPUS_MIN_FILES, ORMIS24_CORPUS_DIR);
}

void tst_ReplayCorpus::replay_data() {
    QTest::addColumn<QString>("path");
    for (const QFileInfo &file : CorpusFiles())
        QTest::newRow(qPrintable(file.fileName())) << file.filePath();
}

void tst_ReplayCorpus::replay() {
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.errorString()));
    const QByteArray input = file.readAll();
    // The target aborts with the broken invariant's name; Qt Test then names this row.
    QCOMPARE(LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(input.constData()),
                                    static_cast<std::size_t>(input.size())),
             0);
}

QTEST_GUILESS_MAIN(tst_ReplayCorpus)
#include "replay_corpus.moc"
