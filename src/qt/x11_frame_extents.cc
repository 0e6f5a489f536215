/*
 * Reads a window's _NET_FRAME_EXTENTS property from the X server through Qt's xcb connection, and
 * recognises the notify events that say it changed. The atom is interned once and cached. Replies
 * are freed by a unique_ptr. Without xcb, every function reports nothing.
 */
#include "qt/x11_frame_extents.h"

#include <QGuiApplication>

#if defined(VORLUND_HAVE_XCB) && QT_CONFIG(xcb)
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace vorlund::qt::x11 {
namespace {

// xcb hands replies over as malloc'd memory that the caller must release with free.
struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

// Null when the application does not run on X11.
xcb_connection_t* Connection() {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 != nullptr ? x11->connection() : nullptr;
}

xcb_atom_t FrameExtentsAtom(xcb_connection_t* connection) {
  // A static local: only the first call's connection interns the atom, and a failed lookup stays
  // XCB_ATOM_NONE for the rest of the run.
  static const xcb_atom_t atom = [connection] {
    static constexpr char kName[] = "_NET_FRAME_EXTENTS";
    // With only_if_exists 0 the server creates the atom if it lacks it. The length leaves out the
    // terminating null.
    const Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection,
                              xcb_intern_atom(connection, /*only_if_exists=*/0,
                                              sizeof kName - 1, kName),
                              nullptr));
    return reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  }();
  return atom;
}

}  // namespace

bool Available() { return Connection() != nullptr; }

std::optional<QMargins> FrameExtents(WId window) {
  xcb_connection_t* connection = Connection();
  if (connection == nullptr || window == 0) return std::nullopt;
  const xcb_atom_t atom = FrameExtentsAtom(connection);
  if (atom == XCB_ATOM_NONE) return std::nullopt;
  const Reply<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(connection,
                             xcb_get_property(connection, /*_delete=*/0,
                                              static_cast<xcb_window_t>(window),
                                              atom, XCB_ATOM_CARDINAL, 0, 4),
                             nullptr));
  // Anything but four 32-bit values (16 bytes) of type CARDINAL counts as not published.
  if (reply == nullptr || reply->type != XCB_ATOM_CARDINAL ||
      reply->format != 32 || xcb_get_property_value_length(reply.get()) != 16) {
    return std::nullopt;
  }
  // Left, right, top, bottom.
  const auto* value =
      static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
  // QMargins takes left, top, right, bottom, so value[2] (top) goes second and value[1] (right)
  // goes third.
  return QMargins(static_cast<int>(value[0]), static_cast<int>(value[2]),
                  static_cast<int>(value[1]), static_cast<int>(value[3]));
}

bool IsFrameExtentsChange(const QByteArray& event_type, void* event,
                          WId window) {
  // Qt gives xcb events this type name, so native events of any other kind are ignored.
  if (window == 0 || event_type != "xcb_generic_event_t") return false;
  const auto* generic = static_cast<const xcb_generic_event_t*>(event);
  // The top bit only marks an event sent by a client, so it is masked off before the type is
  // compared.
  if ((generic->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
  const auto* notify = static_cast<const xcb_property_notify_event_t*>(event);
  xcb_connection_t* connection = Connection();
  return connection != nullptr && notify->window == window &&
         notify->atom == FrameExtentsAtom(connection);
}

}  // namespace vorlund::qt::x11

#else  // no X11

namespace vorlund::qt::x11 {

bool Available() { return false; }
std::optional<QMargins> FrameExtents(WId) { return std::nullopt; }
bool IsFrameExtentsChange(const QByteArray&, void*, WId) { return false; }

}  // namespace vorlund::qt::x11

#endif
