// For the documentation's screenshots: with TAMRAK_SCREENSHOT=<file.png> a
// main dialog, once shown, opens its About box through the system-command
// dispatch, writes both windows side by side into the file and ends.
#pragma once

namespace frame {

class Dialog;

void scheduleScreenshotIfAsked(Dialog& dialog);

}  // namespace frame
