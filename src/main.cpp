// Start-up: the application object, the main window, the event loop.
// Nothing is read at start and nothing is saved at exit.

#include <QApplication>
#include <QIcon>

#include "fMain.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    icon.addFile(QStringLiteral(":/icons/vorlund-%1.png").arg(size),
                 QSize(size, size));
  }
  QApplication::setWindowIcon(icon);

  TForm1 form;
  form.show();
  return app.exec();
}
