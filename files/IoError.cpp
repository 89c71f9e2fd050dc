/*
 * Keeps action, path and reason apart, so a catcher can rethrow with a longer reason, and stores
 * the joined message as UTF-8 for what().
 */
#include "IoError.h"

#include <cstring>
#include <utility>

IoError::IoError(QString action, QString path, QString reason)
    : action_(std::move(action)), path_(std::move(path)), reason_(std::move(reason))
{
    what_ = message().toStdString();
}

IoError::IoError(QString action, QString path, int errnoValue)
    : IoError(std::move(action), std::move(path), QString::fromLocal8Bit(std::strerror(errnoValue)))
{
}

QString IoError::message() const
{
    return QStringLiteral("Ошибка ввода-вывода: не удалось %1 «%2»:\n%3").arg(action_, path_, reason_);
}

void IoError::addNote(const QString& note)
{
    if (note.isEmpty())
        return;
    reason_ += QLatin1Char('\n') + note;
    // what() points into this string, so a pointer taken before the note may dangle.
    what_ = message().toStdString();
}
