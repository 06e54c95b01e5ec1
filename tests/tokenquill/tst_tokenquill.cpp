#include "TestMain.h"
#include "TokenFixtures.h"

#include "jwt.h"
#include "signature.h"

#include <QTemporaryDir>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/pem.h>

#include <unistd.h>

using namespace TokenFixtures;
using signature::Error;

Q_DECLARE_METATYPE(TokenFixtures::KeyKind)
Q_DECLARE_METATYPE(signature::Error)

namespace {

std::string Std(const QByteArray& b) { return std::string(b.constData(), size_t(b.size())); }
QByteArray QB(const std::string& s) { return QByteArray(s.data(), qsizetype(s.size())); }

// A DER INTEGER of an unsigned big-endian value, written by hand: a leading zero byte only
// when the top bit is set.
QByteArray DerInteger(QByteArray value) {
    while (value.size() > 1 && value[0] == '\0')
        value.remove(0, 1);
    if (static_cast<unsigned char>(value[0]) & 0x80)
        value.prepend('\0');
    return QByteArray(1, 0x02) + QByteArray(1, char(value.size())) + value;
}

QByteArray DerSequence(const QByteArray& body) {
    QByteArray head(1, 0x30);
    if (body.size() < 128) {
        head.append(char(body.size()));
    } else {
        head.append(char(0x81));
        head.append(char(body.size()));
    }
    return head + body;
}

QByteArray Bytes(int count, unsigned char first, unsigned char fill = 0x5a) {
    QByteArray b(count, char(fill));
    if (count > 0)
        b[0] = char(first);
    return b;
}

QByteArray LeftPad(const QByteArray& minimal, int n) { return QByteArray(n - minimal.size(), '\0') + minimal; }

struct BnFree { void operator()(BIGNUM* b) const { BN_clear_free(b); } };
using Bn = std::unique_ptr<BIGNUM, BnFree>;

QByteArray BnBytes(const BIGNUM* b) {
    QByteArray out(BN_num_bytes(b), '\0');
    BN_bn2bin(b, reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

}  // namespace

class TestTokenquill : public QObject {
    Q_OBJECT

    QTemporaryDir mDir;

private slots:
    void base64Url_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("one byte, two chars") << QByteArray("f") << QByteArray("Zg");
        QTest::newRow("two bytes, three chars") << QByteArray("fo") << QByteArray("Zm8");
        QTest::newRow("three bytes, no padding") << QByteArray("foo") << QByteArray("Zm9v");
        QTest::newRow("slash becomes underscore") << QByteArray("???") << QByteArray("Pz8_");
        QTest::newRow("plus becomes dash") << QByteArray("\xfb\xef\xbe") << QByteArray("----");
        QTest::newRow("both") << QByteArray("\xfb\xff\xbf") << QByteArray("-_-_");
        QTest::newRow("NUL bytes") << QByteArray("\0\0", 2) << QByteArray("AAA");
    }
    void base64Url() {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, expected);
        QCOMPARE(QB(signature::Base64URL(Std(bytes))), expected);
        QCOMPARE(Base64Url(bytes), expected);
    }

    void curveByteSize_data() {
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("bytes");
        QTest::newRow("P-256") << 256 << 32;
        QTest::newRow("P-384") << 384 << 48;
        QTest::newRow("P-521 rounds up") << 521 << 66;
        QTest::newRow("one bit over") << 257 << 33;
        QTest::newRow("one bit under") << 255 << 32;
    }
    void curveByteSize() {
        QFETCH(int, bits);
        QFETCH(int, bytes);
        QCOMPARE(int(signature::CurveByteSize(bits)), bytes);
    }

    // r and s built by hand, in the widths a signature can have; each must come out at n bytes.
    void rawFromDerPads_data() {
        QTest::addColumn<QByteArray>("r");
        QTest::addColumn<QByteArray>("s");
        QTest::addColumn<int>("n");
        QTest::newRow("full width, top bits set") << Bytes(32, 0xff) << Bytes(32, 0x80) << 32;
        QTest::newRow("r top byte zero") << Bytes(31, 0x7f) << Bytes(32, 0xc3) << 32;
        QTest::newRow("s top byte zero") << Bytes(32, 0x91) << Bytes(31, 0xa0) << 32;
        QTest::newRow("r two zero bytes") << Bytes(30, 0x01) << Bytes(32, 0x40) << 32;
        QTest::newRow("tiny r and s") << Bytes(1, 0x01) << Bytes(1, 0x80) << 32;
        QTest::newRow("P-521 widths") << Bytes(66, 0x01) << Bytes(65, 0xff) << 66;
    }
    void rawFromDerPads() {
        QFETCH(QByteArray, r);
        QFETCH(QByteArray, s);
        QFETCH(int, n);
        const QByteArray der = DerSequence(DerInteger(r) + DerInteger(s));
        const auto raw = signature::RawFromDer(Std(der), size_t(n));
        QVERIFY(raw.has_value());
        QCOMPARE(QB(*raw), LeftPad(r, n) + LeftPad(s, n));
    }

    void rawFromDerRefuses_data() {
        QTest::addColumn<QByteArray>("der");
        QTest::addColumn<int>("n");
        QTest::newRow("r wider than n") << DerSequence(DerInteger(Bytes(33, 0x01)) + DerInteger(Bytes(32, 0x01))) << 32;
        QTest::newRow("s wider than n") << DerSequence(DerInteger(Bytes(32, 0x01)) + DerInteger(Bytes(33, 0x7f))) << 32;
        QTest::newRow("trailing bytes") << DerSequence(DerInteger(Bytes(32, 0x01)) + DerInteger(Bytes(32, 0x01))) + "x" << 32;
        QTest::newRow("not DER") << QByteArray("not a signature") << 32;
        QTest::newRow("empty") << QByteArray() << 32;
    }
    void rawFromDerRefuses() {
        QFETCH(QByteArray, der);
        QFETCH(int, n);
        QVERIFY(!signature::RawFromDer(Std(der), size_t(n)).has_value());
    }

    // A genuine P-256 signature whose r (or s) has a zero top byte, made on purpose: the nonce k is
    // searched from 1 upward until the value is short, and s is computed by hand from the key.
    void shortValueSignatureVerifies_data() {
        QTest::addColumn<bool>("shortR");
        QTest::newRow("r short") << true;
        QTest::newRow("s short") << false;
    }
    void shortValueSignatureVerifies() {
        QFETCH(bool, shortR);
        const Key key = MakeKey(KeyKind::P256, mDir.path(), QStringLiteral("short.p8"));
        QVERIFY(!key.path.isEmpty());
        QFile f(key.path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray pem = f.readAll();
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())), BIO_free);
        std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
            PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
        QVERIFY(pkey);
        BIGNUM* dRaw = nullptr;
        QVERIFY(EVP_PKEY_get_bn_param(pkey.get(), OSSL_PKEY_PARAM_PRIV_KEY, &dRaw));
        Bn d(dRaw);

        std::unique_ptr<EC_GROUP, decltype(&EC_GROUP_free)> group(
            EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1), EC_GROUP_free);
        std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx(BN_CTX_new(), BN_CTX_free);
        std::unique_ptr<EC_POINT, decltype(&EC_POINT_free)> point(EC_POINT_new(group.get()), EC_POINT_free);
        const BIGNUM* order = EC_GROUP_get0_order(group.get());

        const QByteArray input = "eyJhbGciOiJFUzI1NiJ9.e30";
        unsigned char digest[32];
        QVERIFY(EVP_Digest(input.constData(), size_t(input.size()), digest, nullptr, EVP_sha256(), nullptr));
        Bn z(BN_bin2bn(digest, 32, nullptr));

        Bn k(BN_new()), x(BN_new()), r(BN_new()), s(BN_new()), t(BN_new());
        bool found = false;
        for (unsigned long i = 1; i < 200000 && !found; ++i) {
            BN_set_word(k.get(), i);
            QVERIFY(EC_POINT_mul(group.get(), point.get(), k.get(), nullptr, nullptr, ctx.get()));
            QVERIFY(EC_POINT_get_affine_coordinates(group.get(), point.get(), x.get(), nullptr, ctx.get()));
            QVERIFY(BN_nnmod(r.get(), x.get(), order, ctx.get()));
            if (shortR && BN_num_bytes(r.get()) >= 32)
                continue;
            // s = k^-1 (z + r d) mod order
            QVERIFY(BN_mod_mul(t.get(), r.get(), d.get(), order, ctx.get()));
            QVERIFY(BN_mod_add(t.get(), t.get(), z.get(), order, ctx.get()));
            QVERIFY(BN_mod_inverse(s.get(), k.get(), order, ctx.get()));
            QVERIFY(BN_mod_mul(s.get(), s.get(), t.get(), order, ctx.get()));
            found = shortR || BN_num_bytes(s.get()) < 32;
        }
        QVERIFY(found);

        const QByteArray rBytes = BnBytes(r.get());
        const QByteArray sBytes = BnBytes(s.get());
        QVERIFY((shortR ? rBytes : sBytes).size() < 32);
        const QByteArray der = DerSequence(DerInteger(rBytes) + DerInteger(sBytes));
        const auto raw = signature::RawFromDer(Std(der), 32);
        QVERIFY(raw.has_value());
        QCOMPARE(raw->size(), size_t(64));
        QCOMPARE(raw->at(shortR ? 0 : 32), '\0');
        QCOMPARE(QB(*raw), LeftPad(rBytes, 32) + LeftPad(sBytes, 32));
        const QString why = VerifyRaw(input, QB(*raw), key.publicPem, 32);
        QVERIFY2(why.isEmpty(), qPrintable(why));
        // Unpadded, the same integers would be read as other values and fail.
        QVERIFY(!VerifyRaw(input, (rBytes + sBytes).leftJustified(64, '\0'), key.publicPem, 32).isEmpty());
    }

    void signsEveryKeyForm_data() {
        QTest::addColumn<KeyKind>("kind");
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("segmentLength");
        QTest::newRow("P-256 as Apple writes it") << KeyKind::P256 << 32 << 86;
        QTest::newRow("no final line break") << KeyKind::P256NoFinalBreak << 32 << 86;
        QTest::newRow("text before the block") << KeyKind::P256CommentFirst << 32 << 86;
        QTest::newRow("second block after it") << KeyKind::P256SecondBlock << 32 << 86;
        QTest::newRow("CR LF line ends") << KeyKind::P256Crlf << 32 << 86;
        QTest::newRow("P-384") << KeyKind::P384 << 48 << 128;
        QTest::newRow("P-521") << KeyKind::P521 << 66 << 176;
        QTest::newRow("no public point in the key") << KeyKind::P256NoPublic << 32 << 86;
    }
    void signsEveryKeyForm() {
        QFETCH(KeyKind, kind);
        QFETCH(int, n);
        QFETCH(int, segmentLength);
        const Key key = MakeKey(kind, mDir.path(), QStringLiteral("AuthKey_%1.p8").arg(int(kind)));
        QVERIFY(!key.path.isEmpty());
        const QByteArray header = R"({"alg":"ES256","kid":"2X9R4HXF34","typ":"JWT"})";
        const QByteArray payload = R"({"iss":"57246542-96fe-1a63-e053-0824d011072a","exp":1700000120,"aud":"appstoreconnect-v1"})";
        // Several runs, so that a signature with a short r or s would show a wrong length too.
        for (int run = 0; run < 8; ++run) {
            const signature::Result token = jwt::Token(Std(header), Std(payload), Std(QFile::encodeName(key.path)));
            QVERIFY(token.Ok());
            const QByteArray text = QB(token.text);
            QCOMPARE(int(text.split('.').value(2).size()), segmentLength);
            const QString why = VerifyToken(text, header, payload, key.publicPem, n);
            QVERIFY2(why.isEmpty(), qPrintable(why));
        }
    }

    void secondBlockIsIgnored() {
        const Key key = MakeKey(KeyKind::P256SecondBlock, mDir.path(), QStringLiteral("two.p8"));
        QVERIFY(!key.path.isEmpty());
        QFile f(key.path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray both = f.readAll();
        const QByteArray second = both.mid(both.indexOf("-----BEGIN", 1));
        const QByteArray secondPublic = Openssl({"pkey", "-pubout"}, second);
        QVERIFY(!secondPublic.isEmpty());
        const signature::Result token = jwt::Token("{}", "{}", Std(QFile::encodeName(key.path)));
        QVERIFY(token.Ok());
        QVERIFY(VerifyToken(QB(token.text), "{}", "{}", key.publicPem, 32).isEmpty());
        QVERIFY(!VerifyToken(QB(token.text), "{}", "{}", secondPublic, 32).isEmpty());
    }

    void headerAndPayloadAreTakenByteForByte_data() {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QByteArray>("start");
        QTest::newRow("both empty") << QByteArray() << QByteArray() << QByteArray("..");
        QTest::newRow("not JSON, spaces kept") << QByteArray(" { \"b\":1, \"a\":2 } ") << QByteArray("x")
                                                << QByteArray("IHsgImIiOjEsICJhIjoyIH0g.eA.");
        QTest::newRow("URL alphabet") << QByteArray("<<?\?\?>>") << QByteArray("\xfb\xef\xbe")
                                      << QByteArray("PDw_Pz8-Pg.----.");
        QTest::newRow("UTF-8") << QByteArray("{\"kid\":\"\xc3\xa9\"}") << QByteArray("{}")
                               << QByteArray("eyJraWQiOiLDqSJ9.e30.");
    }
    void headerAndPayloadAreTakenByteForByte() {
        QFETCH(QByteArray, header);
        QFETCH(QByteArray, payload);
        QFETCH(QByteArray, start);
        const Key key = MakeKey(KeyKind::P256, mDir.path(), QStringLiteral("bytes.p8"));
        QVERIFY(!key.path.isEmpty());
        const signature::Result token = jwt::Token(Std(header), Std(payload), Std(QFile::encodeName(key.path)));
        QVERIFY(token.Ok());
        const QByteArray text = QB(token.text);
        QVERIFY2(text.startsWith(start), text.constData());
        QVERIFY(!text.contains('='));
        const QString why = VerifyToken(text, header, payload, key.publicPem, 32);
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }

    void failures_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<Error>("error");
        const QString dir = mDir.path();
        const auto key = [&](KeyKind kind, const char* name) {
            const Key k = MakeKey(kind, dir, QString::fromLatin1(name));
            return k.path.isEmpty() ? QStringLiteral("/fixture/not/made") : k.path;
        };
        QFile(dir + QStringLiteral("/empty.p8")).open(QIODevice::WriteOnly);
        QTest::newRow("no key given") << QString() << Error::ReadKey;
        QTest::newRow("missing file") << dir + QStringLiteral("/AuthKey_MISSING.p8") << Error::ReadKey;
        QTest::newRow("a folder") << dir << Error::ReadKey;
        QTest::newRow("empty file") << dir + QStringLiteral("/empty.p8") << Error::NoPemBlock;
        QTest::newRow("no PEM block") << key(KeyKind::TextOnly, "text.p8") << Error::NoPemBlock;
        QTest::newRow("block holds no key") << key(KeyKind::GarbageBlock, "garbage.p8") << Error::NotPkcs8;
        QTest::newRow("SEC 1 EC key") << key(KeyKind::Sec1Ec, "sec1.p8") << Error::NotPkcs8;
        QTest::newRow("PKCS#1 RSA key") << key(KeyKind::RsaPkcs1, "rsa1.p8") << Error::NotPkcs8;
        QTest::newRow("encrypted PKCS#8") << key(KeyKind::EncryptedPkcs8, "enc.p8") << Error::NotPkcs8;
        QTest::newRow("PKCS#8 RSA key") << key(KeyKind::RsaPkcs8, "rsa8.p8") << Error::NotEcKey;
        QTest::newRow("Ed25519 key") << key(KeyKind::Ed25519, "ed.p8") << Error::NotEcKey;
        QTest::newRow("private value 0") << key(KeyKind::P256ZeroPrivate, "zero.p8") << Error::InvalidKey;
        QTest::newRow("private value the group order") << key(KeyKind::P256OrderPrivate, "order.p8") << Error::InvalidKey;
        QTest::newRow("public point of another key") << key(KeyKind::P256OtherPublic, "mixed.p8") << Error::InvalidKey;
    }
    void failures() {
        QFETCH(QString, path);
        QFETCH(Error, error);
        QVERIFY(!path.startsWith(QLatin1String("/fixture")));
        const signature::Result token = jwt::Token("{}", "{}", Std(QFile::encodeName(path)));
        QCOMPARE(token.error, error);
        QVERIFY(token.text.empty());
    }

    void unreadableKeyFails() {
        if (::geteuid() == 0)
            QSKIP("file modes do not bind root");
        const Key key = MakeKey(KeyKind::P256, mDir.path(), QStringLiteral("locked.p8"));
        QVERIFY(!key.path.isEmpty());
        QVERIFY(QFile::setPermissions(key.path, QFileDevice::Permissions()));
        const signature::Result token = jwt::Token("{}", "{}", Std(QFile::encodeName(key.path)));
        QCOMPARE(token.error, Error::ReadKey);
    }
};

CVT_TEST_MAIN(TestTokenquill)
#include "tst_tokenquill.moc"
