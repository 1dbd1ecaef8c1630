#pragma once

// How much larger than 96 dots per inch the screen of `window` (an X11 Window or HWND; null: the
// default screen) draws: 1 on an ordinary screen, 2 on one of 192 dpi. Linux reads the desktop's
// Xft.dpi, else the X server's resolution; Windows the window's DPI. 1 when it cannot tell.
double screenScaleFactor(void* window);
