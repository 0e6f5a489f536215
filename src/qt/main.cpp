// Start-up: the application object, the command line (--help and --version
// only), the main window, the event loop. Nothing is read at start and
// nothing is saved at exit.

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>

#include "qt/close_on_signals.h"
#include "qt/fMain.h"

#ifndef VORLUND_VERSION
#error "the build defines VORLUND_VERSION from the project's version"
#endif

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("vorlund"));
  QApplication::setApplicationVersion(QStringLiteral(VORLUND_VERSION));
  // Lets a Wayland compositor match the window to its menu entry and icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("org.vorlund.Vorlund"));

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral(
      "Finds, and on request fixes, header damage in dBASE/FoxPro tables."));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.process(app);  // exits after --help, --version or a bad option

  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    icon.addFile(QStringLiteral(":/icons/vorlund-%1.png").arg(size),
                 QSize(size, size));
  }
  QApplication::setWindowIcon(icon);

  TForm1 form;
  // Ctrl-C in the terminal it was started from closes it as its close
  // button does.
  const vorlund::qt::CloseOnSignals close_on_signals(form);
  form.show();
  return app.exec();
}
