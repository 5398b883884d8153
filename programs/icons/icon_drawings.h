// The drawings of the programs' icons, one function a picture, each on a
// transparent size x size canvas with antialiasing on. tamrak_make_icons
// (make_icons.cpp) saves them at every size the programs ship.
#pragma once

class QPainter;

namespace tamrak_icons {

// The frame's application icon: a small measuring screen with a waveform
// on a device body.
void drawApplicationIcon(QPainter& p, int size);
// TamrakScope's icon: a scope screen with a grid, a sine and a square
// trace.
void drawScopeIcon(QPainter& p, int size);

}  // namespace tamrak_icons
