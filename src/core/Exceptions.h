#pragma once
// The failure kinds of the whole system. Catching RuntimeException catches every other.

#include <QString>
#include <exception>
#include <string>

class RuntimeException : public std::exception {
public:
    explicit RuntimeException(QString message = {}, long long errorNumber = 0)
        : mMessage(std::move(message)), mErrorNumber(errorNumber), mWhat(mMessage.toStdString()) {}
    ~RuntimeException() override = default;

    const QString& Message() const { return mMessage; }
    long long ErrorNumber() const { return mErrorNumber; }
    // The type name that the log writes for an exception nothing caught.
    virtual const char* TypeName() const { return "RuntimeException"; }
    const char* what() const noexcept override { return mWhat.c_str(); }

private:
    QString mMessage;
    long long mErrorNumber;
    std::string mWhat;
};

#define CVT_DECLARE_EXCEPTION(Name)                                                          \
    class Name : public RuntimeException {                                                   \
    public:                                                                                  \
        using RuntimeException::RuntimeException;                                            \
        const char* TypeName() const override { return #Name; }                              \
    };

CVT_DECLARE_EXCEPTION(NilObjectException)
CVT_DECLARE_EXCEPTION(IOException)
CVT_DECLARE_EXCEPTION(OutOfBoundsException)
CVT_DECLARE_EXCEPTION(UnsupportedOperationException)
CVT_DECLARE_EXCEPTION(UnsupportedFormatException)
CVT_DECLARE_EXCEPTION(InvalidArgumentException)
CVT_DECLARE_EXCEPTION(KeyNotFoundException)
CVT_DECLARE_EXCEPTION(JSONException)
CVT_DECLARE_EXCEPTION(XMLException)
CVT_DECLARE_EXCEPTION(IllegalCastException)
CVT_DECLARE_EXCEPTION(KeychainException)

namespace ObjC {
// The program's own exception class, raised by the run-time class builder and the object runtime.
class ObjCException : public RuntimeException {
public:
    using RuntimeException::RuntimeException;
    const char* TypeName() const override { return "ObjC.ObjCException"; }
};
}  // namespace ObjC

#undef CVT_DECLARE_EXCEPTION
