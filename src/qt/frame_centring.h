#ifndef VORLUND_QT_FRAME_CENTRING_H_
#define VORLUND_QT_FRAME_CENTRING_H_

// Centring a window on the screen, frame included.
//
// Until a window is shown nobody knows how big a frame (title bar, borders)
// the window manager will draw around it, so a window placed before that is
// centred by its inside, and its frame, taller at the top, ends up above the
// centre. Once the window is shown and the frame's extents are known, the
// window is moved so that the frame itself is centred. That happens once: a
// window the user moves afterwards stays where it is put. Where no frame is
// drawn at all the inside is the whole window and was centred already.

class QWidget;

namespace vorlund::qt {

// Call on a top-level widget, before it is shown, after placing it at the
// centre of its screen by its inside.
void CentreFrameOnceShown(QWidget* window);

}  // namespace vorlund::qt

#endif  // VORLUND_QT_FRAME_CENTRING_H_
