#pragma once
// Storage and shared helpers of the stand-in platform classes. Only the stand-ins include this;
// everything else reaches them by messages.

#include "core/PositionTable.h"
#include "objc/Runtime.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <utility>
#include <vector>

namespace objc::standin {

struct StringObject : objc_object {
    QString value;
    QByteArray utf8;  // backs UTF8String for as long as the string lives
};

struct NumberObject : objc_object {
    enum class Kind { Boolean, Integer, Real };
    Kind kind = Kind::Integer;
    long long integer = 0;
    double real = 0;
};

struct DateObject : objc_object {
    double sinceReferenceDate = 0;  // seconds since 2001-01-01 00:00:00 UTC
};

struct ArrayObject : objc_object {
    std::vector<id> items;  // each retained
    ~ArrayObject() override;
};

bool ObjectsEqual(id a, id b);
// A hash of the object that ObjectsEqual keeps to: objects it finds equal hash alike.
size_t ObjectHash(id object);

struct DictionaryObject : objc_object {
    ~DictionaryObject() override;
    // Keys and values retained, in insertion order.
    const std::vector<std::pair<id, id>>& Entries() const { return entries; }
    id Find(id key) const;
    // A key the dictionary holds already keeps its place and takes the new value: the later value
    // of a key wins.
    void Set(id key, id value);
    void Remove(id key);
    void RemoveAll();

private:
    size_t PositionOf(id key, size_t hash) const;

    std::vector<std::pair<id, id>> entries;
    // Where each key is in entries: a dictionary of many keys (a large Info.plist) is filled and
    // read in time that grows with its size, not with its square.
    Core::PositionTable positions;
};

struct ErrorObject : objc_object {
    QString domain;
    bool hasDomain = false;
    NSInteger code = 0;
    id userInfo = nullptr;  // retained
    QString description;    // the text the stand-in that made the error chose, if any
    ~ErrorObject() override;
};

struct URLObject : objc_object {
    QUrl url;
};

struct DataObject : objc_object {
    QByteArray bytes;
};

// Platform constants used across the stand-ins.
inline constexpr const char* kCocoaErrorDomain = "NSCocoaErrorDomain";
inline constexpr const char* kLocalizedDescriptionKey = "NSLocalizedDescription";
enum CocoaError : NSInteger {
    kFileNoSuchFile = 4,
    kFileLocking = 255,
    kFileReadUnknown = 256,
    kFileReadNoPermission = 257,
    kFileReadInvalidFileName = 258,
    kFileReadNoSuchFile = 260,
    kFileWriteUnknown = 512,
    kFileWriteNoPermission = 513,
    kFileWriteInvalidFileName = 514,
    kFileWriteFileExists = 516,
    kFileWriteOutOfSpace = 640,
    kFileWriteVolumeReadOnly = 642,
    kFeatureUnsupported = 3328,
    kPropertyListReadCorrupt = 3840,
    kPropertyListReadUnknownVersion = 3841,
    kPropertyListWriteInvalid = 3851,
};

// New objects (autoreleased: the caller borrows them).
id String(const QString& text);
id Number(bool value);
id Number(long long value);
id Number(double value);
id Date(double sinceReferenceDate);
id Url(const QUrl& url);
id FileUrl(const QString& path);  // a directory that exists gets the trailing "/"
id DirectoryUrl(const QString& path);
id Data(const QByteArray& bytes);
id NewInstance(const char* className);  // alloc + init, owned by the caller

QString Text(id string);  // nil (or no string) reads as ""
bool IsString(id object);
// The local path of a file URL; empty for nil or any other URL.
QString LocalPath(id url);

// Errors. FileOperation picks the wording; the code follows from errno and the operation.
enum class FileOperation { Read, Write, Copy, Move, Remove, CreateFolder };
id CocoaErrorWithText(NSInteger code, const QString& description, const QString& path = {});
id FileError(FileOperation op, int errnum, const QString& path, const QString& destination = {});
inline void SetErrorSlot(id* slot, id error) {
    if (slot) *slot = error;
}

// Property lists (libplist). format: 100 XML, 200 binary.
id PropertyListFromData(const QByteArray& bytes, NSUInteger options, NSInteger* format, id* error);
bool DataFromPropertyList(id plist, NSInteger format, QByteArray* out, id* error);

// Registration of each stand-in group, in dependency order (Registry.cpp).
void RegisterNSObject();
void RegisterNSString();
void RegisterValues();       // NSNumber, NSDate
void RegisterCollections();  // NSArray, NSMutableArray, NSDictionary, NSMutableDictionary
void RegisterNSError();
void RegisterNSURL();
void RegisterNSData();
void RegisterNSFileManager();
void RegisterNSBundle();
void RegisterNSPropertyListSerialization();
void RegisterNSProcessInfo();
void RegisterNSFont();

}  // namespace objc::standin
