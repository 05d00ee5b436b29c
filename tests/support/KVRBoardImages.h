#pragma once
// The pictures a board test paints with: a page image and named drawing pictures the test sets directly.
#include <QImage>
#include <map>
#include <string>

#include "board/KVRBoardImageSource.h"

namespace kvrtest {
class BoardImages : public KVRBoardImageSource {
public:
    const QImage* pageImage() const override { return page.isNull() ? nullptr : &page; }
    const QImage* drawingImage(const std::string& name) const override {
        auto it = pictures.find(name);
        return it == pictures.end() ? nullptr : &it->second;
    }
    QImage page;
    std::map<std::string, QImage> pictures;
};
}  // namespace kvrtest
