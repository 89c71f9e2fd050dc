// What the window's own RC4 run makes of a file: the reference the command
// line's runs are held to.
#pragma once

#include "FakeWindow.h"
#include "Rc4Run.h"
#include "TestFiles.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// What the window's run makes of content under key, on a copy of its own; the
// run must show no message.
inline QByteArray WindowRun(const QByteArray& content, const QString& key)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("copy"));
    EXPECT_TRUE(WriteFile(path, content));
    FakeWindow window;
    window.file = path;
    window.key = key;
    RC4FileRun(window);
    EXPECT_TRUE(window.messages.isEmpty()) << window.messages.join(' ').toStdString();
    return ReadFile(path);
}
