#ifndef VORLUND_TESTS_QT_X11_TOOLS_H_
#define VORLUND_TESTS_QT_X11_TOOLS_H_

// What the tests on a real X server ask of it, through the usual command-line
// tools: the user's input (xdotool), requests to the window manager (wmctrl),
// and the server's own view of frames and stacking (xwininfo, xprop). They
// act on the display in $DISPLAY, which scripts/with-xvfb.sh makes.

#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>

namespace vorlund::testing {

// Runs `program` with `arguments` and waits for it. Returns its standard
// output, or nothing when it could not start or exited with a failure (the
// reason is printed as a warning).
std::optional<QString> RunTool(const QString& program,
                               const QStringList& arguments);

// The X window of a top-level widget (its window is made if need be).
QString WindowId(QWidget* widget);

// The rectangle the window manager's frame of `client` covers on the screen,
// as the X server has it: the client's ancestor just below the root window.
// Nothing when the server could not be asked.
std::optional<QRect> FrameOnScreen(QWidget* client);

// The managed windows from the bottom of the stack to the top, as the window
// manager publishes them (_NET_CLIENT_LIST_STACKING).
QList<unsigned long> StackingOrder();

// Real input through the X server's test extension: a click of the left
// button at a point of a widget, keys by their X names ("Return", "n"), and
// text typed into whatever has the keyboard focus. The point is found from
// where the X server has the widget's window, not where Qt thinks it is.
bool ClickAt(QWidget* widget, QPoint local);
bool PressKeys(const QStringList& keys);
bool TypeText(const QString& text);

}  // namespace vorlund::testing

#endif  // VORLUND_TESTS_QT_X11_TOOLS_H_
