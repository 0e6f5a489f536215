#ifndef VORLUND_QT_X11_FRAME_EXTENTS_H_
#define VORLUND_QT_X11_FRAME_EXTENTS_H_

// The frame an X11 window manager draws around a window, as it publishes it
// on the window (_NET_FRAME_EXTENTS). Read from the X server itself: Qt keeps
// its own copy, which can stay at "no frame" when the manager sets the
// extents after Qt last asked. Elsewhere (no X server, or built without
// xcb) there is nothing to read.

#include <QByteArray>
#include <QMargins>
#include <QWindow>
#include <optional>

namespace vorlund::qt::x11 {

// Whether the program shows its windows on an X server.
bool Available();

// The extents published for `window`, or nothing when none are (yet).
std::optional<QMargins> FrameExtents(WId window);

// Whether a native event (of QAbstractNativeEventFilter's `event_type`) says
// that the extents published for `window` have changed.
bool IsFrameExtentsChange(const QByteArray& event_type, void* event,
                          WId window);

}  // namespace vorlund::qt::x11

#endif  // VORLUND_QT_X11_FRAME_EXTENTS_H_
