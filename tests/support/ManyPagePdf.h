#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// A real PDF of `pages` pages, each a Letter page filled with one blue rectangle, all drawing
// the same content stream: 300,000 pages take about 33 MB. False when it cannot be written.
inline bool writeManyPagePdf(const QString &path, int pages)
{
    QByteArray pdf("%PDF-1.4\n");
    QList<qint64> offsets;
    const auto object = [&](const QByteArray &body) {
        offsets.append(pdf.size());
        pdf += QByteArray::number(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    object("<< /Type /Catalog /Pages 2 0 R >>");
    QByteArray kids;
    kids.reserve(qsizetype(pages) * 10);
    for (int page = 0; page < pages; ++page)
        kids += QByteArray::number(page + 4) + " 0 R ";
    object("<< /Type /Pages /Count " + QByteArray::number(pages) + " /Kids [" + kids + "] >>");
    const QByteArray content("0 0 1 rg 36 36 540 720 re f");
    object("<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    for (int page = 0; page < pages; ++page)
        object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 3 0 R >>");
    const qint64 xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (const qint64 offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
         + QByteArray::number(xref) + "\n%%EOF\n";
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(pdf) == pdf.size();
}
