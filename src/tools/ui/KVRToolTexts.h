#pragma once
// The communication tools' texts: a strings-table entry as a QString, and its "%@"/"%d" places filled in
// order.
#include <QRegularExpression>
#include <QString>
#include <initializer_list>

#include "app/KVRStrings.h"

inline QString kvrToolText(const char* key) { return QString::fromStdString(KVRStrings::text(key)); }

inline QString kvrToolFill(QString format, std::initializer_list<QString> values) {
    for (const QString& v : values) {
        const qsizetype at = format.indexOf(QRegularExpression(QStringLiteral("%[@d]")));
        if (at < 0) break;
        format.replace(at, 2, v);
    }
    return format;
}
