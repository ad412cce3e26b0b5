#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace quorvel {

/// Where a shown line may end. Text is marked with characters that take no room and that nothing reads
/// aloud, so that a view wraps it where a reader expects: a path after its separators only, and an address
/// or a command to type on one line. What is copied from such text is its `plain` form.
class LineBreaks : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit LineBreaks(QObject* parent = nullptr)
        : QObject(parent) {}

    /// `whole(text)` with a break allowed after each "/" and none after a "-": a path breaks after its
    /// separators rather than inside one of its names.
    Q_INVOKABLE static QString path(const QString& text);
    /// `text` with every web address ("http://…") and every command with an option and a quoted argument
    /// ("ss -ltnp 'sport = :13579'") kept on one line.
    Q_INVOKABLE static QString whole(const QString& text);
    /// `text` without the marks of `path` and `whole`: as it was written.
    Q_INVOKABLE static QString plain(const QString& text);
};

} // namespace quorvel
