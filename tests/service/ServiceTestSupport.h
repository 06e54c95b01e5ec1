#pragma once
// Small helpers shared by the service's tests: teams in the credentials list without a keychain,
// a recording stand-in for tokenquill, and a bus receiver that records every message.

#include "service/APILogin.h"
#include "shell/Messaging.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <any>
#include <memory>
#include <vector>

namespace ServiceTest {

// No Secret Service on the bus: the credentials list works in memory and nothing reaches a keyring
// that other tests share. Call before anything talks to the bus.
inline void WithoutKeychain(const QString& root) {
    qputenv("DBUS_SESSION_BUS_ADDRESS", QFile::encodeName(QStringLiteral("unix:path=") + root + QStringLiteral("/no-bus")));
}

inline std::shared_ptr<Apple::APILogin> Team(const QString& teamID, const QString& keyID = QStringLiteral("KEY1"),
                                             const QString& issuer = QStringLiteral("ISSUER1"),
                                             const QByteArray& key = QByteArray("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----"),
                                             const QString& nickname = QStringLiteral("Team")) {
    return std::make_shared<Apple::APILogin>(issuer, keyID, nickname, teamID, key);
}

// A P-256 key in PKCS#8 PEM, made with openssl.
inline QByteArray MakeKey(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("openssl"), {QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("EC"),
                                        QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:P-256"),
                                        QStringLiteral("-out"), path});
    p.waitForFinished(-1);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// A stand-in for tokenquill: a shell script in dir, which CVT_TOOL_TOKENQUILL names, that numbers its
// runs, records each run's arguments (NUL-separated, file runN), counts it (Runs()) and, while it is
// held, does not go on (a signer that hangs); then it runs the body, in which $n is the run's number.
class SignerScript {
public:
    int Runs() const {
        QFile f(mDir + QStringLiteral("/count"));
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toInt() : 0;
    }
    QStringList Arguments(int run) const {
        QFile f(mDir + QStringLiteral("/run%1").arg(run));
        if (!f.open(QIODevice::ReadOnly)) return {};
        QByteArray all = f.readAll();
        all.chop(1);
        QStringList out;
        for (const QByteArray& a : all.split('\0')) out.append(QString::fromUtf8(a));
        return out;
    }
    // While held, a run that has started (Runs() counts it) does not end.
    void Hold(bool on) {
        QFile f(mDir + QStringLiteral("/hold"));
        if (on)
            f.open(QIODevice::WriteOnly);
        else
            f.remove();
    }

protected:
    SignerScript(const QString& dir, const QByteArray& body) : mDir(dir) {
        QDir().mkpath(dir);
        const QString script = dir + QStringLiteral("/tokenquill");
        QFile f(script);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write("#!/bin/sh\n"
                "dir=$(dirname \"$0\")\n"
                "n=$(cat \"$dir/count\" 2>/dev/null || echo 0); n=$((n+1))\n"
                "printf '%s\\0' \"$@\" > \"$dir/run$n\"; echo $n > \"$dir/count\"\n"
                "while [ -e \"$dir/hold\" ]; do sleep 0.02; done\n" +
                body);
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("CVT_TOOL_TOKENQUILL", QFile::encodeName(script));
    }

    QString mDir;
};

// A recording stand-in: it also records the key file's bytes (runN.key) and every ".p8" file under
// TMPDIR (runN.files) as the run signs, prints "  <token>N\n" and exits with the status in the file
// "status" (0 when missing). Like a tool whose libraries warn, it also writes a line on standard
// error, which must never become part of the token.
class RecordingSigner : public SignerScript {
public:
    explicit RecordingSigner(const QString& dir)
        : SignerScript(dir,
                       "prev=\n"
                       "for a in \"$@\"; do if [ \"x$prev\" = \"x-key\" ]; then cat \"$a\" > \"$dir/run$n.key\"; fi; prev=$a; done\n"
                       "find \"${TMPDIR:-/tmp}\" -name '*.p8' > \"$dir/run$n.files\" 2>/dev/null\n"
                       "status=$(cat \"$dir/status\" 2>/dev/null || echo 0)\n"
                       "echo 'tokenquill: a warning on standard error' >&2\n"
                       "if [ \"$status\" = 0 ]; then printf '  hdr.pay.sig%s\\n' \"$n\"; fi\n"
                       "exit $status\n") {}
    QByteArray KeyAt(int run) const {
        QFile f(mDir + QStringLiteral("/run%1.key").arg(run));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The key files on disk while that run signed ("<missing>" when the run recorded nothing).
    QByteArray KeyFilesAt(int run) const {
        QFile f(mDir + QStringLiteral("/run%1.files").arg(run));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    void SetStatus(int status) {
        QFile f(mDir + QStringLiteral("/status"));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(QByteArray::number(status));
    }
};

// The real tokenquill at that path behind a script that counts and holds its runs; the real one is
// used again once this goes.
class HeldSigner : public SignerScript {
public:
    HeldSigner(const QString& dir, const QString& real)
        : SignerScript(dir, "exec \"" + QFile::encodeName(real) + "\" \"$@\"\n") {}
    ~HeldSigner() {
        Hold(false);
        qunsetenv("CVT_TOOL_TOKENQUILL");
    }
};

// A stand-in whose run is the given shell text (after the counting and holding of SignerScript):
// what it writes is what tokenquill would have written. The real tokenquill is used again once this
// goes.
class ScriptedSigner : public SignerScript {
public:
    ScriptedSigner(const QString& dir, const QByteArray& body) : SignerScript(dir, body) {}
    ~ScriptedSigner() {
        Hold(false);
        qunsetenv("CVT_TOOL_TOKENQUILL");
    }
};

// The same key in the form that tokenquill cannot read ("EC PRIVATE KEY", not PKCS#8).
inline QByteArray TraditionalForm(const QByteArray& pkcs8) {
    QProcess p;
    p.start(QStringLiteral("openssl"), {QStringLiteral("pkey"), QStringLiteral("-traditional")});
    if (!p.waitForStarted()) return {};
    p.write(pkcs8);
    p.closeWriteChannel();
    p.waitForFinished(-1);
    const QByteArray out = p.readAllStandardOutput();
    return out.startsWith("-----BEGIN EC PRIVATE KEY-----") ? out : QByteArray();
}

// Shell text for a signer that writes what tokenquill must never pass on, by name: a flood of one
// 100 MB line of token characters, a header after the token, two lines, two parts, characters
// outside base64url, nothing. Each ends with status 0.
inline QList<QPair<const char*, QByteArray>> OutputsThatAreNoToken() {
    return {{"100 MB on one line", "printf 'hdr.pay.'; head -c 100000000 /dev/zero | tr '\\0' A\n"},
            {"a header after the token", "printf 'hdr.pay.sig\\r\\nX-Evil: 1\\n'\n"},
            {"two lines", "printf 'hdr.pay.sig\\nhdr.pay.sig\\n'\n"},
            {"two parts", "printf 'hdr.pay\\n'\n"},
            {"not base64url", "printf 'hdr.pay.si+g/A=\\n'\n"},
            {"nothing", "exit 0\n"}};
}

// Records every message of the bus in arrival order.
class Recorder : public Messaging::MessageReceiver {
public:
    void Message(const QString& key, const std::any& value) override { messages.append({key, value}); }
    QStringList Keys() const {
        QStringList keys;
        for (const auto& m : messages) keys.append(m.first);
        return keys;
    }
    // The value of the first message with key, or an empty value.
    std::any Value(const QString& key) const {
        for (const auto& m : messages)
            if (m.first == key) return m.second;
        return {};
    }
    QList<QPair<QString, std::any>> messages;
};

}  // namespace ServiceTest
