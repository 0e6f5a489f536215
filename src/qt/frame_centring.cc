#include "qt/frame_centring.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <QWindow>
#include <optional>

#include "qt/x11_frame_extents.h"

namespace vorlund::qt {
namespace {

// Watches for the moment the window's frame is known: on X11 when the window
// manager publishes its extents (it does so when it takes the window on),
// elsewhere when the window is on screen and the platform tells its frame.
class FrameCentrer : public QObject, public QAbstractNativeEventFilter {
 public:
  explicit FrameCentrer(QWidget* widget)
      : QObject(widget), widget_(widget), on_x11_(x11::Available()) {
    widget_->installEventFilter(this);
    if (on_x11_) QCoreApplication::instance()->installNativeEventFilter(this);
  }
  ~FrameCentrer() override {
    if (on_x11_) QCoreApplication::instance()->removeNativeEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == widget_) {
      // The native window exists from the first show on.
      if (event->type() == QEvent::Show) WatchWindow();
      return false;
    }
    switch (event->type()) {
      case QEvent::Expose:
      case QEvent::Move:
      case QEvent::Resize:
        CentreIfFramed();
        break;
      default:
        break;
    }
    return false;
  }

  bool nativeEventFilter(const QByteArray& event_type, void* message,
                         qintptr*) override {
    if (x11::IsFrameExtentsChange(event_type, message,
                                  widget_->internalWinId())) {
      // Not from inside the platform's event handling.
      QMetaObject::invokeMethod(
          this, [this] { CentreIfFramed(); }, Qt::QueuedConnection);
    }
    return false;
  }

 private:
  void WatchWindow() {
    QWindow* window = widget_->windowHandle();
    if (window == nullptr || window == window_) return;
    if (window_ != nullptr) window_->removeEventFilter(this);
    window_ = window;
    window_->installEventFilter(this);
  }

  std::optional<QMargins> Frame() const {
    if (on_x11_) return x11::FrameExtents(widget_->internalWinId());
    if (window_ == nullptr || !window_->isExposed()) return std::nullopt;
    const QMargins frame = window_->frameMargins();
    if (frame.isNull()) return std::nullopt;
    return frame;
  }

  void CentreIfFramed() {
    if (done_) return;
    const std::optional<QMargins> frame = Frame();
    const QScreen* screen = widget_->screen();
    if (!frame || screen == nullptr) return;
    done_ = true;
    const QRect centred = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter,
                                              widget_->size().grownBy(*frame),
                                              screen->availableGeometry());
    // The inside's place, which the platform keeps exactly (X11: static
    // gravity), so that the frame goes where it was centred.
    widget_->setGeometry(
        QRect(centred.topLeft() + QPoint(frame->left(), frame->top()),
              widget_->size()));
    widget_->removeEventFilter(this);
    if (window_ != nullptr) window_->removeEventFilter(this);
    deleteLater();
  }

  QWidget* widget_;
  const bool on_x11_;
  QPointer<QWindow> window_;
  bool done_ = false;
};

}  // namespace

void CentreFrameOnceShown(QWidget* window) { new FrameCentrer(window); }

}  // namespace vorlund::qt
