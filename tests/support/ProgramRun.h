// The program run as a user runs it from a shell: as a subprocess, in a
// directory of its own, with no display anywhere in its environment.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

#include <locale.h>

inline const QString kProgram = QStringLiteral(OMBREL_PROGRAM);

struct ProgramResult {
    int status = -1; // the exit status; -1 when it did not exit normally
    QByteArray out;
    QByteArray err;
};

// The language the program's messages follow: LANG alone decides.
inline QProcessEnvironment InLanguage(QProcessEnvironment env, const QString& lang)
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("LANG"), lang);
    return env;
}

// Neither X nor Wayland nor a Qt platform plugin: the command line needs none.
// Its messages in Russian, whatever the machine's locale, as the tests expect
// them unless they ask for another language.
inline QProcessEnvironment NoDisplay()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name :
         {"DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "QT_QPA_PLATFORM", "XAUTHORITY"})
        env.remove(QString::fromLatin1(name));
    return InLanguage(env, QStringLiteral("ru_RU.UTF-8"));
}

// input goes to standard input, which is then closed (a pipe, never a terminal).
inline ProgramResult RunProgram(const QStringList& arguments, const QString& directory,
                                const QByteArray& input = {}, const QProcessEnvironment& env = NoDisplay())
{
    QProcess process;
    process.setProgram(kProgram);
    process.setArguments(arguments);
    process.setWorkingDirectory(directory);
    process.setProcessEnvironment(env);
    process.start();
    if (!process.waitForStarted(10000)) {
        ADD_FAILURE() << "the program did not start: " << process.errorString().toStdString();
        return {};
    }
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "the program did not finish";
    }
    ProgramResult result;
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// Another program of the system (md5sum, a shell), the same way, speaking
// English unless asked otherwise: what the tests compare with is then the same
// on every machine, whichever locales it has.
inline ProgramResult
RunTool(const QString& tool, const QStringList& arguments, const QString& directory,
        const QByteArray& input = {},
        const QProcessEnvironment& env = InLanguage(QProcessEnvironment::systemEnvironment(),
                                                    QStringLiteral("C.UTF-8")))
{
    QProcess process;
    process.setProgram(tool);
    process.setProcessEnvironment(env);
    process.setArguments(arguments);
    process.setWorkingDirectory(directory);
    process.start();
    if (!process.waitForStarted(10000)) {
        ADD_FAILURE() << tool.toStdString() << " did not start";
        return {};
    }
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(60000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

// The system's text for error as the program says it, in the language
// NoDisplay() gives it: Russian where that locale is installed, else the C
// locale's English.
inline std::string ProgramsReason(int error)
{
    locale_t locale = ::newlocale(LC_ALL_MASK, "ru_RU.UTF-8", locale_t(nullptr));
    if (locale == locale_t(nullptr))
        locale = ::newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    const std::string reason = ::strerror_l(error, locale);
    ::freelocale(locale);
    return reason;
}

inline std::string Show(const QByteArray& bytes)
{
    return bytes.toStdString();
}
