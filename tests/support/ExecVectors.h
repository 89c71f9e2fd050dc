// The argument and environment vectors that execve takes, made whole before a
// fork, so that the child does nothing between fork and exec but call it.
#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QStringList>

#include <utility>
#include <vector>

class ExecVectors {
public:
    ExecVectors(std::vector<QByteArray> words, const QProcessEnvironment& env) : words_(std::move(words))
    {
        for (const QString& entry : env.toStringList())
            variables_.push_back(entry.toUtf8());
        for (QByteArray& word : words_)
            argv_.push_back(word.data());
        argv_.push_back(nullptr);
        for (QByteArray& variable : variables_)
            envp_.push_back(variable.data());
        envp_.push_back(nullptr);
    }
    ExecVectors(const ExecVectors&) = delete;
    ExecVectors& operator=(const ExecVectors&) = delete;

    char* const* argv() const { return argv_.data(); }
    char* const* envp() const { return envp_.data(); }

private:
    std::vector<QByteArray> words_;
    std::vector<QByteArray> variables_;
    std::vector<char*> argv_;
    std::vector<char*> envp_;
};
