#pragma once
// What every fuzz target shares. One input runs inside the process: the command-line tools and the
// keychain answer from memory (ScriptedTools.cpp, ScriptedKeychain.cpp take the place of the real
// ones at link time), and the files the code reads live in a private HOME made once per process.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace Fuzz {

// The input as bytes, without a copy.
QByteArray Bytes(const uint8_t* data, size_t size);

// The input cut at NUL bytes into exactly count parts; missing parts are empty, the last part keeps
// any further NUL bytes.
QList<QByteArray> Parts(const QByteArray& input, int count);

// Stops the run with the message when a property of the code does not hold, so that libFuzzer keeps
// the input as a crash.
void Require(bool condition, const char* what);

// What every tool run answers: its output for the tool's name and arguments, exit status 0.
using ToolAnswer = std::function<QString(const QString& name, const QStringList& arguments)>;
void SetToolAnswer(ToolAnswer answer);

// The credentials item of the keychain: null for none. Password() stores into it.
void SetKeychainItem(const QByteArray* text);
const QByteArray* KeychainItem();

}  // namespace Fuzz
