// An input/output failure of a run: which file, what was being done, and the
// system's own reason. A run stops where it is thrown and shows message().
#pragma once

#include <QString>

#include <exception>
#include <string>

class IoError : public std::exception {
public:
    // action: what failed, as a Russian verb phrase ("открыть файл").
    IoError(QString action, QString path, QString reason);
    // The reason is the system's text for errnoValue.
    IoError(QString action, QString path, int errnoValue);

    // "Ошибка ввода-вывода: не удалось открыть файл «/a/b»:\nPermission denied"
    QString message() const;
    const QString& action() const { return action_; }
    const QString& reason() const { return reason_; }
    const char* what() const noexcept override { return what_.c_str(); }
    // Adds a line to the reason: what else went wrong while the run gave up
    // (a temporary file it could not remove). An empty note adds nothing.
    void addNote(const QString& note);

private:
    QString action_;
    QString path_;
    QString reason_;
    std::string what_;
};
