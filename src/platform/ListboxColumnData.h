#pragma once
// One cell of a list row: its text and a tag of any kind. Fixed once made.

#include <QString>

#include <any>

class ListboxColumnData {
public:
    ListboxColumnData(QString text, std::any tag) : mText(std::move(text)), mTag(std::move(tag)) {}

    const QString& Text() const { return mText; }
    const std::any& Tag() const { return mTag; }

private:
    QString mText;
    std::any mTag;
};
