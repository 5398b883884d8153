// For the documentation's screenshots: with TAMRAK_SCREENSHOT=<file.bmp> a
// main dialog, once shown, is captured, opens its About box through the
// system-command dispatch, and both windows are written side by side into
// the file (a 32-bit BMP) before the program ends.
#pragma once

namespace frame {

class Dialog;

void scheduleScreenshotIfAsked(Dialog& mainDialog);
void scheduleAboutScreenshotIfAsked(Dialog& aboutBox);

}  // namespace frame
