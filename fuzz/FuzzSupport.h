#pragma once
// What every fuzz target shares. One input runs inside the process: the command-line tools and the
// keychain answer from memory (ScriptedTools.cpp, ScriptedKeychain.cpp take the place of the real
// ones at link time), and the files the code reads live in a private HOME made once per process.
//
// A target defines Fuzz::TestOneInput; libFuzzer's entry points are in FuzzSupport.cpp. After each
// input they settle what the application's event loop would after an event (the autoreleased objects,
// the deletes Qt deferred), so that every input ends with as many blocks freed as allocated and the
// leak check after each input holds. A target whose code keeps process-wide state brings that state
// back to its starting point at the end of its input for the same reason.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace Fuzz {

// One input. The answer is libFuzzer's: 0, or -1 to keep the input out of the corpus.
int TestOneInput(const uint8_t* data, size_t size);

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
