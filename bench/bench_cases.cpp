/*
 * Finds benchmark cases by key and carries a run's figures between processes as text, parseFigures
 * reading back the line that formatFigures writes.
 */
#include "bench_cases.h"

#include <QTextStream>

const BenchCase *findCase(const QString &key) {
    for (const BenchCase &benchCase : BenchCases)
        if (key == QLatin1String(benchCase.key))
            return &benchCase;
    return nullptr;
}

QString formatFigures(const Figures &figures) {
    QString line = QStringLiteral("RESULT");
    for (auto it = figures.cbegin(); it != figures.cend(); ++it)
        line += QStringLiteral(" %1=%2").arg(it.key()).arg(it.value(), 0, 'g', 12);
    return line;
}

Figures parseFigures(const QByteArray &output) {
    Figures figures;
    for (const QByteArray &line : output.split('\n')) {
        if (!line.startsWith("RESULT "))
            continue;
        // Skips the seven characters of "RESULT " and splits the rest into name=value fields.
        for (const QByteArray &field : line.mid(7).split(' ')) {
            const int eq = field.indexOf('=');
            // A field without a name or without "=" is passed over; a repeated name keeps its last
            // value.
            if (eq > 0)
                figures.insert(QString::fromLatin1(field.left(eq)), field.mid(eq + 1).toDouble());
        }
    }
    return figures;
}
