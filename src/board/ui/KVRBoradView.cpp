/*
 * Shows one board page with its drawings and turns mouse input into board gestures. The page image
 * and the drawings are rendered into a layer cache fed by a paint list that follows the
 * draw-object manager. Each frame copies the visible part of that layer, paints the gesture
 * preview on top, then reports its cost through framePainted. Mouse positions are divided by the
 * zoom factor into board units before the gestures see them. A hidden text field with font and
 * colour buttons serves the text tool. Pasted pictures named by image drawings are fetched once
 * per file name and kept with their load state.
 */
#include "board/ui/KVRBoradView.h"

#include <QColorDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolButton>

#include "app/KVRLog.h"
#include "board/KVRBoardPicture.h"
#include "board/KVRBoardPreviewPainter.h"
#include "board/KVRDrawObject.h"
#include "board/KVRDrawMode.h"
#include "board/KVRDrawObjectManager.h"
#include "board/KVRDrawingTool.h"
#include "board/ui/KVRBoardInputTextField.h"
#include "shell/ui/KVRImages.h"

namespace {
const QColor kGrey(128, 128, 128);
constexpr int kPickerSide = 23;
}  // namespace

// The cache needs the paint list and the paint list needs the renderer, so these members must be
// declared in that order; members are built in declaration order, not initializer order.
KVRBoradView::KVRBoradView(Parts parts, QWidget* parent)
    : QWidget(parent), parts_(std::move(parts)), renderer_(this), paintList_(parts_.manager, renderer_),
      cache_(paintList_, parts_.runLoop, [this] { update(); }),
      gestures_(parts_.tool, parts_.manager, parts_.clock, parts_.drawPermission) {
    // Qt does not clear the widget before paintEvent, so the grey fill or the layer has to cover
    // what is painted.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // With tracking off, move events arrive only while a button is held, which is all
    // mouseMoveEvent handles.
    setMouseTracking(false);
    gestures_.setTextBox(this);
    gestures_.setToolChanged([this] { emit toolChangedByView(); });

    textFieldInput_ = new KVRBoardInputTextField(this);
    textFieldInput_->hide();
    connect(textFieldInput_, &KVRBoardInputTextField::sizeWanted, this, [this](QSize) { placeTextBox(); });
    connect(textFieldInput_, &KVRBoardInputTextField::cancelled, this, [this] {
        resetInputText();
        setFocus();
    });
    // Makes a hidden, auto-raised square button with the named icon, wired to the given member.
    const auto picker = [this](const char* image, void (KVRBoradView::*slot)()) {
        auto* b = new QToolButton(this);
        b->setIcon(KVRImages::icon(QString::fromLatin1(image)));
        b->setFixedSize(kPickerSide, kPickerSide);
        b->setAutoRaise(true);
        b->hide();
        connect(b, &QToolButton::clicked, this, slot);
        return b;
    };
    buttonFont_ = picker("font_picker", &KVRBoradView::chooseFont);
    buttonColor_ = picker("color_picker", &KVRBoradView::chooseColor);
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(14);
    textFieldInput_->setFont(font);
}

// The gestures hold this view as their text box, so the pointer is cleared before the view's
// members go.
KVRBoradView::~KVRBoradView() { gestures_.setTextBox(nullptr); }

void KVRBoradView::setPageImage(const QImage& image) {
    page_ = image;
    // A null image stands for a whiteboard page of fixed size.
    pageSize_ = image.isNull() ? QSizeF(kWhiteboardWidth, kWhiteboardHeight) : QSizeF(image.size());
    hasContent_ = true;
    resetInputText();
    gestures_.cancel();
    // The paint list shows this file's drawings over the page plus kAreaExtra of margin.
    paintList_.show(getFileName(), {0, 0, pageSize_.width() + KVRBoardLayout::kAreaExtra,
                                    pageSize_.height() + KVRBoardLayout::kAreaExtra});
    cache_.setPage(pageBackground());
    update();
}

void KVRBoradView::clearContent() {
    hasContent_ = false;
    page_ = QImage();
    resetInputText();
    gestures_.cancel();
    cache_.invalidate();
    update();
}

std::string KVRBoradView::getFileName() const { return parts_.manager->currntDocFileName(); }

void KVRBoradView::calc(QSize visible) {
    // Without a page the previous layout stays, and so does the widget size.
    if (!hasContent_) return;
    layout_ = KVRBoardLayout::calc(layout_, pageSize_.width(), pageSize_.height(), parts_.tool->getZoom(),
                                   visible.width(), visible.height());
    gestures_.setDrawArea(layout_.drawBackgroundRect);
    // The widget is the view's board size times the factor, rounded up so a partial last pixel is
    // kept. For example, 1000.4 device pixels becomes 1001.
    resize(int(std::ceil(layout_.viewWidth() * layout_.factor)), int(std::ceil(layout_.viewHeight() * layout_.factor)));
    placeTextBox();
    // The layer follows the new zoom and place by itself, at the next frame.
    update();
}

void KVRBoradView::drawingsChanged() {
    // The paint list is rebuilt because an edit can change or remove earlier drawings, not just
    // add one.
    paintList_.rebuild();
    update();
}

void KVRBoradView::changedTool() {
    gestures_.cancel();
    resetInputText();
    update();
}

QCursor KVRBoradView::getCuosor() const {
    struct Image {
        int64_t tool;
        const char* name;
        QPoint hotSpot;
    };
    static const Image images[] = {
        {DrawModePen, "tool_pen1", {4, 20}},
        {DrawModeHighlightPen, "tool_high_pen1", {4, 20}},
        {DrawModeEraserPen, "tool_eraser1", {6, 18}},
        {DrawModeEraserRect, "tool_eraser_part1", {12, 12}},
        {DrawModeRemove, "tool_eraser_object1", {9, 9}},
    };
    // The first matching tool whose pixmap loads gives the cursor; a missing pixmap falls through
    // to the arrow or the crosshair.
    const int64_t tool = parts_.tool->getTool();
    for (const auto& i : images)
        if (i.tool == tool) {
            const QPixmap pm = KVRImages::pixmap(QString::fromLatin1(i.name), QSize(24, 24), devicePixelRatioF());
            if (!pm.isNull()) return QCursor(pm, i.hotSpot.x(), i.hotSpot.y());
        }
    // The pointer and the move tool point; everything that places something aims.
    if (tool == ToolPointer || tool == DrawModeMove) return QCursor(Qt::ArrowCursor);
    return QCursor(Qt::CrossCursor);
}

// At factor 2, the widget point (300, 100) is the board point (150, 50).
KVRPoint KVRBoradView::toBoard(const QPointF& p) const { return {p.x() / layout_.factor, p.y() / layout_.factor}; }

void KVRBoradView::mousePressEvent(QMouseEvent* e) {
    // Only the left button draws, and nothing happens before a page is shown.
    if (e->button() != Qt::LeftButton || !hasContent_) return;
    afterGesture(gestures_.press(toBoard(e->position())));
}

void KVRBoradView::mouseMoveEvent(QMouseEvent* e) {
    if (!(e->buttons() & Qt::LeftButton) || !hasContent_) return;
    afterGesture(gestures_.drag(toBoard(e->position())));
}

void KVRBoradView::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !hasContent_) return;
    afterGesture(gestures_.release(toBoard(e->position())));
}

void KVRBoradView::afterGesture(bool repaint) {
    // What the gesture sent is in the store already, and the layer follows the store.
    if (repaint) update();
}

KVRBoardLayerCache::Page KVRBoradView::pageBackground() const {
    // The layer's painter has the page origin at (0, 0); the area around the drawing area is grey.
    return {QSizeF(pageSize_.width() + KVRBoardLayout::kAreaExtra, pageSize_.height() + KVRBoardLayout::kAreaExtra),
            page_};
}

void KVRBoradView::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    if (!hasContent_) {
        p.fillRect(e->rect(), kGrey);
        return;
    }
    const auto began = std::chrono::steady_clock::now();
    // An empty visible region falls back to the whole widget, so the layer is still asked for a
    // real size.
    QRect visible = visibleRegion().boundingRect();
    if (visible.isEmpty()) visible = rect();
    const auto& area = layout_.drawBackgroundRect;
    const double f = layout_.factor;
    // The offset is where the drawing area lies relative to the visible rectangle in device
    // pixels. For example, area x of 20 units at factor 2 with the view scrolled to x 100 gives 40
    // − 100 = −60.
    const KVRBoardLayerCache::View view{visible.size(), f, QPointF(area.x * f - visible.x(), area.y * f - visible.y())};
    const auto layer = cache_.layer(view);
    p.drawImage(visible.topLeft(), *layer.image, layer.source);
    p.setRenderHint(QPainter::Antialiasing);
    // The preview is given in board units, so it is painted after scaling by the factor.
    p.scale(f, f);
    KVRBoardPreviewPainter::paint(p, gestures_.preview(), *parts_.tool);
    p.end();
    const auto& work = cache_.lastWork();
    // Reports the paint list's size, how many drawings the cache painted this frame, whether it
    // repainted the whole layer, and the time taken.
    emit framePainted(
        {paintList_.items().size(), work.drawings, work.whole,
         std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began)});
}

QImage KVRBoradView::snapshot() const {
    if (!hasContent_) return {};
    const auto& area = layout_.drawBackgroundRect;
    const double f = layout_.factor;
    // The snapshot covers only the drawing area at the current zoom, rounded up to whole pixels.
    const QSize size(int(std::ceil(area.width * f)), int(std::ceil(area.height * f)));
    if (size.isEmpty()) return {};
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // The snapshot is painted anew from the cache's page and the paint list, not copied from the
    // shown layer.
    KVRBoardLayerCache::paintArea(image, {size, f, QPointF(0, 0)}, cache_.page(), paintList_.items(), {});
    // Converting to RGB32 drops the alpha channel before the image is saved or printed.
    return image.convertToFormat(QImage::Format_RGB32);
}

bool KVRBoradView::saveContent(const std::string& path) const {
    const QImage image = snapshot();
    if (image.isNull() || path.empty()) return false;
    QString target = QString::fromStdString(path);
    // A name without a suffix gains .png; any other suffix is kept, but the data is written as PNG
    // anyway.
    if (QFileInfo(target).suffix().isEmpty()) target += QStringLiteral(".png");
    return image.save(target, "PNG");
}

// Text box -----------------------------------------------------------------------------------------------

void KVRBoradView::openAt(KVRPoint point) {
    // The start point is in board units, so the box follows zoom changes through placeTextBox.
    pointTextStart_ = point;
    textFieldInput_->clear();
    textFieldInput_->show();
    buttonFont_->show();
    buttonColor_->show();
    placeTextBox();
    textFieldInput_->selectAll();
    textFieldInput_->setFocus();
}

std::optional<KVRBoardTextInput> KVRBoradView::takeText() {
    if (!textFieldInput_->isVisible()) return std::nullopt;
    const double f = layout_.factor;
    KVRBoardTextInput in;
    // The box's pixel size is divided by the factor so the text frame is in board units, like its
    // origin.
    in.frame = {pointTextStart_.x, pointTextStart_.y, textFieldInput_->width() / f, textFieldInput_->height() / f};
    in.faceName = textFieldInput_->font().family().toStdString();
    in.pointSize = textFieldInput_->font().pointSizeF();
    in.color = {textColor_.redF(), textColor_.greenF(), textColor_.blueF(), 1};
    in.text = textFieldInput_->toPlainText().toStdString();
    // Taking the text hides the box, so a second call returns nothing.
    resetInputText();
    return in;
}

void KVRBoradView::resetInputText() {
    textFieldInput_->clear();
    textFieldInput_->hide();
    buttonFont_->hide();
    buttonColor_->hide();
}

void KVRBoradView::placeTextBox() {
    if (!textFieldInput_->isVisible()) return;
    const double f = layout_.factor;
    // The box is at least 100 by 30 board units; at factor 1.5 that is 150 by 45 pixels.
    const QSize wanted = textFieldInput_->textSize().expandedTo(QSize(int(100 * f), int(30 * f)));
    const QPoint at(int(pointTextStart_.x * f), int(pointTextStart_.y * f));
    textFieldInput_->setGeometry(QRect(at, wanted));
    // The two pickers stack to the right of the box with a 2-pixel gap.
    buttonFont_->move(at.x() + wanted.width() + 2, at.y());
    buttonColor_->move(at.x() + wanted.width() + 2, at.y() + kPickerSide + 2);
}

void KVRBoradView::chooseFont() {
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, textFieldInput_->font(), this);
    if (!ok) return;
    textFieldInput_->setFont(chosen);
    placeTextBox();
}

void KVRBoradView::chooseColor() {
    const QColor chosen = QColorDialog::getColor(textColor_, this);
    // A cancelled dialog returns an invalid colour, and the old colour stays.
    if (!chosen.isValid()) return;
    textColor_ = chosen;
    QPalette pal = textFieldInput_->palette();
    pal.setColor(QPalette::Text, chosen);
    textFieldInput_->setPalette(pal);
}

// Pasted pictures ---------------------------------------------------------------------------------------

const QImage* KVRBoradView::drawingImage(const std::string& fileName) const {
    // An unknown file starts a fetch and gives nothing for now. A loading or failed picture also
    // gives nothing, and a failed one is never fetched again because its entry stays.
    auto it = pictures_.find(fileName);
    if (it == pictures_.end()) {
        requestImage(fileName);
        return nullptr;
    }
    return it->second.state == Picture::Loaded ? &it->second.image : nullptr;
}

void KVRBoradView::requestImage(const std::string& fileName) const {
    if (!parts_.fetchImage || pictures_.count(fileName)) return;
    // The entry is made before the fetch so repeated requests during the fetch start no second
    // one.
    pictures_[fileName] = Picture{};
    // The QPointer drops a result that arrives after the view is gone.
    QPointer<KVRBoradView> self(const_cast<KVRBoradView*>(this));
    parts_.fetchImage(fileName, [self, fileName](std::optional<std::string> path) {
        if (self) self->imageFetched(fileName, path);
    });
}

void KVRBoradView::imageFetched(const std::string& fileName, const std::optional<std::string>& path) {
    Picture& picture = pictures_[fileName];
    if (path) picture.image = KVRBoardPicture::read(*path);
    // With no path the fetch failed; with a path the read failed. Either way the image is null and
    // the entry is marked failed.
    if (picture.image.isNull()) {
        picture.state = Picture::Failed;
        KVRLog("Board : the pasted picture %.200s could not be %s", fileName.c_str(), path ? "read" : "fetched");
        return;
    }
    picture.state = Picture::Loaded;
    // Only drawings naming this file are sized before the paint list picks up the picture.
    sizeImageObjects(&fileName);
    paintList_.refreshPictures();
    update();
}

void KVRBoradView::imageRecordArrived() {
    const auto& lists = parts_.manager->pageDrawInfoList();
    const auto it = lists.find(getFileName());
    if (it == lists.end()) return;
    for (const auto& object : it->second)
        if (const auto* image = object->object<KVRDrawObjectImage>())
            if (auto name = image->getFilename()) requestImage(*name);
    // Everything with a loaded picture is sized, which covers a new record naming a picture that
    // is already loaded.
    sizeImageObjects(nullptr);
}

void KVRBoradView::sizeImageObjects(const std::string* onlyFile) {
    for (const auto& [content, objects] : parts_.manager->pageDrawInfoList())
        for (const auto& object : objects) {
            auto* image = object->object<KVRDrawObjectImage>();
            if (!image) continue;
            const auto name = image->getFilename();
            if (!name || (onlyFile && *name != *onlyFile)) continue;
            const auto it = pictures_.find(*name);
            if (it != pictures_.end() && it->second.state == Picture::Loaded)
                image->setImageSize(it->second.image.width(), it->second.image.height());
        }
}
