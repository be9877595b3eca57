#pragma once

namespace quenvaro {

// The main window's size and place, kept between runs of the program in the settings file
// (window_geometry): put back before the window shows, written when the event loop has ended.
// A file that cannot be read or written costs only that: the window opens at its default size.
void restoreWindowPlace();
void keepWindowPlace();

// The window's own keys: Ctrl+Enter starts a run, or stops the one going; Ctrl++ (also Ctrl+=,
// as the plus key is typed without Shift), Ctrl+- and Ctrl+0 make the text of the three views
// larger, smaller and as it was.
void addWindowKeys();

// Steps the three views' text is above (or below) its own size.
int viewZoomSteps();

}  // namespace quenvaro
