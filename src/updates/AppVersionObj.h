#pragma once
// A version number of up to four parts (major, minor, patch, build), read leniently from a dotted
// text, and compared number by number: the update check's test of whether an offered version is
// later than the running one.

#include <QString>

#include <cstdint>
#include <memory>

namespace Updates {

class AppVersionObj {
public:
    explicit AppVersionObj(const QString& text);

    static std::shared_ptr<AppVersionObj> FromString(const QString& text);
    static std::shared_ptr<AppVersionObj> FromValues(int64_t major, int64_t minor, int64_t patch);

    // 1 when this version is later than other, 0 when equal, -1 when earlier or other is none.
    int Operator_Compare(const AppVersionObj* other) const;
    int Operator_Compare(const QString& text) const;

    int64_t Major() const { return mMajor; }
    int64_t Minor() const { return mMinor; }
    int64_t Patch() const { return mPatch; }
    int64_t NonReleaseVersion() const { return mNonReleaseVersion; }

private:
    void convertString(const QString& text);

    int64_t mMajor = 0;
    int64_t mMinor = 0;
    int64_t mPatch = 0;
    int64_t mNonReleaseVersion = 0;
};

}  // namespace Updates
