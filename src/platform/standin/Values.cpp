// NSNumber (booleans, integers, reals) and NSDate.

#include "platform/standin/Standins.h"

#include <QDateTime>
#include <QTimeZone>

#include <cmath>

namespace objc::standin {

namespace {
// Seconds between 1970-01-01 and 2001-01-01, the platform's reference date.
constexpr double kReferenceFrom1970 = 978307200.0;

// The kind decides which field counts: real for Real, integer for the other two, with the unused
// one left at zero. The result is autoreleased, so a caller that keeps it must retain it.
id MakeNumber(NumberObject::Kind kind, long long i, double r) {
    id n = class_createInstance(NSClassFromString("NSNumber"));
    auto& s = ivars<NumberObject>(n);
    s.kind = kind;
    s.integer = i;
    s.real = r;
    return autorelease(n);
}

// A real is cut toward zero, not rounded: 2.9 gives 2 and -2.9 gives -2.
long long IntegerOf(id self) {
    const auto& n = ivars<NumberObject>(self);
    return n.kind == NumberObject::Kind::Real ? static_cast<long long>(n.real) : n.integer;
}

// Integers beyond 2^53 may lose their last digits here: 9007199254740993 becomes 9007199254740992.
double RealOf(id self) {
    const auto& n = ivars<NumberObject>(self);
    return n.kind == NumberObject::Kind::Real ? n.real : double(n.integer);
}

// Dividing by 1000.0 keeps the milliseconds as a fraction: a clock at 978307200500 ms gives 0.5.
double Now() {
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - kReferenceFrom1970;
}
}  // namespace

// A boolean is kept as integer 1 or 0, so the readers need no case of their own for it and its
// description is "1" or "0".
id Number(bool value) {
    return MakeNumber(NumberObject::Kind::Boolean, value ? 1 : 0, 0);
}
id Number(long long value) {
    return MakeNumber(NumberObject::Kind::Integer, value, 0);
}
id Number(double value) {
    return MakeNumber(NumberObject::Kind::Real, 0, value);
}

// Takes seconds from the 2001 reference date, negative for earlier moments; callers with
// 1970-based seconds subtract kReferenceFrom1970 first. Autoreleased like the numbers.
id Date(double sinceReferenceDate) {
    id d = class_createInstance(NSClassFromString("NSDate"));
    ivars<DateObject>(d).sinceReferenceDate = sinceReferenceDate;
    return autorelease(d);
}

// Has to run before the first Number or Date call, as both find their class by name.
void RegisterValues() {
    Class num = DefineClass<NumberObject>("NSNumber", "NSObject");
    AddClassMethod<id(bool)>(num, "numberWithBool:", [](id, bool v) { return Number(v); });
    AddClassMethod<id(NSInteger)>(num, "numberWithInteger:", [](id, NSInteger v) { return Number((long long)v); });
    AddClassMethod<id(long long)>(num, "numberWithLongLong:", [](id, long long v) { return Number(v); });
    // The cast picks the long long overload; a plain int converts equally well to bool, long long
    // and double, and the call would be ambiguous.
    AddClassMethod<id(int)>(num, "numberWithInt:", [](id, int v) { return Number((long long)v); });
    AddClassMethod<id(double)>(num, "numberWithDouble:", [](id, double v) { return Number(v); });
    // Tested as a real, so 0.5 is true although its integerValue is 0.
    AddMethod<bool()>(num, "boolValue", [](id self) { return RealOf(self) != 0; });
    AddMethod<NSInteger()>(num, "integerValue", [](id self) { return NSInteger(IntegerOf(self)); });
    AddMethod<long long()>(num, "longLongValue", [](id self) { return IntegerOf(self); });
    AddMethod<int()>(num, "intValue", [](id self) { return int(IntegerOf(self)); });
    AddMethod<double()>(num, "doubleValue", [](id self) { return RealOf(self); });
    AddMethod<bool(id)>(num, "isEqualToNumber:", [](id self, id other) { return ObjectsEqual(self, other); });
    // No method registered here changes a number, so a copy can be the same object with one more
    // reference, which the caller owns.
    AddMethod<id()>(num, "copy", [](id self) { return retain(self); });
    AddMethod<id()>(num, "description", [](id self) {
        const auto& n = ivars<NumberObject>(self);
        // Seventeen significant digits let any double be read back exactly, at the price of output
        // such as 0.10000000000000001 for 0.1.
        if (n.kind == NumberObject::Kind::Real) return String(QString::number(n.real, 'g', 17));
        return String(QString::number(n.integer));
    });

    Class date = DefineClass<DateObject>("NSDate", "NSObject");
    AddClassMethod<id()>(date, "date", [](id) { return Date(Now()); });
    AddClassMethod<id(double)>(date, "dateWithTimeIntervalSince1970:", [](id, double s) {
        return Date(s - kReferenceFrom1970);
    });
    AddClassMethod<id(double)>(date, "dateWithTimeIntervalSinceReferenceDate:", [](id, double s) { return Date(s); });
    // Sets the current time in place, so a date made by alloc and init matches one from the "date"
    // class method.
    AddMethod<id()>(date, "init", [](id self) {
        ivars<DateObject>(self).sinceReferenceDate = Now();
        return self;
    });
    AddMethod<double()>(date, "timeIntervalSinceReferenceDate", [](id self) {
        return ivars<DateObject>(self).sinceReferenceDate;
    });
    AddMethod<double()>(date, "timeIntervalSince1970", [](id self) {
        return ivars<DateObject>(self).sinceReferenceDate + kReferenceFrom1970;
    });
    AddMethod<bool(id)>(date, "isEqualToDate:", [](id self, id other) { return ObjectsEqual(self, other); });
    AddMethod<id()>(date, "copy", [](id self) { return retain(self); });
    AddMethod<id()>(date, "description", [](id self) {
        const double s = ivars<DateObject>(self).sinceReferenceDate + kReferenceFrom1970;
        // Rounds down so that times before 1970 fall in the right second: -0.5 becomes -1, shown
        // as 1969-12-31 23:59:59, where a bare cast would give 0 and the next day. The UTC zone is
        // what makes the fixed +0000 below true.
        const QDateTime t = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(s)), QTimeZone::utc());
        return String(t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000")));
    });
}

}  // namespace objc::standin
