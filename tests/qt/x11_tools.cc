/*
 * Drives a real X server for tests by running its command-line tools as child processes and
 * parsing the text they print. RunTool is the one path each query and each input takes: it blocks
 * until the tool ends and returns standard output only after a normal, zero exit. FrameOnScreen
 * follows the parent links that xwininfo reports until the parent is the root, then reads that
 * window's absolute geometry. StackingOrder collects the hex window ids that xprop prints, and
 * ClickAt, PressKeys and TypeText pass their arguments to xdotool and report only whether it
 * succeeded.
 */
#include "x11_tools.h"

#include <QProcess>
#include <QRegularExpression>
#include <QtGlobal>

namespace vorlund::testing {
namespace {

// A window's numbers as xwininfo prints them ("  Width: 317").
std::optional<int> Field(const QString& text, const QString& name) {
  // The label is escaped so it matches literally, and MultilineOption anchors ^ at each line, so
  // the first line carrying the label gives the value. The optional minus sign lets coordinates of
  // a window lying partly off screen, such as "-12", parse.
  const QRegularExpression pattern(QStringLiteral("^\\s*%1:\\s*(-?\\d+)")
                                       .arg(QRegularExpression::escape(name)),
                                   QRegularExpression::MultilineOption);
  const QRegularExpressionMatch match = pattern.match(text);
  if (!match.hasMatch()) return std::nullopt;
  return match.captured(1).toInt();
}

// Window ids stay as hex text, such as "0x1a00003", so they can go straight back to xwininfo -id
// and be compared with each other as strings.
std::optional<QString> WindowField(const QString& text, const QString& name) {
  const QRegularExpression pattern(
      QStringLiteral("^\\s*%1:\\s*(0x[0-9a-fA-F]+)")
          .arg(QRegularExpression::escape(name)),
      QRegularExpression::MultilineOption);
  const QRegularExpressionMatch match = pattern.match(text);
  if (!match.hasMatch()) return std::nullopt;
  return match.captured(1);
}

}  // namespace

std::optional<QString> RunTool(const QString& program,
                               const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  // waitForFinished returns false both when the program could not start and when 30 seconds pass.
  // A crash or a non-zero exit also counts as a failure, so callers get nothing rather than
  // partial output.
  if (!process.waitForFinished(30'000) ||
      process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    qWarning("%s %s failed: %s", qPrintable(program),
             qPrintable(arguments.join(' ')),
             qPrintable(QString::fromLocal8Bit(process.readAllStandardError()) +
                        process.errorString()));
    return std::nullopt;
  }
  return QString::fromLocal8Bit(process.readAllStandardOutput());
}

QString WindowId(QWidget* widget) {
  // Printed in hex with a 0x prefix, the form that xwininfo and xdotool accept for an id.
  return QStringLiteral("0x%1").arg(widget->winId(), 0, 16);
}

std::optional<QRect> FrameOnScreen(QWidget* client) {
  QString window = WindowId(client);
  // Up the tree until the parent is the root window: that is the frame.
  for (int depth = 0; depth < 16; ++depth) {
    const std::optional<QString> tree =
        RunTool(QStringLiteral("xwininfo"),
                {QStringLiteral("-children"), QStringLiteral("-id"), window});
    if (!tree) return std::nullopt;
    const auto root = WindowField(*tree, QStringLiteral("Root window id"));
    const auto parent = WindowField(*tree, QStringLiteral("Parent window id"));
    if (!root || !parent) return std::nullopt;
    // When the parent is the root, `window` is the top-level window that the window manager
    // placed.
    if (*parent == *root) break;
    window = *parent;
  }
  const std::optional<QString> info =
      RunTool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window});
  if (!info) return std::nullopt;
  const auto x = Field(*info, QStringLiteral("Absolute upper-left X"));
  const auto y = Field(*info, QStringLiteral("Absolute upper-left Y"));
  const auto width = Field(*info, QStringLiteral("Width"));
  const auto height = Field(*info, QStringLiteral("Height"));
  const auto border = Field(*info, QStringLiteral("Border width"));
  if (!x || !y || !width || !height || !border) return std::nullopt;
  // xwininfo gives the inside of the border; the frame includes it.
  return QRect(*x - *border, *y - *border, *width + 2 * *border,
               *height + 2 * *border);
}

QList<unsigned long> StackingOrder() {
  const std::optional<QString> out =
      RunTool(QStringLiteral("xprop"),
              {QStringLiteral("-root"), QStringLiteral("-notype"),
               QStringLiteral("_NET_CLIENT_LIST_STACKING")});
  QList<unsigned long> windows;
  // A failed xprop gives the same empty list as a stack with no managed windows.
  if (!out) return windows;
  const QRegularExpression id(QStringLiteral("0x[0-9a-fA-F]+"));
  for (const QRegularExpressionMatch& match : id.globalMatch(*out)) {
    windows << match.captured(0).toULong(nullptr, 16);
  }
  return windows;
}

bool ClickAt(QWidget* widget, QPoint local) {
  QWidget* window = widget->window();
  // Coordinates relative to the top-level window, because xdotool's --window makes the move
  // relative to that window as the server has it. --sync waits for the pointer to arrive before
  // the click.
  const QPoint point = widget->mapTo(window, local);
  return RunTool(QStringLiteral("xdotool"),
                 {QStringLiteral("mousemove"), QStringLiteral("--sync"),
                  QStringLiteral("--window"), WindowId(window),
                  QString::number(point.x()), QString::number(point.y()),
                  QStringLiteral("click"), QStringLiteral("1")})
      .has_value();
}

bool PressKeys(const QStringList& keys) {
  return RunTool(QStringLiteral("xdotool"),
                 QStringList{QStringLiteral("key"), QStringLiteral("--delay"),
                             QStringLiteral("20")} +
                     keys)
      .has_value();
}

bool TypeText(const QString& text) {
  return RunTool(QStringLiteral("xdotool"),
                 {QStringLiteral("type"), QStringLiteral("--delay"),
                  QStringLiteral("20"), text})
      .has_value();
}

}  // namespace vorlund::testing
